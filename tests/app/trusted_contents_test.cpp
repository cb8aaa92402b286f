// A well-formed checkpoint or run record is believed only as far as a run
// could have written it: the loader's own checks, a position on its scenario,
// a generator state the generator reaches, metadata in range, and, for a
// resume, the scenario, parameters and grid of the run's own inputs.
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

#include "observe/run_record.h"
#include "rundir/run_directory.h"
#include "run/checkpoint.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;
namespace fs = std::filesystem;

// A run of 30 iterations with one checkpoint left, at iteration 10, and its
// results gone, so that --resume goes on from the checkpoint.
struct checkpointed_run {
    // dir is initialised from s, so s must stay declared before it.
    scratch s;
    std::string dir = s / "run";
    std::string path;
    checkpointed_run() {
        // The constructor uses EXPECT because the ASSERT macros return from the function, which a
        // constructor does not allow. The grid has 24 x 18 = 432 cells, the number of run clock
        // steps in one iteration that the cases below reckon with.
        EXPECT_EQ(init({dir, "--size", "24x18", "--preset", "nebkha", "--iterations", "30", "--season", "4"}).status, 0);
        EXPECT_EQ(run({dir, "--seed", "5", "--checkpoint-every", "10", "--progress", "none"}).status, 0);
        const std::vector<tools::checkpoint_file> kept = tools::find_checkpoints(dir);
        EXPECT_EQ(kept.size(), 2u);
        // The list runs from newest to oldest, so of the checkpoints at 20 and 10 the last entry
        // is the one at 10.
        path = kept.back().path; // iteration 10
        // The newer checkpoint has to go, or resume would still have a sound one to go on from and
        // the spoilt one would not decide the outcome.
        for (std::size_t k = 0; k + 1 < kept.size(); ++k) fs::remove(kept[k].path);
        for (const char* result : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) {
            fs::remove(dir + "/" + result);
        }
    }
    // The checkpoint spoilt by `spoil` and written back with a sound checksum.
    void rewrite(const std::function<void(checkpoint&)>& spoil) const {
        // The change is made on decoded values and the checksum is computed anew, so a refusal has
        // to come from the checks on the contents and not from the checksum.
        checkpoint c = decode_checkpoint(read_file(path), path);
        spoil(c);
        write_file_durably(path, encode_checkpoint(*c.record, c.position, c.generator, c.meta));
    }
};

// In the first table `says` is a piece of the expected message; in the second it is the exact text
// that follows the checkpoint's path.
struct spoil_case {
    const char* what;
    std::function<void(checkpoint&)> spoil;
    const char* says;
};

