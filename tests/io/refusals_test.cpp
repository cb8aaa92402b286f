// Runs the program cannot go on with: each is refused at loading with a
// message that names the file and the value, exit status 1, and no result
// file is created.
#include <gtest/gtest.h>

#include <functional>

#include "support/run_dir.h"

namespace {

using test_support::run_dir;
using test_support::run_files;
using test_support::run_vegdune;
using test_support::write_run;

// The whole output is compared, so the blank lines and trailing blanks here count.
const std::string LOAD_STAGE = "\n\n\nstart loading  .....  ";
// Eleven periods of three values: dx, dy and a duration of 1. A full scenario has twelve periods
// and then total_iterations and season_iterations, 38 values, so total_iterations is token 37. The
// trailing blank lets a case append its own ending.
const std::string CALM_PERIODS = "0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 ";

// One faulty run: either change edits a good set of files or list replaces the list of names, and
// message is what must follow LOAD_STAGE, to the last character.
struct refusal_case {
    const char* name;
    // A nullptr in the table makes an empty function, which the test checks for before calling;
    // such a case keeps the good files and puts the fault in the list.
    std::function<void(run_files&)> change;
    std::string message; // printed right after the loading message
    const char* list = nullptr; // replaces the run-file list when given
};

// The sizes are strings so that a case can pass text that is no whole number, such as 3.5. They
// land as tokens 7 and 8 of nine, the places the messages name.
std::string params(const std::string& size_x, const std::string& size_y) {
    return "0.4 0.6 1 30 35 15 " + size_x + " " + size_y + " 0.1\n";
}

// This and WHOLE must stay above REFUSALS: objects at namespace scope are initialized in the order
// they stand in the file, and the table builds its messages from them.
const std::string SIZE_RULE = ", it must lie from 1 to 8192\n";
const std::string WHOLE = "not a whole number from -2147483648 to 2147483647\n";

// Grids here are 3 cells wide and 2 high, written row by row, so cell (x, y) is token 3y + x + 1:
// cell (1, 1) is token 5 and cell (2, 1) is token 6. A case that changes the layout of a grid must
// change both numbers in its message.
const refusal_case REFUSALS[] = {
    // Sizes that do not fit the grid, or leave no grid at all.
    {"size_x 0", [](run_files& f) { f.parameters = params("0", "2"); },
     "\nBad value in file: parameters.txt: size_x is 0" + SIZE_RULE},
    {"size_x 8193", [](run_files& f) { f.parameters = params("8193", "2"); },
     "\nBad value in file: parameters.txt: size_x is 8193" + SIZE_RULE},
    {"size_y -1", [](run_files& f) { f.parameters = params("3", "-1"); },
     "\nBad value in file: parameters.txt: size_y is -1" + SIZE_RULE},
    {"size_y 100000", [](run_files& f) { f.parameters = params("3", "100000"); },
     "\nBad value in file: parameters.txt: size_y is 100000" + SIZE_RULE},
    {"size_x 3.5", [](run_files& f) { f.parameters = params("3.5", "2"); },
     "\nUnreadable value in file: parameters.txt: size_x (token 7) is \"3.5\", " + WHOLE},
    // A list with fewer than five names.
    {"list of four names", nullptr,
     "\nFile ends too early: scenario_filenames.txt: it names 4 of the 5 run files; the net-change grid is "
     "missing\n",
     "scenario.txt parameters.txt heights.txt vegetation.txt\n"},
    {"empty list", nullptr,
     "\nFile ends too early: scenario_filenames.txt: it names 0 of the 5 run files; the scenario file is "
     "missing\n",
     " \n"},
    // Files that end early.
    {"scenario of 37 values", [](run_files& f) { f.scenario = CALM_PERIODS + "0 0 1 0"; },
     "\nFile ends too early: scenario.txt: no value for season_iterations (token 38)\n"},
    {"empty scenario", [](run_files& f) { f.scenario = ""; },
     "\nFile ends too early: scenario.txt: no value for dx of period 1 (token 1)\n"},
    {"parameters of 8 values", [](run_files& f) { f.parameters = "0.4 0.6 1 30 35 15 3 2\n"; },
     "\nFile ends too early: parameters.txt: no value for slab_height (token 9)\n"},
    {"height grid of 5 values", [](run_files& f) { f.heights = "1 2 3\n4 5\n"; },
     "\nFile ends too early: heights.txt: no value for cell (2, 1) (token 6)\n"},
    {"vegetation grid of 2 values", [](run_files& f) { f.vegetation = "0.25 0.5\n"; },
     "\nFile ends too early: vegetation.txt: no value for cell (2, 0) (token 3)\n"},
    {"empty change grid", [](run_files& f) { f.changes = ""; },
     "\nFile ends too early: changes.txt: no value for cell (0, 0) (token 1)\n"},
    // Tokens the conversion cannot read.
    {"scenario with a word", [](run_files& f) { f.scenario = "0 0 1 0 east 1 " + CALM_PERIODS + "0 100"; },
     "\nUnreadable value in file: scenario.txt: dy of period 2 (token 5) is \"east\", " + WHOLE},
    {"scenario with a decimal", [](run_files& f) { f.scenario = CALM_PERIODS + "0 0 1 2.5 100"; },
     "\nUnreadable value in file: scenario.txt: total_iterations (token 37) is \"2.5\", " + WHOLE},
    {"parameter with a word", [](run_files& f) { f.parameters = "0.4 abc 1 30 35 15 3 2 0.1"; },
     "\nUnreadable value in file: parameters.txt: p_sand (token 2) is \"abc\", not a number\n"},
    {"parameter with a decimal comma", [](run_files& f) { f.parameters = "0.4 0.6 1 30 35 15 3 2 0,1"; },
     "\nUnreadable value in file: parameters.txt: slab_height (token 9) is \"0,1\", not a number\n"},
    {"height with a decimal part", [](run_files& f) { f.heights = "1.5 2 3\n4 5 6\n"; },
     "\nUnreadable value in file: heights.txt: cell (0, 0) (token 1) is \"1.5\", " + WHOLE},
    {"height word", [](run_files& f) { f.heights = "1 2 3\n4 abc 6\n"; },
     "\nUnreadable value in file: heights.txt: cell (1, 1) (token 5) is \"abc\", " + WHOLE},
    {"height past 32 bits", [](run_files& f) { f.heights = "1 2 3\n4 5 2147483648\n"; },
     "\nUnreadable value in file: heights.txt: cell (2, 1) (token 6) is \"2147483648\", " + WHOLE},
    {"net change with a decimal part", [](run_files& f) { f.changes = "0 -1 2\n3 -0.5 -4\n"; },
     "\nUnreadable value in file: changes.txt: cell (1, 1) (token 5) is \"-0.5\", " + WHOLE},
    {"vegetation word", [](run_files& f) { f.vegetation = "0.25 0.5 abc\n0 1 0.75\n"; },
     "\nUnreadable value in file: vegetation.txt: cell (2, 0) (token 3) is \"abc\", not a number\n"},
    {"vegetation with a trailing letter", [](run_files& f) { f.vegetation = "0.25 0.5 0.125\n0 1x 0.75\n"; },
     "\nUnreadable value in file: vegetation.txt: cell (1, 1) (token 5) is \"1x\", not a number\n"},
    // Faults in more than one grid: the one named is the first met reading the
    // grids side by side, cell after cell, heights before vegetation before
    // net changes at one cell.
    {"vegetation fault at an earlier cell than a height fault",
     [](run_files& f) {
         // The heights fail at token 5 and the vegetation at token 3, so a loader that read the
         // whole height grid first would name the wrong file.
         f.heights = "1 2 3\n4 abc 6\n";
         f.vegetation = "0.25 0.5 abc\n0 1 0.75\n";
     },
     "\nUnreadable value in file: vegetation.txt: cell (2, 0) (token 3) is \"abc\", not a number\n"},
    {"height and net change faults at one cell",
     [](run_files& f) {
         // Both grids fail at token 4, so only the order within one cell decides, and heights come
         // first.
         f.heights = "1 2 3\nxyz 5 6\n";
         f.changes = "0 0 0\n0.5 0 0\n";
     },
     "\nUnreadable value in file: heights.txt: cell (0, 1) (token 4) is \"xyz\", " + WHOLE},
    {"vegetation and net change faults at the first cell",
     [](run_files& f) {
         // An unreadable token and an empty file meet at the first cell; the vegetation is still
         // named, as running out of values gets no precedence over a bad one.
         f.vegetation = "v 0.5 0\n0 1 0.75\n";
         f.changes = "";
     },
     "\nUnreadable value in file: vegetation.txt: cell (0, 0) (token 1) is \"v\", not a number\n"},
    {"net change grid ends before a height fault",
     [](run_files& f) {
         // The change grid runs out at token 3, before the bad height at token 6 is reached.
         f.heights = "1 2 3\n4 5 x\n";
         f.changes = "0 0\n";
     },
     "\nFile ends too early: changes.txt: no value for cell (2, 0) (token 3)\n"},
    {"all three grids faulty, heights first",
     [](run_files& f) {
         // The faults lie at tokens 2, 3 and 5, in the order heights, vegetation, net changes, so
         // the heights are named.
         f.heights = "1 2.5 3\n4 5 6\n";
         f.vegetation = "0 0.5 w\n0 1 0.75\n";
         f.changes = "0 0 0\n0\n";
     },
     "\nUnreadable value in file: heights.txt: cell (1, 0) (token 2) is \"2.5\", " + WHOLE},
    {"long unreadable token is cut short", [](run_files& f) { f.heights = std::string(60, '7') + "x 2 3 4 5 6"; },
     "\nUnreadable value in file: heights.txt: cell (0, 0) (token 1) is \"" + std::string(40, '7') + "...\", " +
         WHOLE},
    // Missing files, named as the list gives them.
    {"missing scenario file", nullptr, "\nCan't find file: sub/../scenario.txt\n",
     "sub/../scenario.txt parameters.txt heights.txt vegetation.txt changes.txt"},
    {"missing parameter file", nullptr, "\nCan't find file: Parameters.txt\n",
     "scenario.txt Parameters.txt heights.txt vegetation.txt changes.txt"},
    // Values under which the run could never end.
    {"repose below one slab", [](run_files& f) { f.parameters = "0.4 0.6 1 2 35 15 3 2 0.1"; },
     "\nBad value in file: parameters.txt: repose_bare is 2 degrees, a slope of 0.0349207, which with "
     "slab_height 0.1 lets an avalanche roll on for ever; the slope of the angle of repose must be at least "
     "slab_height (and slab_height not negative)\n"},
    {"scenario that never advances",
     [](run_files& f) { f.scenario = "1 0 0 0 1 0 0 0 -1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 5 10"; },
     "\nBad value in file: scenario.txt: total_iterations is 5, but every one of the 12 periods lasts 0 "
     "iterations or less, so the run could never end\n"},
};

TEST(Refusal, EachBadRunIsRefusedByNameWithStatusOneAndNothingWritten) {
    for (const refusal_case& c : REFUSALS) {
        // A new directory for each case, so no file from an earlier case can satisfy or disturb
        // this one.
        run_dir dir;
        run_files files;
        if (c.change) c.change(files);
        write_run(dir, files);
        // Written after write_run, so that the replacement is the list the program finds.
        if (c.list) dir.write("scenario_filenames.txt", c.list);
        // Taken after all the inputs are in place and just before the run, so that a file the
        // program creates shows up as a difference.
        const auto before = dir.list();
        const auto result = run_vegdune(dir);
        // EXPECT and the case name let every row be checked and told apart even when an earlier
        // one fails.
        EXPECT_EQ(result.output, LOAD_STAGE + c.message) << c.name;
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(dir.list(), before) << c.name;
    }
}

TEST(Refusal, SizesAtTheLimitsAreAccepted) {
    // Both limits, 1 and 8192, appear in each direction, which also shows that the width and the
    // height are not mixed up. Naming the pair type once is enough for the bare braces that follow
    // it.
    for (const auto& [size_x, size_y] : {std::pair{1, 1}, {701, 1}, {1, 701}, {8192, 1}, {1, 8192}}) {
        run_dir dir;
        run_files files;
        files.parameters = params(std::to_string(size_x), std::to_string(size_y));
        std::string grid;
        // The grid is one long line whatever its shape, so the rows can come only from the sizes
        // in the parameter file.
        for (int i = 0; i < size_x * size_y; ++i) grid += "1 ";
        // The value 1 is readable in all three grids, as a whole number for heights and net
        // changes and as a number for vegetation, so one text serves for them all.
        files.heights = files.vegetation = files.changes = grid;
        write_run(dir, files);
        const auto result = run_vegdune(dir);
        EXPECT_EQ(result.output, test_support::good_transcript()) << size_x << " x " << size_y;
        EXPECT_EQ(result.status, 0) << size_x << " x " << size_y;
        // A row ends with a blank after its last cell and then a newline; with a width of 1 it is
        // "1 " and a line break. The lambda is called at once so that row can be const.
        const std::string row = [&] {
            std::string r;
            for (int x = 0; x < size_x; ++x) r += "1 ";
            return r + "\n";
        }();
        std::string expected;
        for (int y = 0; y < size_y; ++y) expected += row;
        // The heights must come out as they went in, now split into rows: 8192 short lines for the
        // 1 x 8192 grid, a single long one for 8192 x 1.
        EXPECT_EQ(dir.read("outputheights.txt"), expected) << size_x << " x " << size_y;
    }
}

TEST(Refusal, MissingGridsAreNamedInTheOrderTheyAreOpened) {
    // Each grid file in turn is missing; the ones before it exist.
    const char* const grids[] = {"heights.txt", "vegetation.txt", "changes.txt"};
    for (const char* missing : grids) {
        run_dir dir;
        // The empty braces stand for the default run, which is complete; the one file is removed
        // only after everything has been written.
        write_run(dir, {});
        dir.remove(missing);
        const auto result = run_vegdune(dir);
        // The message must name the removed file and nothing more, which shows that the grids
        // before it were opened without complaint.
        EXPECT_EQ(result.output, LOAD_STAGE + "\nCan't find file: " + missing + "\n") << missing;
        EXPECT_EQ(result.status, 1) << missing;
        // Loading fails here on an absent file and not on a bad value, and this path too must stop
        // before the height output is created.
        EXPECT_FALSE(dir.exists("outputheights.txt")) << missing;
    }
}

} // namespace
