// run_paths: every file of a run directory joined as run_path joins a name of
// the list, so that "." leaves names bare, a trailing slash is not doubled and
// an absolute name stays as it is, for each file the type answers for.
#include <gtest/gtest.h>

#include <string>

#include "io/run_paths.h"
#include "support/run_dir.h"

namespace {

const run_names NAMES{"scenario.txt", "parameters.txt", "heights.txt", "/elsewhere/vegetation.txt", "changes.txt"};

struct layout_case {
    const char* dir;
    const char* prefix; // what every relative name is joined behind
};

class RunPathsLayout : public ::testing::TestWithParam<layout_case> {};

TEST_P(RunPathsLayout, JoinsEveryFileOfTheDirectoryAsTheListsNamesAreJoined) {
    const run_paths run(GetParam().dir, NAMES);
    const std::string p = GetParam().prefix;
    EXPECT_EQ(run.list_file(), p + "scenario_filenames.txt");
    EXPECT_EQ(run.scenario(), p + "scenario.txt");
    EXPECT_EQ(run.parameters(), p + "parameters.txt");
    EXPECT_EQ(run.heights(), p + "heights.txt");
    EXPECT_EQ(run.vegetation(), "/elsewhere/vegetation.txt");
    EXPECT_EQ(run.changes(), p + "changes.txt");
    // A result is "output" + the grid's name as the list gives it, beside the list.
    EXPECT_EQ(run.result_names().heights, "outputheights.txt");
    EXPECT_EQ(run.result_names().vegetation, "output/elsewhere/vegetation.txt");
    EXPECT_EQ(run.results().heights, p + "outputheights.txt");
    EXPECT_EQ(run.results().vegetation, p + "output/elsewhere/vegetation.txt");
    EXPECT_EQ(run.results().changes, p + "outputchanges.txt");
    EXPECT_EQ(run.settings_file(), p + "run_settings.json");
    EXPECT_EQ(run.run_record(), p + "run.json");
    EXPECT_EQ(run.snapshots_dir(), p + "snapshots");
    EXPECT_EQ(run.snapshot("heights", 120, "txt"), p + "snapshots/heights_000120.txt");
    EXPECT_EQ(run.snapshot("landscape", 1234567, "png"), p + "snapshots/landscape_1234567.png");
    EXPECT_EQ(run.snapshot_stats(), p + "snapshots/stats.csv");
    EXPECT_EQ(run.checkpoints_dir(), p + "checkpoints");
    EXPECT_EQ(run.checkpoint(40), p + "checkpoints/checkpoint_000040.vdck");
    EXPECT_EQ(run.file("/abs/name"), "/abs/name");
    EXPECT_EQ(run.file("sub/name"), p + "sub/name");
}

INSTANTIATE_TEST_SUITE_P(Directories, RunPathsLayout,
                         ::testing::Values(layout_case{".", ""}, layout_case{"", ""}, layout_case{"runs/a", "runs/a/"},
                                           layout_case{"runs/a/", "runs/a/"}, layout_case{"/", "/"},
                                           layout_case{"/tmp/run", "/tmp/run/"}));

TEST(RunPaths, ReadTakesTheNamesTheListGivesNowAndRefusesAsTheListReaderDoes) {
    test_support::run_dir dir;
    EXPECT_THROW(run_paths::read(dir.path()), run_refused);
    dir.write("scenario_filenames.txt", "s.txt p.txt h.txt v.txt c.txt\n");
    const run_paths run = run_paths::read(dir.path());
    EXPECT_EQ(run.dir, dir.path());
    EXPECT_EQ(run.changes(), dir.path() + "/c.txt");
    EXPECT_EQ(run.results().vegetation, dir.path() + "/outputv.txt");
    dir.write("scenario_filenames.txt", "s.txt p.txt h.txt\n");
    try {
        run_paths::read(dir.path());
        FAIL() << "a list of three names was read";
    } catch (const run_refused& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("it names 3 of the 5 run files"), std::string::npos) << refusal.what();
    }
}

} // namespace
