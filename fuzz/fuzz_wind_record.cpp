// The wind record reader (CSV exports of stations) and the drift figures made
// of what it reads: bad rows are named, never crash; every figure stays finite
// and the resultant never exceeds the drift potential.
#include <cmath>
#include <cstdlib>

#include "analysis/drift.h"
#include "analysis/wind_record.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::as_text(data, size));
    tools::csv_columns columns;
    // The first byte's low bit: a unit given by the option, or read from the column name.
    if (size > 0 && (data[0] & 1)) columns.unit = tools::speed_unit::km_per_hour;
    try {
        const tools::wind_record record = tools::read_wind_csv(text, "record.csv", columns);
        if (record.problems.size() != static_cast<std::size_t>(record.bad_rows)) std::abort();
        tools::drift_options options;
        options.sectors = 4 + (size > 1 ? data[1] % 69 : 12);
        const tools::drift_report d = tools::compute_drift(record, options, 0);
        if (!std::isfinite(d.whole.dp) || d.whole.dp < 0 || d.whole.rdp() > d.whole.dp * (1 + 1e-9)) std::abort();
        for (std::size_t k = 1; k < record.observations.size(); ++k) {
            if (record.observations[k].time <= record.observations[k - 1].time) std::abort();
        }
    } catch (const tools::wind_record_error&) {
        // A refusal in one line is an answer.
    }
    return 0;
}
