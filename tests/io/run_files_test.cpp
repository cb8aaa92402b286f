// Loading and saving the run files in the test process: what lands in which
// field and cell, the exact result formats, free token layout and the 16-bit
// storage of heights and net changes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "io/run_files.h"
#include "support/run_dir.h"

namespace {

using test_support::run_dir;
using test_support::run_files;
using test_support::write_run;

// Loads the run in the directory and drops the names that load_run returns, for tests that do not
// save.
std::unique_ptr<model_record> load_in(const run_dir& dir) {
    auto record = std::make_unique<model_record>();
    load_run(*record, dir.path());
    return record;
}

// Loads and saves in `dir`; returns the record as loaded.
std::unique_ptr<model_record> load_and_save(const run_dir& dir) {
    auto record = std::make_unique<model_record>();
    const run_names names = load_run(*record, dir.path());
    // Saving takes the names that loading returned, as well as the directory whose list it reads
    // again.
    save_run(*record, names, dir.path());
    return record;
}

TEST(LoadRun, PutsEveryValueInItsField) {
    run_dir dir;
    run_files files;
    // Nearly all values differ, so a value that lands in the wrong field shows up. The last period
    // has a negative iteration count, which has to be stored as it is read.
    files.scenario = "1 -2 3  4 5 6  7 8 9  10 11 12  13 14 15  16 17 18  19 20 21  22 23 24"
                     "  25 26 27  28 29 30  31 32 33  0 0 -36  37 38";
    // The sides differ, 3 along x and 2 along y, so swapped axes cannot go unnoticed.
    files.parameters = "0.4 0.6 3 30 35 15 3 2 0.1";
    write_run(dir, files);
    const auto record = load_in(dir);
    for (int k = 0; k < 11; ++k) {
        // Period k holds 3k + 1, 3k + 2 and 3k + 3, so period 1 is 4 5 6. Period 0 departs from
        // this with dy = -2, which tests the sign, and period 11 is checked on its own below.
        EXPECT_EQ(record->periods[k].dx, k == 0 ? 1 : 3 * k + 1) << k;
        EXPECT_EQ(record->periods[k].dy, k == 0 ? -2 : 3 * k + 2) << k;
        EXPECT_EQ(record->periods[k].iterations, 3 * k + 3) << k;
    }
    EXPECT_EQ(record->periods[11].dx, 0);
    EXPECT_EQ(record->periods[11].dy, 0);
    EXPECT_EQ(record->periods[11].iterations, -36);
    EXPECT_EQ(record->total_iterations, 37);
    EXPECT_EQ(record->season_iterations, 38);
    const landscape& land = record->land;
    // The expected values are float literals because the fields hold the nearest float; comparing
    // with the double 0.4 would fail.
    EXPECT_EQ(land.p_bare, 0.4f);
    EXPECT_EQ(land.p_sand, 0.6f);
    EXPECT_EQ(land.veg_type, 3);
    EXPECT_EQ(land.repose_bare, 30.0f);
    EXPECT_EQ(land.repose_veg, 35.0f);
    EXPECT_EQ(land.shadow_angle, 15.0f);
    EXPECT_EQ(land.size_x, 3);
    EXPECT_EQ(land.size_y, 2);
    EXPECT_EQ(land.slab_height, 0.1f);
    // Rows run along x: token y * size_x + x + 1 is cell (x, y).
    const int heights[3][2] = {{1, 4}, {2, 5}, {3, 6}};
    // These fractions are exact in binary, so they can be compared for equality without rounding.
    const float vegetation[3][2] = {{0.25f, 0.0f}, {0.5f, 1.0f}, {0.125f, 0.75f}};
    const int changes[3][2] = {{0, 3}, {-1, 0}, {2, -4}};
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(land.cells[x][y].height, heights[x][y]) << x << ", " << y;
            EXPECT_EQ(land.cells[x][y].vegetation, vegetation[x][y]) << x << ", " << y;
            EXPECT_EQ(land.cells[x][y].net_change, changes[x][y]) << x << ", " << y;
        }
    }
}

