/*
 * Checks the run tool end to end on small runs of 7 iterations kept in scratch folders. make_run
 * lays out a run directory; a test then drives it through the tool's run() with --seed, or through
 * run_flow under a fake clock, and compares the result files as whole texts. The fake clock is one
 * global reading behind the generator's clock hook, so it must be installed before a run and
 * cleared after it. Refusals and notes are checked by exit status and by pieces of the captured
 * output.
 */
#include <cstdint>
#include <memory>

#include "support/test_calls.h"
#include "rundir/run_directory.h"
#include "run/run_flow.h"
#include "random/ranmar.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

// fake_clock takes no arguments, so the reading it returns has to live outside it.
std::int64_t fake_clock_reading = 0;
std::int64_t fake_clock() { return fake_clock_reading; }

const char* const RESULTS[] = {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"};

// The batch program, in-process, at a clock reading whose seconds modulo 1000 are `k`.
void clock_seeded_run(const std::string& dir, int k) {
    // 1734567000 is a multiple of 1000, so the remainder is k itself as long as k lies in 0 to
    // 999: 417 gives 1734567417.
    fake_clock_reading = 1734567000 + k;
    ranmar_set_clock(fake_clock);
    run_request request; // the batch program's own: the clock seed at the first draw
    request.dir = dir;
    testing::internal::CaptureStdout();
    const int status = run_flow(request).status;
    const std::string console = testing::internal::GetCapturedStdout();
    // Cleared before the assertion, because a failing ASSERT_EQ returns at once and would leave
    // the fake clock installed for later tests.
    ranmar_set_clock(nullptr);
    ASSERT_EQ(status, 0) << console;
}

// Seven is no multiple of the snapshot intervals 3 and 5 used below, so there the closing snapshot
// is an extra one.
void make_run(const std::string& dir, const char* preset) {
    const outcome made = init({dir, "--preset", preset, "--size", "18x12", "--iterations", "7", "--season", "2"});
    ASSERT_EQ(made.status, 0) << made.err;
}

// The seed is used both as the clock's remainder and as the --seed argument, so it must stay
// within 0 to 999.
struct twin_case {
    const char* preset;
    int seed;
};

class SeededTwin : public testing::TestWithParam<twin_case> {};

// The seeded run follows the very stream the clock would have chosen: byte for byte the same results.
TEST_P(SeededTwin, EqualsTheClockSeededRun) {
    scratch s;
    make_run(s / "clock", GetParam().preset);
    make_run(s / "seeded", GetParam().preset);
    clock_seeded_run(s / "clock", GetParam().seed);
    const outcome o = run({s / "seeded", "--seed", std::to_string(GetParam().seed), "--progress", "none"});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* result : RESULTS) {
        EXPECT_EQ(read_file(s / "seeded/" + result), read_file(s / "clock/" + result)) << result;
    }
    EXPECT_NE(read_file(s / "seeded/outputheights.txt"), read_file(s / "seeded/heights.txt")); // sand did move
}

// 0 and 999 are the two ends of what a remainder modulo 1000 can be.
INSTANTIATE_TEST_SUITE_P(Seeds, SeededTwin,
                         testing::Values(twin_case{"transverse", 0}, twin_case{"barchan", 417},
                                         twin_case{"parabolic", 999}, twin_case{"nebkha", 31}));

// Shows that --seed reaches the draws: if it did not, the twin test above could not tell one seed
// from another.
TEST(SeededRun, OtherSeedsGiveOtherResults) {
    scratch s;
    make_run(s / "a", "transverse");
    make_run(s / "b", "transverse");
    ASSERT_EQ(run({s / "a", "--seed", "1", "--progress", "none"}).status, 0);
    ASSERT_EQ(run({s / "b", "--seed", "2", "--progress", "none"}).status, 0);
    EXPECT_NE(read_file(s / "a/outputheights.txt"), read_file(s / "b/outputheights.txt"));
}

