// The run-file list: five names of any length, then the check that no two
// roles share a file and no result leads to a special file.
#include "fuzz/fuzz_support.h"
#include "io/result_guard.h"
#include "io/run_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::put(RUN_LIST_NAME, fuzz::as_text(data, size));
    fuzz::refusals_allowed([] {
        const run_names names = read_run_list(fuzz::folder());
        check_run_names(names, fuzz::folder());
    });
    return 0;
}
