// The run record reader (run.json) and everything a run asks of a record it
// has read: its values, a new segment, its end, and the text it is saved as.
#include "fuzz/fuzz_support.h"
#include "observe/run_record.h"
#include "observe/seeded_run.h"
#include "rundir/run_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::put("run.json", fuzz::as_text(data, size));
    try {
        std::optional<tools::run_record> record = tools::run_record::read(fuzz::folder());
        if (!record) std::abort(); // a file is there
        const std::string id = record->run_id();
        const int seed = record->seed();
        if (seed < 0 || seed > SEED_MAX) std::abort(); // believed off its range
        (void)record->snapshot_every();
        (void)record->iterations_asked();
        (void)record->inputs();
        (void)record->results();
        (void)record->ended_how();
        (void)record->segments();
        record->begin_segment({"vegdune-run", "."}, "", 0, 0);
        record->end_segment(1, 0, "completed", record->results());
        (void)record->json().dump(2);
    } catch (const tools::tool_error&) {
    } catch (const run_refused&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
