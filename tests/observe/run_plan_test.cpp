// vegdune-run's plan as a table: from the settings and what the run directory
// holds, a new run, the record's run again, a resumed checkpoint, nothing to
// do, or a refusal in vegdune-run's words, decided without touching the disk.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "observe/run_plan.h"
#include "support/test_names.h"

namespace {

using tools::run_kind;

// Each table row pairs a small change to the settings with a holding, and settings_with and
// holdings_of turn the two into arguments for plan_run. Its decision is compared field by field,
// or the text of the run_refused it throws is compared whole. The checks of check_run_settings
// have a table of their own, with what the directory is and holds passed as two booleans. Both
// paths here are plain strings that reappear inside the expected messages, so changing one means
// changing those texts too.
const char* const DIR = "runs/a";
const char* const CHECKPOINT = "runs/a/checkpoints/checkpoint_000040.vdck";

// The change is applied last, so a row can override the directory and the seed: the row that sets
// seed 8 replaces the 4 given here. Fields left alone keep the defaults of seeded_run_settings.
tools::seeded_run_settings settings_with(const std::function<void(tools::seeded_run_settings&)>& change) {
    tools::seeded_run_settings s;
    s.dir = DIR;
    s.seed = 4;
    change(s);
    return s;
}

// What the directory holds: a record of run "r1" (seed 7, snapshots every 10),
// a checkpoint of that run at iteration 40 (checkpoints every 5), or both.
struct holding {
    // Rows set these fields with designated initializers, which C++ accepts only in the order of
    // declaration, so reordering the fields breaks rows that name two or more.
    bool record = false;
    bool checkpoint = false;
    bool complete = false;
    bool series = false;
    const char* problem = "";
    // A value other than "r1" makes the checkpoint disagree with the record, whose id is fixed in
    // holdings_of.
    const char* checkpoint_run = "r1";
};

// Builds what plan_run is told about the directory. The record and the checkpoint stay unset
// unless asked for, so a row can offer either one alone as the source of seed, run id and
// intervals.
tools::run_holdings holdings_of(const holding& h) {
    tools::run_holdings holds;
    // Seed 7, 100 iterations, snapshots every 10. The seed differs from the 4 of settings_with, so
    // a decision shows which of the two it took.
    if (h.record) holds.record = tools::run_record::begin("r1", 7, 100, 10, input_digests{});
    holds.record_problem = h.problem;
    holds.complete = h.complete;
    if (h.checkpoint) {
        checkpoint_metadata meta;
        meta.run_id = h.checkpoint_run;
        meta.seed = 7;
        meta.snapshot_every = 10;
        meta.checkpoint_every = 5;
        meta.snapshot_pictures = false;
        meta.snapshots_written = 5;
        holds.checkpoint = meta;
        holds.checkpoint_path = CHECKPOINT;
    }
    holds.series_there = h.series;
    return holds;
}

// The fields from kind onwards are the expected decision. Rows fill them by position, so the order
// here must match the rows.
struct plan_case {
    const char* name;
    std::function<void(tools::seeded_run_settings&)> settings;
    holding holds;
    run_kind kind;
    // The row with nothing to do expects -1, along with an empty run id and zero intervals.
    int seed;
    const char* run_id; // "" for a new run's, which seeded_run draws
    int snapshot_every;
    int checkpoint_every;
    bool netcdf;
};

class RunPlan : public testing::TestWithParam<plan_case> {};

TEST_P(RunPlan, DecidesFromTheSettingsAndTheDirectory) {
    const plan_case& c = GetParam();
    const tools::run_decision d = tools::plan_run(settings_with(c.settings), holdings_of(c.holds));
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.meta.seed, c.seed);
    EXPECT_EQ(d.meta.run_id, c.run_id);
    EXPECT_EQ(d.meta.snapshot_every, c.snapshot_every);
    EXPECT_EQ(d.meta.checkpoint_every, c.checkpoint_every);
    EXPECT_EQ(d.netcdf, c.netcdf);
}

// Stands for a command line that gives the seed 4 and no resume.
const auto as_given = [](tools::seeded_run_settings&) {};
// Stands for a resume with no other option. The seed field still holds 4, but seed_given is false,
// so the decision must take the 7 of the record or checkpoint.
const auto resume_alone = [](tools::seeded_run_settings& s) {
    s.resume = true;
    s.seed_given = false;
    s.every_given = false;
};