// Each case must be refused twice: by read_checkpoint, with the fault kind "damaged" and a telling
// message, and by --resume, which must then find nothing to go on from.
TEST(TrustedContents, ACheckpointARunCouldNotHaveWrittenIsRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two of the generator cases rest on how RANMAR works: its table holds multiples of 2^-24, so
    // 0.5 + 2^-30 falls between two of them, and its two table positions step together at a fixed
    // distance, so they can never be equal.
    const spoil_case cases[] = {
        {"NaN deposition chance", [nan](checkpoint& c) { c.record->land.p_bare = nan; }, "p_bare (token 1) is nan"},
        {"endless avalanches", [](checkpoint& c) { c.record->land.repose_bare = 3; }, "lets an avalanche roll on for ever"},
        {"a wind too long", [](checkpoint& c) { c.record->periods[0].dx = 65536; }, "dx"},
        {"a scenario that never advances",
         [](checkpoint& c) {
             // Every period is emptied, since a single one with iterations left would still let
             // the scenario advance.
             for (wind_period& p : c.record->periods) p.iterations = 0;
         },
         "so the run could never end"},
        {"a NaN cell", [nan](checkpoint& c) { c.record->land.cells[3][2].vegetation = nan; }, "cell (3, 2)"},
        {"period clock past the run clock", [](checkpoint& c) { c.position.period_clock = c.position.run_clock + 1; },
         "a scenario position off the scenario"},
        {"season clock past the run clock", [](checkpoint& c) { c.position.season_clock = c.position.run_clock + 1; },
         "a scenario position off the scenario"},
        {"draws past an iteration", [](checkpoint& c) { c.position.pick_accumulator = 24 * 18; },
         "a scenario position off the scenario"},
        {"a report behind", [](checkpoint& c) { c.position.last_reported -= 1; }, "a scenario position off the scenario"},
        {"a run clock past any run",
         [](checkpoint& c) {
             // last_reported is recomputed to match the new clock, so the size of the clock itself
             // is what remains to be refused.
             c.position.run_clock = std::numeric_limits<std::int64_t>::max() - 5;
             c.position.last_reported = c.position.run_clock / (24 * 18);
         },
         "a scenario position off the scenario"},
        {"a NaN in the generator", [](checkpoint& c) { c.generator.u[40] = std::nan(""); }, "a generator state off its table"},
        {"a draw off the lattice", [](checkpoint& c) { c.generator.u[7] = 0.5 + std::ldexp(1.0, -30); },
         "a generator state off its table"},
        {"lags out of step", [](checkpoint& c) { c.generator.j97 = c.generator.i97; }, "a generator state off its table"},
        {"another step", [](checkpoint& c) { c.generator.cd = 0.25; }, "a generator state off its table"},
        {"a seed off the range", [](checkpoint& c) { c.meta.seed = 40000; }, "a seed 40000 off 0 to 30081"},
        {"a negative count", [](checkpoint& c) { c.meta.snapshots_written = -1; }, "a negative snapshot"},
        {"a run id with a slash", [](checkpoint& c) { c.meta.run_id = "../x"; }, "a run id that is no run's"},
    };
    // A fresh run for each case, because rewrite overwrites the only checkpoint left.
    for (const spoil_case& c : cases) {
        checkpointed_run r;
        r.rewrite(c.spoil);
        try {
            read_checkpoint(r.path);
            // Reached only when nothing was thrown. It records a failure without leaving the test,
            // so the resume below and the remaining cases are still tried.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const run_refused& refusal) {
            EXPECT_EQ(checkpoint_fault_of(refusal), checkpoint_fault::damaged) << c.what;
            EXPECT_NE(std::string(refusal.what()).find(c.says), std::string::npos) << c.what << ": " << refusal.what();
        }
        const outcome resumed = run({r.dir, "--resume", "--progress", "none"});
        EXPECT_EQ(resumed.status, EXIT_REFUSED) << c.what;
        EXPECT_NE(resumed.err.find("no checkpoint of " + r.dir + " can be resumed and nothing was changed"),
                  std::string::npos)
            << c.what << ": " << resumed.err;
        // The constructor removed the results, so a file here could only have come from the
        // resume.
        EXPECT_FALSE(fs::exists(r.dir + "/outputheights.txt")) << c.what;
    }
}

// These checkpoints are consistent in themselves, so reading one succeeds; only the comparison
// with the run's own input files can refuse it.
TEST(TrustedContents, ASoundCheckpointOfAnotherRunIsNotResumed) {
    const spoil_case cases[] = {
        {"another grid",
         [](checkpoint& c) {
             // Halving the grid halves the steps in an iteration: a run clock of 10 x 432 = 4320
             // is now 4320 / 216 = 20 iterations. Without the matching last_reported the file
             // would be refused as damaged before the grids were compared.
             c.record->land.size_x = 12;
             c.position.last_reported = c.position.run_clock / (12 * 18);
         },
         "holds a grid of 12 x 18 cells, the run's is 24 x 18"},
        {"other parameters", [](checkpoint& c) { c.record->land.p_sand = 0.5f; },
         "holds parameters other than those of the run's parameter file"},
        {"another scenario", [](checkpoint& c) { c.record->total_iterations = 31; },
         "holds a scenario other than that of the run's scenario file"},
        {"past the end",
         [](checkpoint& c) {
             // 40 x 432 = 17280 steps, where the run ends at 30 x 432 = 12960. The other clocks go
             // to 0 and the report to 40 so that the position still agrees with itself.
             c.position.run_clock = 40LL * 24 * 18;
             c.position.period_clock = 0;
             c.position.season_clock = 0;
             c.position.last_reported = 40;
         },
         "holds a run at iteration 40, past the run's 30 iterations"},
    };
    for (const spoil_case& c : cases) {
        checkpointed_run r;
        // Kept to show afterwards that the refused resume left the run record as it was.
        const std::string record = read_file(r.dir + "/run.json");
        r.rewrite(c.spoil);
        EXPECT_NO_THROW(read_checkpoint(r.path)) << c.what;
        const outcome resumed = run({r.dir, "--resume", "--progress", "none"});
        EXPECT_EQ(resumed.status, EXIT_REFUSED) << c.what;
        // The whole error text is compared here, so even one extra line on standard error fails
        // the case.
        EXPECT_EQ(resumed.err, "vegdune-run: Checkpoint of another run: " + r.path + " " + c.says +
                                   "; resume refused, nothing was changed\n")
            << c.what;
        EXPECT_FALSE(fs::exists(r.dir + "/outputheights.txt")) << c.what;
        EXPECT_EQ(read_file(r.dir + "/run.json"), record) << c.what;
    }
}

