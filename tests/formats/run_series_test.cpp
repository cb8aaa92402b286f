// The snapshots of a run in a netCDF series: vegdune-run --netcdf holds what the
// text snapshots hold without changing the run, and a run interrupted and
// resumed from a checkpoint leaves the series of a run never interrupted.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "formats/netcdf_grid.h"
#include "formats/series_observer.h"
#include "io/run_files.h"
#include "observe/seeded_run.h"
#include "rundir/run_directory.h"
#include "run/run_flow.h"
#include "tests/app/tool_test_support.h"
#include "tests/formats/formats_test_support.h"

namespace {

using namespace tool_test;

// A size of 24 x 16 is what the cell loops of the first test walk, and 23 is no multiple of 5, so
// a run with --every 5 ends on a snapshot off the step. The ASSERT leaves this helper only: the
// calling test goes on after a failure.
void make_run(const std::string& dir) {
    const outcome made = init({dir, "--preset", "nebkha", "--size", "24x16", "--iterations", "23", "--season", "4"});
    ASSERT_EQ(made.status, 0) << made.err;
}

// Both directories get the same settings and seed and differ in --netcdf alone, so a difference in
// the results can come from nothing else.
TEST(RunNetcdf, TheSeriesHoldsTheTextSnapshotsAndTheRunIsTheSame) {
    scratch s;
    make_run(s / "text");
    make_run(s / "series");
    outcome o = run({s / "text", "--seed", "41", "--every", "5", "--progress", "none", "--no-pictures"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = run({s / "series", "--seed", "41", "--every", "5", "--netcdf", "--progress", "none", "--no-pictures"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Six snapshots: 0, 5, 10, 15, 20 and the last iteration, 23.
    EXPECT_NE(o.out.find("6 snapshots in " + s / "series/snapshots"), std::string::npos) << o.out;
    for (const char* result : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) {
        EXPECT_EQ(read_file(s / "series/" + result), read_file(s / "text/" + result)) << result;
    }
    EXPECT_FALSE(std::filesystem::exists(s / "series/snapshots/heights_000005.txt")); // the series instead
    const std::string series = s / "series/snapshots/series.nc";
    const std::vector<tools::grid_set> texts = tools::find_snapshots(s / "text");
    std::vector<int> text_iterations;
    for (const tools::grid_set& set : texts) text_iterations.push_back(set.iteration);
    // An ASSERT, because the loop below asks the series for each iteration the text run has, and
    // asking for one it lacks throws.
    ASSERT_EQ(formats::series_iterations(series), text_iterations);
    EXPECT_EQ(text_iterations, (std::vector<int>{0, 5, 10, 15, 20, 23}));
    auto from_text = std::make_unique<landscape>();
    auto from_series = std::make_unique<landscape>();
    from_text->size_x = 24;
    from_text->size_y = 16;
    for (const tools::grid_set& set : texts) {
        tools::read_heights(*from_text, set.heights);
        tools::read_vegetation(*from_text, set.vegetation);
        formats::read_series_snapshot(series, set.iteration, *from_series);
        for (int x = 0; x < 24; ++x) {
            for (int y = 0; y < 16; ++y) {
                ASSERT_EQ(from_series->cells[x][y].height, from_text->cells[x][y].height) << set.iteration;
                // The text grids keep three decimals, so they may be off by half of the last one:
                // 0.1234 is written as 0.123, which is 0.0004 away. Heights are whole numbers and
                // must match exactly.
                ASSERT_NEAR(from_series->cells[x][y].vegetation, from_text->cells[x][y].vegetation, 5e-4) << set.iteration;
            }
        }
    }
    // Nothing but read_series_snapshot has filled from_series, and the loop left it at the
    // snapshot of iteration 23.
    EXPECT_EQ(from_series->veg_type, 2);
}

TEST(RunNetcdf, NeedsSnapshotsToRecord) {
    scratch s;
    make_run(s / "run");
    const outcome o = run({s / "run", "--seed", "1", "--netcdf", "--progress", "none"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-run: --netcdf records the snapshots of --every N in a series: give --every\n");
    // The refusal has to come before the run: no result file is left behind.
    EXPECT_FALSE(std::filesystem::exists(s / "run/outputheights.txt"));
}

// A series that runs out of room: the snapshots that do not fit are refused
// before the netCDF library is asked to write them (a write failing inside it
// leaves the library unable to end the process cleanly), the run goes on and
// saves its results, and the series keeps the snapshots that fitted.
TEST(RunNetcdf, ASeriesOutOfRoomLosesSnapshotsButNotTheRun) {
    scratch s;
    // 200 x 100 is 20000 cells against the 384 of make_run, so that the series outgrows the file
    // size limit set below.
    ASSERT_EQ(init({s / "run", "--preset", "nebkha", "--size", "200x100", "--iterations", "40", "--season", "4"}).status, 0);
    // The program is started by a bash that first sets the limit and ignores XFSZ, since a child
    // inherits both. With the signal ignored, a write past the limit fails with an error;
    // otherwise it would kill the process. The paths are quoted for bash, and the whole command
    // once more for the shell that starts bash.
    const std::string program = VEGDUNE_RUN_BINARY;
    // 300 KiB a file (bash counts kibibytes): room for the series' first snapshots, and for the results.
    const formats_test::command_result r = formats_test::run_command(
        "bash -c " + formats_test::quoted("trap '' XFSZ; ulimit -f 300; " + formats_test::quoted(program) + " " +
                                          formats_test::quoted(s / "run") +
                                          " --seed 3 --every 5 --netcdf --no-pictures --progress none"));
    EXPECT_EQ(r.status, 0) << r.out;
    // The limit in bytes is 300 x 1024 = 307200.
    EXPECT_NE(r.out.find("could not be written: " + s / "run/snapshots/series.nc" +
                         ": the file size limit (307200 bytes) leaves no room for the next snapshot"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(s / "run/outputheights.txt").empty(), false);
    const std::vector<int> kept = formats::series_iterations(s / "run/snapshots/series.nc");
    // Without at least one snapshot the loop below would check nothing.
    ASSERT_FALSE(kept.empty());
    // The snapshots kept are the first ones with no gap: number k stands at iteration 5k.
    for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k], static_cast<int>(5 * k));
    // All of 0 to 40 in steps of 5 would be nine snapshots; fewer shows that the limit was really
    // met.
    EXPECT_LT(kept.size(), 9u);
}

// vegdune-run in a child process, quiet; returns its pid.
pid_t start_run(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VEGDUNE_RUN_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // These pointers lead into the strings of argv, so argv must not change from here on. The list
    // is built before the fork, which leaves the child nothing to allocate for it.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A signal mask outlives both fork and execv; emptying it lets the program start with no
        // signal blocked by the test process.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // If execv fails after this, the child leaves with 127, which wait_for hands back. It uses
        // _exit so that the exit handlers and buffers copied from the test process are not run or
        // flushed a second time.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

// Gives the exit status, or 128 plus the signal number as shells do: a child ended by SIGKILL (9)
// gives 137. A failing waitpid gives -1, except when a signal merely interrupted the wait, which
// is then taken up again.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The series as ncdump shows it, but its own name and the run's id, which differ between two runs.
std::string series_dump(const std::string& dir) {
    const std::string id = nlohmann::json::parse(read_file(dir + "/run.json"))["run_id"].get<std::string>();
    const formats_test::command_result r =
        formats_test::run_command("/usr/bin/ncdump " + formats_test::quoted(dir + "/snapshots/" + tools::SERIES_FILE));
    EXPECT_EQ(r.status, 0) << r.out;
    // The first line of a dump carries the file's name, so the text is taken from the first line
    // break on.
    std::string text = r.out.substr(r.out.find('\n'));
    // Replaces the id wherever it stands, searching from the front until none is left.
    for (std::size_t at; (at = text.find(id)) != std::string::npos;) text.replace(at, id.size(), "RUN");
    return text;
}

// Killed outright some time after a checkpoint, in the middle of its snapshots
// or between them, and resumed with --resume alone: the series goes on from
// the checkpoint and ends as that of the run left alone, header and all.
TEST(RunNetcdf, KilledAfterACheckpointAndResumedTheSeriesIsThatOfTheRunLeftAlone) {
    // The whole comparison rests on the dumps, so without ncdump there is nothing to test.
    if (!formats_test::have_program("/usr/bin/ncdump")) GTEST_SKIP() << "ncdump (Debian package netcdf-bin) is not installed";
    scratch s;
    const std::vector<std::string> settings{"--preset", "nebkha", "--size", "120x80", "--iterations", "60", "--season", "4"};
    auto made = [&](const std::string& dir) {
        std::vector<std::string> args{dir};
        args.insert(args.end(), settings.begin(), settings.end());
        ASSERT_EQ(init(args).status, 0);
    };
    made(s / "reference");
    ASSERT_EQ(wait_for(start_run({s / "reference", "--seed", "4", "--every", "2", "--netcdf", "--no-pictures",
                                  "--progress", "none"})),
              0);
    const std::string reference = series_dump(s / "reference");
    // The fixed seed gives the same three delays each time, though where in the run the kill lands
    // still depends on the machine's speed.
    std::mt19937 pick(7);
    for (int trial = 0; trial < 3; ++trial) {
        const std::string dir = s / ("run" + std::to_string(trial));
        made(dir);
        // 5 is no multiple of 2, so a checkpoint can fall between two snapshots as well as on one.
        // The reference was run without checkpoints, so they must leave no mark in the series
        // either.
        const pid_t pid = start_run({dir, "--seed", "4", "--every", "2", "--netcdf", "--no-pictures",
                                     "--checkpoint-every", "5", "--progress", "none"});
        // Bounds the wait, so that a run which leaves no checkpoint cannot hang the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (tools::find_checkpoints(dir).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // A delay of 0 to 80 ms moves the kill away from the moment the checkpoint appears.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 80)(pick)));
        ::kill(pid, SIGKILL);
        const int status = wait_for(pid);
        // A fast run may have ended by itself before the kill, with status 0. The signal is
        // harmless then, as the child keeps its pid until wait_for collects it. The resume below
        // must work in both cases.
        ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;
        // Seed, snapshot step and form are not given again: the resumed run has to find them in
        // the directory.
        ASSERT_EQ(wait_for(start_run({dir, "--resume", "--progress", "none"})), 0);
        EXPECT_EQ(series_dump(dir), reference) << dir;
        EXPECT_EQ(read_file(dir + "/outputheights.txt"), read_file(s / "reference/outputheights.txt"));
    }
}

TEST(RunNetcdf, AResumeKeepsTheFormOfTheSnapshots) {
    scratch s;
    make_run(s / "run");
    ASSERT_EQ(run({s / "run", "--seed", "2", "--every", "5", "--checkpoint-every", "10", "--progress", "none",
                   "--no-pictures"}).status, 0);
    // The text snapshots' run, resumed from its checkpoint, cannot turn into a series half-way.
    std::filesystem::remove(s / "run/run.json");
    const outcome o = run({s / "run", "--resume", "--netcdf", "--progress", "none"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("wrote its snapshots as text grids, not in " + s / "run/snapshots/series.nc" +
                         "; resume it without --netcdf; resume refused, nothing was changed"),
              std::string::npos)
        << o.err;
}

// Beside the recorder: keeps the run's state at one iteration as a checkpoint,
// and asks the run to stop at a later one, as a killed run would.
struct interrupting_observer : run_observer {
    // Held by reference, so the recorder must outlive this observer.
    formats::series_recorder& recorder;
    int checkpoint_at;
    int stop_at;
    // The run is given the address of this flag as its stop_request, and iteration_done raises it.
    std::atomic<bool> stop{false};
    // Land, position and generator make up the kept state. They hold nothing of the run until
    // checkpoint_at is reached, so stop_at must not be smaller than checkpoint_at.
    std::unique_ptr<landscape> land = std::make_unique<landscape>();
    scenario_position position;
    ranmar_state generator{};

    interrupting_observer(formats::series_recorder& r, int checkpoint, int stop_iteration)
        : recorder(r), checkpoint_at(checkpoint), stop_at(stop_iteration) {}
    void run_started(const simulation& run) override { recorder.run_started(run); }
    void iteration_done(int iteration, const simulation& run) override {
        // The recorder goes first: when the checkpoint falls on a snapshot, that snapshot is
        // recorded before the state is kept.
        recorder.iteration_done(iteration, run);
        if (iteration == checkpoint_at) {
            *land = run.land();
            position = run.position();
            generator = run.generator();
        }
        // Only asks for the stop; the run itself ends later, when it looks at the flag.
        if (iteration == stop_at) stop = true;
    }
    void run_ending(const simulation& run, run_end how) override { recorder.run_ending(run, how); }
};

// In each case stop is at or after checkpoint, otherwise there would be no state to resume from.
struct checkpoint_case {
    int checkpoint;
    int stop;
};

class ResumedSeries : public testing::TestWithParam<checkpoint_case> {};

// Runs the same settings once without a break and once in two halves, the second starting from the
// state that interrupting_observer kept, and then compares results, snapshots and dumps.
TEST_P(ResumedSeries, IsThatOfTheRunNeverInterrupted) {
    const checkpoint_case& c = GetParam();
    scratch s;
    make_run(s / "whole");
    make_run(s / "broken");
    formats::file_metadata meta;
    // Both files get the same run_id, so the dumps can be compared without masking it.
    meta.attributes = {{"seed", std::int64_t{41}}, {"run_id", std::string("resume-test")}};
    // The request carries a bare pointer to the observer, which must therefore live until run_flow
    // returns.
    const auto request_for = [](const std::string& dir, run_observer* observer) {
        run_request request;
        request.dir = dir;
        request.seed = seed_source::fixed(41);
        request.console = run_console::tool;
        request.observer = observer;
        return request;
    };
    {
        formats::series_recorder recorder(s / "whole.nc", 5, meta);
        run_request request = request_for(s / "whole", &recorder);
        ASSERT_EQ(run_flow(request).status, 0);
    }
    // Declared outside the block because interrupting refers to it, and the state interrupting
    // keeps is needed by the resumed run further down.
    formats::series_recorder first(s / "broken.nc", 5, meta);
    interrupting_observer interrupting(first, c.checkpoint, c.stop);
    {
        run_request request = request_for(s / "broken", &interrupting);
        request.stop_request = &interrupting.stop;
        const run_outcome outcome = run_flow(request);
        // Makes sure the run was really cut short; one that reached its end would leave nothing to
        // resume.
        ASSERT_EQ(outcome.how, run_end::stop_requested);
    }
    {
        // Goes on in the file that first left. From a checkpoint at 12 this recorder is shown no
        // iteration up to 12, so the snapshots of 0, 5 and 10 can only be those already in the
        // file.
        formats::series_recorder resumed(s / "broken.nc", 5, meta, true);
        run_request request = request_for(s / "broken", &resumed);
        // Puts the three parts back together: with the land alone, the run would start at the
        // wrong iteration and draw other random numbers than the whole run did.
        request.prepare = [&](simulation& run) {
            run.land() = *interrupting.land;
            run.position() = interrupting.position;
            run.generator() = interrupting.generator;
        };
        ASSERT_EQ(run_flow(request).status, 0);
    }
    EXPECT_EQ(read_file(s / "broken/outputheights.txt"), read_file(s / "whole/outputheights.txt"));
    const std::vector<int> iterations = formats::series_iterations(s / "whole.nc");
    ASSERT_EQ(formats::series_iterations(s / "broken.nc"), iterations);
    auto a = std::make_unique<landscape>();
    auto b = std::make_unique<landscape>();
    for (int it : iterations) {
        formats::read_series_snapshot(s / "whole.nc", it, *a);
        formats::read_series_snapshot(s / "broken.nc", it, *b);
        std::string where;
        EXPECT_TRUE(formats_test::same_cells(*a, *b, where)) << "iteration " << it << ": " << where;
    }
    // Without ncdump only this last comparison is dropped; the cells have been compared already.
    if (formats_test::have_program("/usr/bin/ncdump")) {
        const auto dump = [](const std::string& file) {
            const formats_test::command_result r = formats_test::run_command("/usr/bin/ncdump " + formats_test::quoted(file));
            return r.out.substr(r.out.find('\n'));
        };
        EXPECT_EQ(dump(s / "broken.nc"), dump(s / "whole.nc"));
    }
}

// In the case of 12 and 18 the first run passes 15 before it stops, and the resumed run, starting
// from 12, comes to 15 again: the series must hold it once.
INSTANTIATE_TEST_SUITE_P(Checkpoints, ResumedSeries,
                         testing::Values(checkpoint_case{12, 18},   // snapshots 15 written after the checkpoint
                                         checkpoint_case{10, 10},   // the checkpoint at a snapshot, stopped there
                                         checkpoint_case{10, 22},   // 15 and 20 written again
                                         checkpoint_case{3, 4}));   // before the second snapshot

} // namespace