// The rows differ in where values come from. A new run without resume takes the settings alone, so
// an old record leaves its interval at 0. A restart takes seed 7, id r1 and interval 10 from the
// record, but has no checkpoint interval to take. A resume also gets the 5 from the checkpoint.
// For both of these, netcdf follows from a series already being there, without being asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunPlan,
    testing::Values(
        plan_case{"a_fresh_directory", as_given, {}, run_kind::new_run, 4, "", 0, 0, false},
        plan_case{"a_seed_over_an_old_record", as_given, {.record = true}, run_kind::new_run, 4, "", 0, 0, false},
        plan_case{"snapshots_and_checkpoints_as_asked",
                  [](tools::seeded_run_settings& s) {
                      s.every = 20;
                      s.checkpoint_every = 50;
                      s.netcdf = true;
                  },
                  {}, run_kind::new_run, 4, "", 20, 50, true},
        plan_case{"resume_without_a_checkpoint_starts_the_record_again", resume_alone, {.record = true, .series = true},
                  run_kind::restart, 7, "r1", 10, 0, true},
        plan_case{"resume_with_another_seed_is_a_new_run",
                  [](tools::seeded_run_settings& s) {
                      // Seed 8 is not the record's 7, so the old run is not repeated and the id is
                      // empty. The snapshot interval was not given, though, and is still taken
                      // from the record as 10.
                      s.resume = true;
                      s.seed = 8;
                      s.every_given = false;
                  },
                  {.record = true}, run_kind::new_run, 8, "", 10, 0, false},
        plan_case{"resume_goes_on_from_the_checkpoint", resume_alone, {.record = true, .checkpoint = true},
                  run_kind::resume, 7, "r1", 10, 5, false},
        plan_case{"a_resumed_run_may_checkpoint_more_often",
                  [](tools::seeded_run_settings& s) {
                      // This must come first, as it resets the flags. The 2 set next wins over the
                      // checkpoint's 5, while the snapshot interval stays 10; with no record in
                      // this row, seed and id come from the checkpoint.
                      resume_alone(s);
                      s.checkpoint_every = 2;
                  },
                  {.checkpoint = true, .series = true}, run_kind::resume, 7, "r1", 10, 2, true},
        plan_case{"resume_of_a_complete_run", resume_alone, {.record = true, .checkpoint = true, .complete = true},
                  run_kind::nothing_to_do, -1, "", 0, 0, false}),
    [](const testing::TestParamInfo<plan_case>& info) { return test_support::upper_camel(info.param.name); });

TEST(RunPlan, ACompleteRunSaysSoInOneLine) {
    const tools::run_decision d =
        tools::plan_run(settings_with(resume_alone), holdings_of({.record = true, .complete = true}));
    // The 100 is the iteration count given to run_record::begin in holdings_of, and the closing
    // newline is part of the notice.
    EXPECT_EQ(d.notice, "vegdune-run: runs/a: run r1 is complete (100 iterations) and its results are in place; "
                        "nothing to do\n");
}

struct refused_plan {
    const char* name;
    std::function<void(tools::seeded_run_settings&)> settings;
    holding holds;
    const char* message;
};

class RunPlanRefusal : public testing::TestWithParam<refused_plan> {};