TEST(SeededRun, SnapshotsDoNotChangeTheResult) {
    scratch s;
    make_run(s / "plain", "parabolic");
    make_run(s / "snap", "parabolic");
    ASSERT_EQ(run({s / "plain", "--seed", "5", "--progress", "none"}).status, 0);
    const outcome o = run({s / "snap", "--seed", "5", "--every", "3", "--progress", "lines"});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const char* result : RESULTS) {
        EXPECT_EQ(read_file(s / "snap/" + result), read_file(s / "plain/" + result)) << result;
    }
    // At the start, every 3 iterations and at the end (7).
    const auto sets = tools::find_snapshots(s / "snap");
    // An ASSERT, since the code below indexes four entries.
    ASSERT_EQ(sets.size(), 4u);
    const int expected[] = {0, 3, 6, 7};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(sets[k].iteration, expected[k]);
        EXPECT_TRUE(tools::is_file(sets[k].changes));
        EXPECT_TRUE(tools::is_file(s / "snap/snapshots/" + tools::snapshot_name("landscape", expected[k], "png")));
    }
    EXPECT_EQ(read_file(sets[0].heights), read_file(s / "snap/heights.txt"));
    EXPECT_EQ(read_file(sets[3].heights), read_file(s / "snap/outputheights.txt"));
    const std::string csv = read_file(s / "snap/snapshots/stats.csv");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(csv.rfind("set,iteration,", 0), 0u);
    // One header line and one row for each of the four sets.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
    // Plain progress lines on standard error when it is not a terminal.
    EXPECT_NE(o.err.find("iteration 7 of 7 (100%)"), std::string::npos) << o.err;
}

// The first run makes eight sets, 0 to 7, so any left behind would push the count past three.
TEST(SeededRun, ASecondRunReplacesTheSnapshotsOfTheFirst) {
    scratch s;
    make_run(s / "run", "barchan");
    ASSERT_EQ(run({s / "run", "--seed", "5", "--every", "1", "--progress", "none"}).status, 0);
    ASSERT_EQ(run({s / "run", "--seed", "5", "--every", "5", "--progress", "none", "--no-pictures"}).status, 0);
    EXPECT_EQ(tools::find_snapshots(s / "run").size(), 3u); // 0, 5, 7
    // Both runs have a set at iteration 0, but the second draws no pictures, so one found here
    // would be left over from the first.
    EXPECT_FALSE(tools::is_file(s / "run/snapshots/landscape_000000.png"));
}

struct bad_run {
    std::vector<std::string> args;
    const char* says;
};

class RunRefuses : public testing::TestWithParam<bad_run> {};

TEST_P(RunRefuses, WithAClearMessage) {
    scratch s;
    make_run(s / "run", "transverse");
    // The list names five files that are not there, so the folder passes as a run directory and
    // fails at its first file.
    std::filesystem::create_directory(s / "broken");
    write_file(s / "broken/scenario_filenames.txt", "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt");
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        if (a.rfind("@", 0) == 0) a = s / a.substr(1);
        args.push_back(a);
    }
    const outcome o = run(args);
    EXPECT_EQ(o.status, 1);
    // Files are named by their path in the run directory ("@" stands for the scratch folder).
    std::string says = GetParam().says;
    // Only the first "@" is replaced, which is enough because no message in the table holds two.
    if (const auto at = says.find('@'); at != std::string::npos) says.replace(at, 1, s / "");
    EXPECT_NE(o.err.find(says), std::string::npos) << o.err;
    EXPECT_FALSE(tools::is_file(s / "run/outputheights.txt"));
}

// -1 and 30082 are the nearest values outside the accepted range on either side.
INSTANTIATE_TEST_SUITE_P(
    Options, RunRefuses,
    testing::Values(bad_run{{"@run"}, "--seed is required"}, bad_run{{"@run", "--seed", "-1"}, "0 to 30081"},
                    bad_run{{"@run", "--seed", "30082"}, "0 to 30081"}, bad_run{{"@run", "--seed", "x"}, "--seed"},
                    bad_run{{"@run", "--seed", "1", "--every", "0"}, "--every"},
                    bad_run{{"@run", "--seed", "1", "--progress", "loud"}, "--progress"},
                    bad_run{{"@nowhere", "--seed", "1"}, "no such run directory"},
                    bad_run{{"@", "--seed", "1"}, "not a run directory"},
                    bad_run{{"@broken", "--seed", "1"}, "Can't find file: @broken/scenario.txt"}));

// 30081 is the highest accepted seed, yet a clock taken modulo 1000 stops at 999, so the run
// succeeds and only adds a note.
TEST(SeededRun, SeedsBeyondTheClockAreRunWithANote) {
    scratch s;
    make_run(s / "run", "transverse");
    const outcome o = run({s / "run", "--seed", "30081", "--progress", "none"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("vegdune-run: note: seed 30081 is not one that vegdune's clock can choose"),
              std::string::npos)
        << o.out;
}

} // namespace
