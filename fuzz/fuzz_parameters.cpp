// The parameter reader and its refusals (sizes, NaN and infinite values,
// angles of repose under which avalanches need not settle).
#include "fuzz/fuzz_support.h"
#include "io/run_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::put("parameters.txt", fuzz::as_text(data, size));
    fuzz::refusals_allowed([] {
        landscape& land = fuzz::record().land;
        load_parameters(land, fuzz::path("parameters.txt"));
        check_sizes(land, "parameters.txt");
        check_values(land, "parameters.txt");
        check_repose(land, "parameters.txt");
    });
    return 0;
}
