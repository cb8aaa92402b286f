// A whole run directory as the loader sees it: the scenario, parameter and
// three grid files, cut from the input at the first four '|' (the list names
// them as usual), loaded with every check.
#include "fuzz/fuzz_support.h"
#include "io/run_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool listed = [] {
        fuzz::put(RUN_LIST_NAME, "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt\n");
        return true;
    }();
    (void)listed;
    std::string_view parts[5];
    fuzz::split(fuzz::as_text(data, size), '|', parts);
    fuzz::put("scenario.txt", parts[0]);
    fuzz::put("parameters.txt", parts[1]);
    fuzz::put("heights.txt", parts[2]);
    fuzz::put("vegetation.txt", parts[3]);
    fuzz::put("changes.txt", parts[4]);
    fuzz::refusals_allowed([] { load_run(fuzz::record(), fuzz::folder()); });
    return 0;
}