TEST(SaveRun, WritesTheThreeGridsInTheirExactFormats) {
    run_dir dir;
    run_files files;
    // Chosen for the rounding to three decimals: 0.12345 drops to 0.123 and 0.9996 rises to 1.000.
    // 0.0625 is exact in binary, a true tie, and goes to the even digit as 0.062.
    files.vegetation = "0.25 0.12345 1\n0 0.0625 0.9996\n";
    // The second row holds both ends of the 16-bit range, which have to come back unchanged.
    files.changes = "0 -1 2\n-32768 32767 -4\n";
    write_run(dir, files);
    load_and_save(dir);
    // Two lines of three values, each value followed by a blank.
    EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
    EXPECT_EQ(dir.read("outputvegetation.txt"), "0.250 0.123 1.000 \n0.000 0.062 1.000 \n");
    EXPECT_EQ(dir.read("outputchanges.txt"), "0 -1 2 \n-32768 32767 -4 \n");
    // Only the results are added; the inputs are left as they were.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"changes.txt", "heights.txt", "outputchanges.txt",
                                                    "outputheights.txt", "outputvegetation.txt", "parameters.txt",
                                                    "scenario.txt", "scenario_filenames.txt", "vegetation.txt"}));
    // Compared byte for byte, so an input rewritten with rounded values would be noticed.
    EXPECT_EQ(dir.read("vegetation.txt"), files.vegetation);
}

TEST(SaveRun, ResultsLoadBackAsTheSameLandscape) {
    run_dir dir;
    run_files files;
    files.parameters = "0.4 0.6 1 30 35 15 4 3 0.1";
    files.heights = "0 -3 7 32767\n-32768 12 5 1\n2 2 2 9\n";
    // The exponent forms are read as plain numbers: 1e-2 is 0.01 and 5E-1 is 0.5.
    files.vegetation = "0.12345 0.6666667 1 0\n0.0005 0.9994 0.3 0.25\n1e-2 5E-1 0.7777 0.1\n";
    files.changes = "1 -1 0 4\n-5 6 -7 8\n0 0 100 -100\n";
    write_run(dir, files);
    const auto first = load_and_save(dir);
    // The list now names the three results as the input grids, so the second load reads what the
    // first run saved. The scenario and parameters stay the same.
    dir.write("scenario_filenames.txt",
              "scenario.txt parameters.txt outputheights.txt outputvegetation.txt outputchanges.txt\n");
    const auto again = load_in(dir);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const cell& a = first->land.cells[x][y];
            const cell& b = again->land.cells[x][y];
            EXPECT_EQ(b.height, a.height) << x << ", " << y;
            EXPECT_EQ(b.net_change, a.net_change) << x << ", " << y;
            char rounded[32];
            std::snprintf(rounded, sizeof rounded, "%.3f", static_cast<double>(a.vegetation));
            // Vegetation is saved with three decimals, so the reloaded value is compared with the
            // original after the same rounding. Heights and net changes are integers and have to
            // match exactly.
            EXPECT_EQ(b.vegetation, std::strtof(rounded, nullptr)) << x << ", " << y;
        }
    }
    // Fixed values beside the computed ones above, so that the test does not rest on its own
    // rounding alone.
    EXPECT_EQ(again->land.cells[0][0].vegetation, 0.123f);
    EXPECT_EQ(again->land.cells[1][0].vegetation, 0.667f);
    EXPECT_EQ(again->land.cells[0][1].vegetation, 0.001f); // the float nearest 0.0005 lies just above it
}

// The same run laid out in different ways loads to the same record and the
// same results.
struct layout_case {
    // Printed on failure to tell which layout differs. The other members are the whole texts of
    // the six input files.
    const char* name;
    const char* list;
    const char* scenario;
    const char* parameters;
    const char* heights;
    const char* vegetation;
    const char* changes;
};

