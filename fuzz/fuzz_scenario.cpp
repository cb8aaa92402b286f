// The scenario reader and its refusals (winds too long to trace, a scenario
// that never advances).
#include "fuzz/fuzz_support.h"
#include "io/run_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::put("scenario.txt", fuzz::as_text(data, size));
    fuzz::refusals_allowed([] {
        load_scenario(fuzz::record(), fuzz::path("scenario.txt"));
        check_scenario(fuzz::record(), "scenario.txt");
    });
    return 0;
}
