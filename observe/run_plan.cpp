/*
 * Turns the command's settings and a survey of the run directory into one decision or a thrown
 * refusal. seeded_run calls check_run_settings before it takes the directory's lock, then gathers
 * the holdings under the lock and passes them to plan_run. That hands over to plan_resume when the
 * holdings carry a checkpoint and to plan_start otherwise; both fill in the same run_decision,
 * whose kind and metadata the later --netcdf checks depend on.
 */
#include "observe/run_plan.h"

#include <cmath>

#include "rundir/run_directory.h"

namespace tools {

void check_run_settings(const seeded_run_settings& settings, bool is_directory, bool has_run_list) {
    // Judged only when given: without --seed the value comes later from the checkpoint or the
    // record.
    if (settings.seed_given && (settings.seed < 0 || settings.seed > SEED_MAX)) {
        throw tool_error(format_message("--seed %d lies outside 0 to %d (vegdune's own clock seeds are 0 to %d)",
                                        settings.seed, SEED_MAX, CLOCK_SEED_MAX));
    }
    // Zero passes and means no snapshots: the watcher writes them only for an interval above 0.
    if (settings.every < 0) throw tool_error("--every must be 1 or more iterations");
    if (settings.checkpoint_every < 0) throw tool_error("--checkpoint-every must be 1 or more iterations");
    if (!is_directory) throw tool_error("no such run directory: " + settings.dir);
    if (!has_run_list) {
        throw tool_error("not a run directory: " + settings.dir + " holds no " + RUN_LIST_NAME +
                         " (make one with vegdune-init)");
    }
    // --resume stands in for a seed here because the directory may supply one; plan_start refuses
    // later if it does not.
    if (!settings.resume && !settings.seed_given) {
        throw tool_error("--seed is required (or --resume to go on with the run in " + settings.dir + ")");
    }
}

namespace {

// The checkpoint's run goes on: its seed, id and schedule, refused when the settings or the record disagree.
void plan_resume(const seeded_run_settings& settings, const run_holdings& holds, run_decision& d) {
    // Needs holds.checkpoint to be set, which plan_run has tested before the call.
    const checkpoint_metadata& saved = *holds.checkpoint;
    const std::string& from = holds.checkpoint_path;
    const auto refuse = [](const std::string& why) { throw tool_error(why + "; resume refused, nothing was changed"); };
    if (settings.seed_given && settings.seed != saved.seed) {
        refuse(format_message("--seed %d is not the seed %d of the run in %s", settings.seed, saved.seed, from.c_str()));
    }
    if (settings.every_given && settings.every != saved.snapshot_every) {
        refuse(format_message("--every %d is not the snapshot interval %d of the run in %s (a resumed run keeps "
                              "its schedule)",
                              settings.every, saved.snapshot_every, from.c_str()));
    }
    // A missing record is no conflict: the watcher then begins one under the checkpoint's run id.
    if (holds.record && holds.record->run_id() != saved.run_id) {
        refuse("the record " + run_paths(settings.dir).run_record() + " is of run " + holds.record->run_id() +
               " but " + from + " is of run " + saved.run_id);
    }
    d.kind = run_kind::resume;
    // Replaces the whole metadata, including the checkpoint interval and picture setting plan_run
    // put there, so the override below has to follow it.
    d.meta = saved;
    // How often to checkpoint does not change the run; a resumed run may choose again.
    if (settings.checkpoint_every > 0) d.meta.checkpoint_every = settings.checkpoint_every;
}

// A run from iteration 0: the seed given, else the record's; the record's run
// again when --resume finds it of the same seed and schedule.
void plan_start(const seeded_run_settings& settings, const run_holdings& holds, run_decision& d) {
    const std::optional<run_record>& old = holds.record;
    if (settings.seed_given) {
        d.meta.seed = settings.seed;
    } else if (old) {
        d.meta.seed = old->seed();
    } else {
        throw tool_error("--seed is required: " + settings.dir + " holds neither a checkpoint nor a run record "
                         "that gives the seed");
    }
    // --every 50 gives 50; without it, --resume beside a record of interval 20 gives 20, and a run
    // without --resume gets 0. Settled before the comparison below, which reads it.
    d.meta.snapshot_every = settings.every_given ? settings.every : settings.resume && old ? old->snapshot_every() : 0;
    // With --resume and no checkpoint, the run of the record starts again.
    const bool again = settings.resume && old && old->seed() == d.meta.seed &&
                       old->snapshot_every() == d.meta.snapshot_every;
    // For a record of seed 7 and interval 20, --resume alone restarts that run, while --resume
    // --seed 8 makes a new one. take_inputs may still turn a restart into a new run when the
    // inputs differ.
    d.kind = again ? run_kind::restart : run_kind::new_run;
    if (again) d.meta.run_id = old->run_id();
}

} // namespace

run_decision plan_run(const seeded_run_settings& settings, const run_holdings& holds) {
    run_decision d;
    // Without --resume an unreadable record does not stop the run, which replaces it.
    if (settings.resume && !holds.record_problem.empty()) {
        throw tool_error(holds.record_problem + "; nothing was changed");
    }
    d.meta.checkpoint_every = settings.checkpoint_every;
    d.meta.snapshot_pictures = settings.snapshot_pictures;
    // Comes before any comparison of --seed or --every, so neither is looked at for a complete
    // run. A set complete flag implies a record, which the notice dereferences.
    if (settings.resume && holds.complete) {
        d.kind = run_kind::nothing_to_do;
        d.notice = format_message("vegdune-run: %s: run %s is complete (%lld iterations) and its results are in "
                                  "place; nothing to do\n",
                                  settings.dir.c_str(), holds.record->run_id().c_str(),
                                  static_cast<long long>(holds.record->iterations_asked()));
        return d;
    }
    // look_at searches for checkpoints only with --resume, so a run without it starts from 0 even
    // where checkpoint files exist.
    if (holds.checkpoint) {
        plan_resume(settings, holds, d);
    } else {
        plan_start(settings, holds, d);
    }
    // The form of the snapshots: a resumed run keeps that of the run it goes on with.
    const bool resumed = d.kind == run_kind::resume;
    if (resumed && settings.netcdf && !holds.series_there && d.meta.snapshot_every > 0) {
        const std::string series = run_paths(settings.dir).snapshot_file(SERIES_FILE);
        throw tool_error("--netcdf: the run resumed from " + holds.checkpoint_path + " wrote its snapshots as text "
                         "grids, not in " + series + "; resume it without --netcdf; resume refused, nothing was changed");
    }
    // A series left in the directory decides the form for a resumed or restarted run, but not for
    // a new one, which needs --netcdf itself.
    d.netcdf = settings.netcdf || ((resumed || d.kind == run_kind::restart) && holds.series_there);
    if (d.netcdf && d.meta.snapshot_every <= 0) {
        throw tool_error("--netcdf records the snapshots of --every N in a series: give --every");
    }
    // The negated comparison also catches NaN, for which >= is false; infinity needs the second
    // test. Zero passes.
    if (!(settings.cell_size >= 0) || !std::isfinite(settings.cell_size)) {
        throw tool_error("--cell-size must be a length in metres");
    }
    return d;
}

} // namespace tools