// The first row is the reference, so a value changed there has to be changed in the rest too. The
// last row puts tokens such as "abc" and "1.5" behind the integers of a grid, so it loads only if
// reading stops at the last value needed.
const layout_case LAYOUTS[] = {
    {"rows", "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt\n",
     "1 0 5\n0 1 6\n-1 0 7\n0 -1 8\n2 2 9\n0 0 10\n1 1 11\n3 0 12\n0 3 13\n-2 1 14\n1 -2 15\n0 0 16\n20\n4\n",
     "0.4\n0.6\n2\n30\n35\n15\n3\n2\n0.1\n", "1 2 3\n4 5 6\n", "0.25 0.5 0.125\n0 1 0.75\n", "0 -1 2\n3 0 -4\n"},
    {"one per line", "scenario.txt\nparameters.txt\nheights.txt\nvegetation.txt\nchanges.txt\n",
     "1\n0\n5\n0\n1\n6\n-1\n0\n7\n0\n-1\n8\n2\n2\n9\n0\n0\n10\n1\n1\n11\n3\n0\n12\n0\n3\n13\n-2\n1\n14\n1\n-2\n15\n0\n0\n16\n20\n4\n",
     "0.4\n0.6\n2\n30\n35\n15\n3\n2\n0.1\n", "1\n2\n3\n4\n5\n6\n", "0.25\n0.5\n0.125\n0\n1\n0.75\n",
     "0\n-1\n2\n3\n0\n-4\n"},
    {"all on one line, no final line break", "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt",
     "1 0 5 0 1 6 -1 0 7 0 -1 8 2 2 9 0 0 10 1 1 11 3 0 12 0 3 13 -2 1 14 1 -2 15 0 0 16 20 4",
     "0.4 0.6 2 30 35 15 3 2 0.1", "1 2 3 4 5 6", "0.25 0.5 0.125 0 1 0.75", "0 -1 2 3 0 -4"},
    {"tabs, carriage returns, blank lines and other spellings",
     "\n\n  scenario.txt\t parameters.txt\r\nheights.txt\r\n\r\n\tvegetation.txt  changes.txt\r\n",
     "\t+1 0 05\r\n0 +1 6 -1 0 7 0 -1 8\n\n 2 2 9 0 0 10 1 1 11 3 0 12 0 3 13 -2 1 14 1 -2 15 -0 0 16 20\n\n4",
     "4e-1 .6 +2 3e1 35.0 15\r\n3 2 1.0E-1\r\n", "\v1\f2 3\r\n4   5\t6", "2.5e-1 0.50 0.125\n0.0 1. 7.5e-1",
     "+0 -1\n2\n3 -0 -4"},
    {"extra tokens after the last needed one",
     "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt extra_name.txt and more\n",
     "1 0 5 0 1 6 -1 0 7 0 -1 8 2 2 9 0 0 10 1 1 11 3 0 12 0 3 13 -2 1 14 1 -2 15 0 0 16 20 4 99 junk\n",
     "0.4 0.6 2 30 35 15 3 2 0.1 7 notes: three by two\n", "1 2 3\n4 5 6\n7 8 9 abc\n",
     "0.25 0.5 0.125\n0 1 0.75\n0.9 x\n", "0 -1 2\n3 0 -4\n1.5 ?\n"},
};

