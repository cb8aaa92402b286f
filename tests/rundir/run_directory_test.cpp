// The run directory as the tools see it: hops and sizes read by the option
// rules' reader with the tools' own refusals, numbered snapshot and
// checkpoint names, and what the snapshots/ and checkpoints/ folders hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rundir/run_directory.h"
#include "support/run_dir.h"

namespace {

// An accepted text gives an empty string, which matches none of the expected messages, so a
// missing refusal shows up as a plain mismatch. Only tool_error is caught; another exception fails
// the test. The first parameter is a function pointer, so the lambdas passed in must not capture.
std::string refusal_of(void (*call)(const std::string&), const std::string& text) {
    try {
        call(text);
    } catch (const tools::tool_error& refusal) {
        return refusal.what();
    }
    return "";
}

struct wind_case {
    const char* text;
    int dx;
    int dy;
};

// White space and a sign may come before each number. The limit of 100000 belongs to the range on
// both sides.
TEST(ParseWind, ReadsTwoWholeNumbersOfCellsPerHop) {
    for (const wind_case& c : {wind_case{"1,0", 1, 0}, wind_case{"-2,3", -2, 3}, wind_case{"+1,-1", 1, -1},
                               wind_case{" 1, 0", 1, 0}, wind_case{"\t0,\n5", 0, 5},
                               wind_case{"100000,-100000", 100000, -100000}}) {
        const wind_period hop = tools::parse_wind(c.text);
        EXPECT_EQ(hop.dx, c.dx) << c.text;
        EXPECT_EQ(hop.dy, c.dy) << c.text;
    }
}

TEST(ParseWind, RefusesAnythingButDxDyAndTheCalm) {
    const auto parse = [](const std::string& text) { tools::parse_wind(text); };
    // White space after a number is refused, although it is accepted before one. A number past the
    // limit, such as 100001, gets the same message as a malformed text, not one of its own.
    for (const char* text : {"", "1", "1;0", "1,", ",1", "1,0,0", "1 ,0", "1,0 ", "x,1", "1.5,0", "0x1,0",
                             "100001,0", "0,-100001", "99999999999999999999,1"}) {
        EXPECT_EQ(refusal_of(parse, text), std::string("the wind \"") + text +
                                               "\" is not DX,DY (two whole numbers of cells per hop, e.g. 1,0)");
    }
    EXPECT_EQ(refusal_of(parse, "0,0"), "the wind 0,0 is a calm: it has no direction");
    // The calm is recognised from the numbers read, not from the text, so "-0, +0" is reported as
    // 0,0.
    EXPECT_EQ(refusal_of(parse, "-0, +0"), "the wind 0,0 is a calm: it has no direction");
}

TEST(ParseSize, ReadsOneSideOrBoth) {
    const struct {
        const char* text;
        int x;
        int y;
    } cases[] = {{"100", 100, 100}, {"200x100", 200, 100}, {" 5x 3", 5, 3}, {"+7", 7, 7}, {"1x8192", 1, 8192}};
    for (const auto& c : cases) {
        // Both sides start at 0, which no case expects, so a side that parse_size failed to set
        // would show.
        int x = 0;
        int y = 0;
        tools::parse_size(c.text, x, y);
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
    }
}

TEST(ParseSize, RefusesWhatIsNoSizeApartFromASizeOffTheGrid) {
    const auto parse = [](const std::string& text) {
        int x = 0;
        int y = 0;
        tools::parse_size(text, x, y);
    };
    // These are not sizes at all: only a lower-case x with no space before it separates the sides,
    // and a number too large for 64 bits counts as unreadable.
    for (const char* text : {"", "ten", "5x", "x5", "5x3x2", "5 x3", "5X3", "2.5", "99999999999999999999"}) {
        EXPECT_EQ(refusal_of(parse, text),
                  std::string("the size \"") + text + "\" is not N or NXxNY (cells, e.g. 100 or 200x100)");
    }
    // These read well as numbers but fall outside 1 to 8192, hence the other message, with the
    // text unquoted. 9223372036854775807 is the largest signed 64-bit value and still lands here,
    // while the twenty nines above do not.
    for (const char* text : {"0", "-5x3", "8193", "5x8193", "9223372036854775807"}) {
        EXPECT_EQ(refusal_of(parse, text),
                  std::string("the size ") + text + " lies off the grid: each side must be 1 to 8192 cells");
    }
}

TEST(NumberedFile, GivesTheIterationOfKindNnnnnnExtensionAndMinusOneOtherwise) {
    const struct {
        const char* name;
        long iteration;
    } cases[] = {{"heights_000120.txt", 120},  {"heights_0.txt", 0},          {"heights_2147483647.txt", 2147483647},
                 {"heights_2147483648.txt", -1}, {"heights_99999999999999999999.txt", -1},
                 {"heights_.txt", -1},          {"heights_+12.txt", -1},       {"heights_ 12.txt", -1},
                 {"heights_-1.txt", -1},        {"heights_000120.png", -1},   {"vegetation_000120.txt", -1},
                 {"heights000120.txt", -1},     {"heights_000120.txt.tmp", -1}};
    // The digits may be of any count, but with no sign or space, and the extension must end the
    // name. The largest iteration is 2147483647; one more already gives -1, as does a different
    // kind of file.
    for (const auto& c : cases) EXPECT_EQ(tools::numbered_file(c.name, "heights", "txt"), c.iteration) << c.name;
}

TEST(FindSnapshots, ListsTheTextSnapshotsWithTheirVegetationInOrderOfIteration) {
    test_support::run_dir dir;
    EXPECT_TRUE(tools::find_snapshots(dir.path()).empty()); // no snapshots/ folder
    for (const char* name : {"heights_000010.txt", "vegetation_000010.txt", "heights_000005.txt",
                             "vegetation_000005.txt", "heights_000007.txt", "heights_x.txt", "vegetation_x.txt",
                             "stats.csv"}) {
        // Iteration 10 is written before 5, so the ascending order expected below cannot come from
        // the order of writing.
        dir.write(std::string("snapshots/") + name, "0\n");
    }
    // The trailing slash must not be doubled in the paths expected below.
    const std::vector<tools::grid_set> sets = tools::find_snapshots(run_paths(dir.path() + "/"));
    ASSERT_EQ(sets.size(), 2u); // 7 has no vegetation
    EXPECT_EQ(sets[0].iteration, 5);
    EXPECT_EQ(sets[0].label, "snapshot");
    EXPECT_EQ(sets[0].heights, dir.path() + "/snapshots/heights_000005.txt");
    EXPECT_EQ(sets[0].vegetation, dir.path() + "/snapshots/vegetation_000005.txt");
    // No changes file was written, yet its path is filled in: it is built from the iteration, so a
    // caller cannot take it as proof that the file exists.
    EXPECT_EQ(sets[0].changes, dir.path() + "/snapshots/changes_000005.txt");
    EXPECT_EQ(sets[1].iteration, 10);
    EXPECT_EQ(tools::snapshot_dir(dir.path()), dir.path() + "/snapshots");
}

TEST(FindCheckpoints, ListsTheCheckpointsNewestFirst) {
    test_support::run_dir dir;
    EXPECT_TRUE(tools::find_checkpoints(dir.path()).empty());
    for (const char* name : {"checkpoint_000020.vdck", "checkpoint_000100.vdck", "checkpoint_000060.vdck",
                             "checkpoint_000040.vdck.a1B2c3", "checkpoint_x.vdck"}) {
        // The files are empty and are listed all the same, so the listing goes by name alone;
        // whether a checkpoint can be read shows only when it is opened.
        dir.write(std::string("checkpoints/") + name, "");
    }
    const std::vector<tools::checkpoint_file> found = tools::find_checkpoints(dir.path());
    // The name with a suffix after .vdck, the form a temporary takes, and the one without a number
    // are left out.
    ASSERT_EQ(found.size(), 3u);
    // Newest means the highest iteration, not the latest written: 100 was written before 60. The
    // order is the reverse of that of find_snapshots.
    EXPECT_EQ(found[0].iteration, 100);
    EXPECT_EQ(found[0].path, dir.path() + "/checkpoints/checkpoint_000100.vdck");
    EXPECT_EQ(found[1].iteration, 60);
    EXPECT_EQ(found[2].iteration, 20);
    EXPECT_EQ(tools::checkpoint_dir(dir.path()), dir.path() + "/checkpoints");
    EXPECT_EQ(tools::checkpoint_name(7), "checkpoint_000007.vdck");
}

} // namespace
