// What a run of vegdune-run will be, decided from its settings and what the
// run directory holds, without touching the directory: a new run, the run of
// the record started again, the run of a checkpoint resumed, nothing to do
// (a complete run asked to resume), or a refusal. seeded_run gathers what the
// directory holds, asks the planner, and plays the plan.
#pragma once

#include <optional>
#include <string>

#include "observe/run_record.h"
#include "observe/seeded_run.h"
#include "run/checkpoint.h"

namespace tools {

// Refuses (run_refused) settings no directory can make good, in the order
// vegdune-run says them: a seed outside 0 to SEED_MAX, a negative --every or
// --checkpoint-every, a directory that is missing or holds no run-file list,
// and neither --seed nor --resume.
void check_run_settings(const seeded_run_settings& settings, bool is_directory, bool has_run_list);

// What the run directory holds, as seeded_run has read it.
struct run_holdings {
    std::optional<run_record> record; // the record, when there is one that reads
    std::string record_problem;       // why the record there could not be read; empty if none
    bool complete = false;            // the record's run completed and its results are in place (looked at with --resume)
    std::optional<checkpoint_metadata> checkpoint; // the newest checkpoint that reads (looked at with --resume)
    std::string checkpoint_path;
    bool series_there = false;        // snapshots/series.nc exists
};

enum class run_kind {
    new_run,       // a run of its own: a new run id
    restart,       // the record's run started again from iteration 0 (--resume, no checkpoint)
    resume,        // the checkpoint's run goes on
    nothing_to_do, // --resume of a complete run whose results are in place
};

struct run_decision {
    run_kind kind = run_kind::new_run;
    checkpoint_metadata meta;     // seed, run id (empty for a new run: seeded_run draws one), schedule
    bool netcdf = false;          // the snapshots' grids in the series
    std::string notice;           // for nothing_to_do: the line vegdune-run prints
};

// Decides the run; refuses (run_refused) with vegdune-run's words: a record
// that cannot be read with --resume, a --seed or --every other than the
// checkpoint's, a record of another run than the checkpoint's, no seed from
// anywhere, --netcdf for a run whose snapshots are text grids, --netcdf
// without --every, and a cell size that is no length. Pure: it reads and
// writes nothing.
run_decision plan_run(const seeded_run_settings& settings, const run_holdings& holds);

} // namespace tools