TEST_P(RunPlanRefusal, SaysWhyInVegdunesRunWords) {
    const refused_plan& c = GetParam();
    try {
        tools::plan_run(settings_with(c.settings), holdings_of(c.holds));
        // Reached only if plan_run returns. FAIL leaves the test function without throwing, so the
        // handler below does not see it.
        FAIL() << "not refused";
    } catch (const run_refused& refusal) {
        EXPECT_STREQ(refusal.what(), c.message);
        EXPECT_EQ(refusal.status, EXIT_REFUSED);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunPlanRefusal,
    testing::Values(
        refused_plan{"an_unreadable_record_with_resume", resume_alone, {.problem = "the run record is damaged"},
                     "the run record is damaged; nothing was changed"},
        refused_plan{"another_seed_than_the_checkpoints",
                     [](tools::seeded_run_settings& s) {
                         // resume_alone clears seed_given, so the flag has to be set after it.
                         // Then the 4 counts as asked for and clashes with the checkpoint's 7.
                         resume_alone(s);
                         s.seed_given = true;
                     },
                     {.checkpoint = true},
                     "--seed 4 is not the seed 7 of the run in runs/a/checkpoints/checkpoint_000040.vdck; resume "
                     "refused, nothing was changed"},
        refused_plan{"another_schedule_than_the_checkpoints",
                     [](tools::seeded_run_settings& s) {
                         // The interval 3 is refused against the checkpoint's 10, whereas a
                         // changed checkpoint interval is accepted in the table of decisions
                         // above.
                         resume_alone(s);
                         s.every = 3;
                         s.every_given = true;
                     },
                     {.checkpoint = true},
                     "--every 3 is not the snapshot interval 10 of the run in "
                     "runs/a/checkpoints/checkpoint_000040.vdck (a resumed run keeps its schedule); resume refused, "
                     "nothing was changed"},
        refused_plan{"a_record_of_another_run", resume_alone, {.record = true, .checkpoint = true, .checkpoint_run = "r2"},
                     "the record runs/a/run.json is of run r1 but runs/a/checkpoints/checkpoint_000040.vdck is of run "
                     "r2; resume refused, nothing was changed"},
        refused_plan{"no_seed_from_anywhere", resume_alone, {},
                     "--seed is required: runs/a holds neither a checkpoint nor a run record that gives the seed"},
        refused_plan{"netcdf_for_a_run_of_text_snapshots",
                     [](tools::seeded_run_settings& s) {
                         // The holding has no series, which marks the earlier snapshots as text
                         // grids; asking for netcdf on top of that is the conflict.
                         resume_alone(s);
                         s.netcdf = true;
                     },
                     {.checkpoint = true},
                     "--netcdf: the run resumed from runs/a/checkpoints/checkpoint_000040.vdck wrote its snapshots as "
                     "text grids, not in runs/a/snapshots/series.nc; resume it without --netcdf; resume refused, "
                     "nothing was changed"},
        refused_plan{"netcdf_without_snapshots", [](tools::seeded_run_settings& s) { s.netcdf = true; }, {},
                     "--netcdf records the snapshots of --every N in a series: give --every"},
        refused_plan{"a_cell_size_that_is_no_length",
                     [](tools::seeded_run_settings& s) { s.cell_size = std::numeric_limits<double>::infinity(); }, {},
                     "--cell-size must be a length in metres"}),
    [](const testing::TestParamInfo<refused_plan>& info) { return test_support::upper_camel(info.param.name); });

struct refused_settings {
    const char* name;
    std::function<void(tools::seeded_run_settings&)> settings;
    bool is_directory;
    bool has_run_list;
    const char* message;
};

class RunSettingsRefusal : public testing::TestWithParam<refused_settings> {};

// Only the message is compared, as the point is which of several possible refusals wins.
TEST_P(RunSettingsRefusal, ComeFirstInTheirOrder) {
    const refused_settings& c = GetParam();
    try {
        tools::check_run_settings(settings_with(c.settings), c.is_directory, c.has_run_list);
        FAIL() << "not refused";
    } catch (const run_refused& refusal) {
        EXPECT_STREQ(refusal.what(), c.message);
    }
}

// A row shows an order only when it breaks more than one rule. The rows for seed and snapshot
// interval also pass a missing directory, yet expect the message about the option; 30082 is one
// past the largest seed allowed. The row without a directory has no list either, and the directory
// is what gets named. Rows that pass true twice test their own rule alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunSettingsRefusal,
    testing::Values(
        // The seed is judged before the directory, the directory before the list.
        refused_settings{"a_seed_off_the_generators_range", [](tools::seeded_run_settings& s) { s.seed = 30082; },
                         false, false, "--seed 30082 lies outside 0 to 30081 (vegdune's own clock seeds are 0 to 999)"},
        refused_settings{"a_negative_interval", [](tools::seeded_run_settings& s) { s.every = -1; }, false, false,
                         "--every must be 1 or more iterations"},
        refused_settings{"a_negative_checkpoint_interval", [](tools::seeded_run_settings& s) { s.checkpoint_every = -2; },
                         true, true, "--checkpoint-every must be 1 or more iterations"},
        refused_settings{"no_directory", as_given, false, false, "no such run directory: runs/a"},
        refused_settings{"no_run_list", as_given, true, false,
                         "not a run directory: runs/a holds no scenario_filenames.txt (make one with vegdune-init)"},
        refused_settings{"no_seed_and_no_resume", [](tools::seeded_run_settings& s) { s.seed_given = false; }, true,
                         true, "--seed is required (or --resume to go on with the run in runs/a)"}),
    [](const testing::TestParamInfo<refused_settings>& info) { return test_support::upper_camel(info.param.name); });

} // namespace