TEST(LoadRun, TokenLayoutIsFree) {
    std::unique_ptr<model_record> reference;
    std::string reference_results;
    for (const layout_case& layout : LAYOUTS) {
        // A fresh directory for each layout keeps the results of one from being taken for those of
        // the next.
        run_dir dir;
        dir.write("scenario_filenames.txt", layout.list);
        dir.write("scenario.txt", layout.scenario);
        dir.write("parameters.txt", layout.parameters);
        dir.write("heights.txt", layout.heights);
        dir.write("vegetation.txt", layout.vegetation);
        dir.write("changes.txt", layout.changes);
        auto record = load_and_save(dir);
        // The three results are joined into one string, so a single comparison covers their exact
        // text.
        const std::string results =
            dir.read("outputheights.txt") + dir.read("outputvegetation.txt") + dir.read("outputchanges.txt");
        if (!reference) {
            // The record is moved away here and is null afterwards, so the first layout has to
            // skip the comparisons below.
            reference = std::move(record);
            reference_results = results;
            // Pins the reference itself; without it all layouts could agree on the same wrong
            // result.
            EXPECT_EQ(results, "1 2 3 \n4 5 6 \n0.250 0.500 0.125 \n0.000 1.000 0.750 \n0 -1 2 \n3 0 -4 \n");
            continue;
        }
        const model_record& a = *reference;
        const model_record& b = *record;
        for (int k = 0; k < PERIOD_COUNT; ++k) {
            EXPECT_EQ(b.periods[k].dx, a.periods[k].dx) << layout.name << ", period " << k;
            EXPECT_EQ(b.periods[k].dy, a.periods[k].dy) << layout.name << ", period " << k;
            EXPECT_EQ(b.periods[k].iterations, a.periods[k].iterations) << layout.name << ", period " << k;
        }
        EXPECT_EQ(b.total_iterations, a.total_iterations) << layout.name;
        EXPECT_EQ(b.season_iterations, a.season_iterations) << layout.name;
        EXPECT_EQ(b.land.p_bare, a.land.p_bare) << layout.name;
        EXPECT_EQ(b.land.p_sand, a.land.p_sand) << layout.name;
        EXPECT_EQ(b.land.veg_type, a.land.veg_type) << layout.name;
        EXPECT_EQ(b.land.repose_bare, a.land.repose_bare) << layout.name;
        EXPECT_EQ(b.land.repose_veg, a.land.repose_veg) << layout.name;
        EXPECT_EQ(b.land.shadow_angle, a.land.shadow_angle) << layout.name;
        EXPECT_EQ(b.land.size_x, a.land.size_x) << layout.name;
        EXPECT_EQ(b.land.size_y, a.land.size_y) << layout.name;
        EXPECT_EQ(b.land.slab_height, a.land.slab_height) << layout.name;
        for (int x = 0; x < 3; ++x) {
            for (int y = 0; y < 2; ++y) {
                EXPECT_EQ(b.land.cells[x][y].height, a.land.cells[x][y].height) << layout.name;
                EXPECT_EQ(b.land.cells[x][y].vegetation, a.land.cells[x][y].vegetation) << layout.name;
                EXPECT_EQ(b.land.cells[x][y].net_change, a.land.cells[x][y].net_change) << layout.name;
            }
        }
        EXPECT_EQ(results, reference_results) << layout.name;
    }
}

// Heights and net changes keep the low 16 bits of the integer read.
struct low_bits_case {
    // Kept as text because it goes into the grid files exactly as written.
    const char* token;
    // The low 16 bits read as a signed number, from -32768 to 32767.
    int stored;
};

// A token outside the range wraps by multiples of 65536: 32768 - 65536 is -32768, -32769 + 65536
// is 32767 and 100000 - 2 * 65536 is -31072. The two largest magnitudes are the ends of a 32-bit
// int; their low halves are all ones, stored as -1, and all zeros.
const low_bits_case LOW_BITS[] = {
    {"32767", 32767},       {"32768", -32768},   {"65535", -1},      {"65536", 0},
    {"-32768", -32768},     {"-32769", 32767},   {"100000", -31072}, {"-65537", -1},
    {"2147483647", -1},     {"-2147483648", 0},  {"0", 0},           {"-1", -1},
};