TEST(TrustedContents, ARunRecordOffItsRangesIsNotBelieved) {
    struct record_case {
        const char* from;
        const char* to;
        const char* says;
    };
    // The `from` texts must match the record's spelling exactly, down to the space after the
    // colon. 4294967301 is 2^32 + 5: cut to 32 bits it would turn into 5, the run's real seed, and
    // pass unnoticed.
    const record_case cases[] = {
        {"\"seed\": 5", "\"seed\": 40000", "its seed 40000 lies outside 0 to 30081"},
        {"\"seed\": 5", "\"seed\": 4294967301", "its seed 4294967301 lies outside 0 to 30081"},
        {"\"seed\": 5", "\"seed\": -1", "its seed -1 lies outside"},
        {"\"snapshot_every\": 0", "\"snapshot_every\": -4", "its snapshot interval -4 is not a whole number"},
        {"\"iterations_asked\": 30", "\"iterations_asked\": 1e99", "its run length 1e+99 is not a whole number"},
    };
    for (const record_case& c : cases) {
        checkpointed_run r;
        std::string text = read_file(r.dir + "/run.json");
        const std::size_t at = text.find(c.from);
        // Must stop the test here, because replacing at npos would throw.
        ASSERT_NE(at, std::string::npos) << c.from << "\n" << text;
        text.replace(at, std::string(c.from).size(), c.to);
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before the tool reads it.
        std::ofstream(r.dir + "/run.json") << text;
        const outcome resumed = run({r.dir, "--resume", "--progress", "none"});
        EXPECT_EQ(resumed.status, EXIT_REFUSED) << c.to;
        EXPECT_NE(resumed.err.find("is damaged (" + std::string(c.says)), std::string::npos) << resumed.err;
        // Started afresh with a seed given, the record is replaced, as any damaged one.
        const outcome fresh = run({r.dir, "--seed", "5", "--progress", "none"});
        EXPECT_EQ(fresh.status, 0) << fresh.err;
        EXPECT_NE(fresh.out.find("the earlier record was unreadable and is replaced"), std::string::npos) << fresh.out;
    }
}

// Each text is valid JSON with the wrong types or layout. Only a tool_error is caught, so an
// exception from the JSON library itself would escape and fail the test.
TEST(TrustedContents, ARunRecordOfAnotherShapeIsDamagedNotACrash) {
    for (const char* text : {"{\"format\":3333}", "{\"format\":\"vegdune run record\",\"format_version\":\"1\"}",
                             "[1, 2]", "{\"format\":null}"}) {
        scratch s;
        std::ofstream(s / "run.json") << text;
        try {
            tools::run_record::read(s.dir);
            ADD_FAILURE() << text << ": accepted";
        } catch (const tools::tool_error& refusal) {
            // The message has to name the file, so that a user can tell what to look at.
            EXPECT_NE(std::string(refusal.what()).find("run.json"), std::string::npos) << refusal.what();
        }
    }
}

} // namespace