TEST(LoadRun, HeightsAndNetChangesKeepTheLow16BitsAndSaveAsStored) {
    run_dir dir;
    run_files files;
    const int count = static_cast<int>(std::size(LOW_BITS));
    // The grid is one row with a cell for each case, so case x lands in cells[x][0]. The size
    // follows the table, and new cases need no other change.
    files.parameters = "0.4 0.6 1 30 35 15 " + std::to_string(count) + " 1 0.1";
    // The default grids have to go first, since the loop below appends to these strings.
    files.heights.clear();
    files.changes.clear();
    files.vegetation.clear();
    std::string expected;
    for (const low_bits_case& c : LOW_BITS) {
        files.heights += std::string(c.token) + " ";
        files.changes += std::string(c.token) + "\n";
        // The vegetation is not under test, but its file still needs a value for each cell.
        files.vegetation += "0 ";
        // Built in the saved format, a blank after each value and one line break at the end of the
        // row.
        expected += std::to_string(c.stored) + " ";
    }
    expected += "\n";
    write_run(dir, files);
    const auto record = load_and_save(dir);
    for (int x = 0; x < count; ++x) {
        EXPECT_EQ(record->land.cells[x][0].height, LOW_BITS[x].stored) << LOW_BITS[x].token;
        EXPECT_EQ(record->land.cells[x][0].net_change, LOW_BITS[x].stored) << LOW_BITS[x].token;
    }
    // The files show the wrapped values and not the tokens that were read: 65535 comes out as -1.
    EXPECT_EQ(dir.read("outputheights.txt"), expected);
    EXPECT_EQ(dir.read("outputchanges.txt"), expected);
}

TEST(LoadRun, NamesWithADirectoryPartResolveFromTheWorkingDirectory) {
    run_dir dir;
    run_files files;
    // The inputs are spread over two directories, one of them with a leading "./". The expected
    // results depend on the three grid names alone.
    files.scenario_name = "setup/scenario.txt";
    files.parameter_name = "./setup/parameters.txt";
    files.height_name = "grids/heights.txt";
    files.vegetation_name = "grids/vegetation.txt";
    files.change_name = "grids/changes.txt";
    write_run(dir, files);
    // The prefix goes in front of the whole name: the results go to "outputgrids/".
    dir.make_dir("outputgrids");
    load_and_save(dir);
    EXPECT_EQ(dir.read("outputgrids/heights.txt"), "1 2 3 \n4 5 6 \n");
    EXPECT_EQ(dir.read("outputgrids/changes.txt"), "0 -1 2 \n3 0 -4 \n");
    // Just the three grids are written there; the scenario and the parameters have no result file.
    EXPECT_EQ(dir.list("outputgrids"), (std::vector<std::string>{"changes.txt", "heights.txt", "vegetation.txt"}));
}

TEST(SaveRun, ResultNamesFollowTheListAsItStandsAtSaving) {
    run_dir dir;
    write_run(dir, {});
    auto record = std::make_unique<model_record>();
    // These names are those of the first list, which is replaced before saving.
    const run_names loaded = load_run(*record, dir.path());
    // The scenario and parameter files are not needed any more.
    dir.remove("scenario.txt");
    dir.remove("parameters.txt");
    // The first two names match no file, so saving has to work without opening them. The three
    // grid names differ from the loaded ones, which shows which list the results follow.
    dir.write("scenario_filenames.txt", "gone.txt gone_too.txt h2.txt v2.txt c2.txt\n");
    save_run(*record, loaded, dir.path());
    EXPECT_EQ(dir.read("outputh2.txt"), "1 2 3 \n4 5 6 \n");
    EXPECT_EQ(dir.read("outputv2.txt"), "0.250 0.500 0.125 \n0.000 1.000 0.750 \n");
    EXPECT_EQ(dir.read("outputc2.txt"), "0 -1 2 \n3 0 -4 \n");
    // The name known from loading must not be used: a result under it would mean that the old list
    // had been followed.
    EXPECT_FALSE(dir.exists("outputheights.txt"));
}

} // namespace
