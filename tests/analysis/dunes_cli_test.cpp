// vegdune-dunes on real run directories: the tables, their keys, tracks between snapshots, refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

// Hands the tool's main function its program name and arguments; the cases below judge the status,
// output and error text that come back.
outcome dunes(const std::vector<std::string>& args) { return call(tools::dunes_main, "vegdune-dunes", args); }

// The newline at the end of a file adds no empty line, so a table has its header at index 0 and
// one more line than it has rows.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An empty field between commas is kept, but one after the last comma is lost: "a,b," gives two
// fields. A test that reads a column which may end the line blank has to put it back.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

// Sixty iterations with a snapshot every 30 leave snapshots 30 and 60, so the last snapshot and
// the results stand at the same iteration. The tool is then called twice on the same output
// folder, to see what the second call clears away.
TEST(DunesTool, TabulatesEverySetOfARunAndTracksItsSnapshots) {
    scratch s;
    const std::string dir = s / "barchans";
    ASSERT_EQ(init({dir, "--preset", "barchan", "--size", "80", "--iterations", "60"}).status, 0);
    ASSERT_EQ(run({dir, "--seed", "3", "--every", "30", "--progress", "none"}).status, 0);
    const outcome done = dunes({dir + ":all", "-o", s / "out", "--overlays"});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("wrote"), std::string::npos);
    const std::vector<std::string> field = lines_of(read_file(s / "out/field.csv"));
    ASSERT_EQ(field.size(), 1u + 4u); // input, snapshots 30 and 60, results
    // rfind from position 0 that returns 0 means that the line starts with this text; the columns
    // after it are looked for by name below.
    EXPECT_EQ(field[0].rfind("run,run_id,seed,set,iteration,dunes,density,spacing_along,spacing_across,crest_length,defects", 0), 0u);
    EXPECT_NE(field[0].find("fraction_barchan"), std::string::npos);
    EXPECT_NE(field[0].find("sandless_fraction"), std::string::npos);
    const std::vector<std::string> input_row = fields_of(field[1]);
    EXPECT_EQ(input_row[2], "3");     // the seed of the run record
    EXPECT_EQ(input_row[1].size(), 32u); // its run id
    EXPECT_EQ(input_row[3], "input");
    EXPECT_EQ(fields_of(field[4])[4], "60"); // the results of a completed run stand at its length
    EXPECT_EQ(lines_of(read_file(s / "out/dunes.csv"))[0].rfind(
                  "run,run_id,seed,set,iteration,dune,x,y,area,volume,max_height,length,width,orientation", 0),
              0u);
    const std::vector<std::string> tracks = lines_of(read_file(s / "out/tracks.csv"));
    ASSERT_GT(tracks.size(), 1u);
    EXPECT_EQ(tracks[0], "run,run_id,seed,dune,iteration_from,iteration_to,next_dune,dx,dy,celerity,overlap,event,field_dx,field_dy");
    // Field 4 of tracks.csv is iteration_from, so a track between snapshot 60 and the results
    // would show a 60 here.
    for (std::size_t k = 1; k < tracks.size(); ++k) {
        EXPECT_NE(fields_of(tracks[k])[4], "60") << "no track from the last snapshot to the same landscape, the results";
    }
    // One line for each of the 80 rows of the grid.
    EXPECT_EQ(lines_of(read_file(s / "out/erosion.txt")).size(), 80u);
    EXPECT_TRUE(std::filesystem::exists(s / "out/overlays/1_snapshot_30.png"));
    // Again without --overlays: the pictures of the first call go, a file of the user's stays.
    { std::ofstream(s / "out/overlays/mine.png") << "mine"; }
    const outcome again = dunes({dir + ":all", "-o", s / "out"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("removed 5 earlier pictures not made again"), std::string::npos) << again.out;
    EXPECT_FALSE(std::filesystem::exists(s / "out/overlays/1_snapshot_30.png"));
    EXPECT_FALSE(std::filesystem::exists(s / "out/erosion_deposition.png"));
    // What is removed is limited to pictures the tool made itself, although this file lies in the
    // same folder and has the same extension.
    EXPECT_TRUE(std::filesystem::exists(s / "out/overlays/mine.png"));
}

// A bare DIR is the run's latest state, as in every tool: its results once saved, else its last
// snapshot, else its input; one row of field.csv, and no tracks.
TEST(DunesTool, ABareDirectoryIsTheRunsLatestState) {
    // Two runs are made alike but only one is run, which gives a directory with nothing but its
    // input and one with snapshots 10 and 20 and results.
    scratch s;
    const std::string fresh = s / "fresh";
    const std::string ran = s / "ran";
    ASSERT_EQ(init({fresh, "--preset", "barchan", "--size", "40", "--iterations", "20"}).status, 0);
    ASSERT_EQ(init({ran, "--preset", "barchan", "--size", "40", "--iterations", "20"}).status, 0);
    ASSERT_EQ(run({ran, "--seed", "3", "--every", "10", "--progress", "none"}).status, 0);
    // The order matters: the last case deletes part of the results of the directory that the cases
    // before it share, so a case that needs them has to come earlier.
    const struct {
        std::string source;
        bool drop_results; // the results taken away first
        const char* set;
        const char* iteration;
    } cases[] = {
        {fresh, false, "input", "0"},
        {ran, false, "output", "20"},
        {ran + ":snapshot:10", false, "snapshot", "10"},
        {ran, true, "snapshot", "20"},
    };
    int k = 0;
    for (const auto& c : cases) {
        // Losing the heights alone is enough for the results to be passed over. Snapshot 20 stands
        // at the same iteration, so the set name is what tells the two apart.
        if (c.drop_results) std::filesystem::remove(ran + "/outputheights.txt");
        // A folder for each case, so that no table or missing tracks file is judged by what an
        // earlier case left.
        const std::string out = s / ("out" + std::to_string(k++));
        const outcome done = dunes({c.source, "-o", out});
        ASSERT_EQ(done.status, 0) << done.err;
        const std::vector<std::string> field = lines_of(read_file(out + "/field.csv"));
        // The header and one row.
        ASSERT_EQ(field.size(), 2u) << c.source;
        EXPECT_EQ(fields_of(field[1])[3], c.set) << c.source;
        EXPECT_EQ(fields_of(field[1])[4], c.iteration) << c.source;
        EXPECT_FALSE(std::filesystem::exists(out + "/tracks.csv")) << "one landscape has no tracks";
    }
}

// A run that declares its units and the days of an iteration gets its celerities a year too;
// beside it, a run that declares no time has them blank.
TEST(DunesTool, CeleritiesAYearForARunThatDeclaresItsTime) {
    // Both runs share preset, size, length and seed; they differ in the units given to the first.
    // Putting both in one call makes them share a table, where the yearly column must exist for
    // one and be blank for the other.
    scratch s;
    const std::string timed = s / "timed";
    const std::string plain = s / "plain";
    ASSERT_EQ(init({timed, "--preset", "barchan", "--size", "60", "--iterations", "40", "--cell-size", "2",
                    "--slab-thickness", "0.1", "--iteration-days", "7"})
                  .status,
              0);
    ASSERT_EQ(init({plain, "--preset", "barchan", "--size", "60", "--iterations", "40"}).status, 0);
    for (const std::string& dir : {timed, plain}) {
        ASSERT_EQ(run({dir, "--seed", "3", "--every", "20", "--progress", "none"}).status, 0);
    }
    const outcome done = dunes({timed + ":all", plain + ":all", "-o", s / "out"});
    ASSERT_EQ(done.status, 0) << done.err;
    const std::vector<std::string> tracks = lines_of(read_file(s / "out/tracks.csv"));
    ASSERT_GT(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].substr(tracks[0].rfind(',') + 1), "celerity_m_per_year");
    // Counted so that the test cannot pass without having compared a moved dune of each run.
    int timed_moves = 0, plain_moves = 0;
    for (std::size_t k = 1; k < tracks.size(); ++k) {
        std::vector<std::string> f = fields_of(tracks[k]);
        // fields_of drops an empty field at the end of a line, which is what the run without a
        // declared time has there.
        if (tracks[k].back() == ',') f.emplace_back(); // a blank last field
        // The 14 columns of a table without declared time, and the yearly celerity as the last, at
        // index 14.
        ASSERT_EQ(f.size(), 15u) << tracks[k];
        // The other events are left out; the comparison is made for dunes followed from one
        // landscape to the next.
        if (f[11] != "moved") continue;
        if (f[0] == timed) {
            ++timed_moves;
            // Cells per iteration, times 2 m a cell, times 365.25 / 7 iterations a year: a
            // celerity of 0.1 comes to about 10.436 m a year. The small fixed part of the
            // tolerance leaves room when the speed is 0.
            EXPECT_NEAR(std::stod(f[14]), std::stod(f[9]) * 2 * 365.25 / 7, 1e-6 * std::stod(f[14]) + 1e-9) << tracks[k];
        } else {
            ++plain_moves;
            EXPECT_EQ(f[14], "") << tracks[k];
        }
    }
    EXPECT_GT(timed_moves, 0);
    EXPECT_GT(plain_moves, 0);
}

// The directory is made but not run, so it has an input and neither results nor snapshots for the
// first two cases to find.
TEST(DunesTool, RefusesWhatItCannotRead) {
    scratch s;
    const std::string dir = s / "run";
    ASSERT_EQ(init({dir, "--size", "20"}).status, 0);
    // Each message is a fragment that must occur in the error text; the loop checks the status and
    // the leading program name for all of them.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{dir + ":results", "-o", s / "o"}, "has no results yet"},
        {{dir + ":snapshot:3", "-o", s / "o"}, "has no snapshots"},
        {{dir + ":later", "-o", s / "o"}, "give :input, :results, :snapshot:K or :all"},
        {{s / "nothing", "-o", s / "o"}, "no such grid file or run directory"},
        {{dir}, "--output is required"},
        {{dir, "-o", s / "o", "--wind", "0,0"}, "wind"},
    };
    for (const auto& c : cases) {
        const outcome refused = dunes(c.args);
        EXPECT_EQ(refused.status, 1) << c.message;
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
        EXPECT_EQ(refused.err.rfind("vegdune-dunes: ", 0), 0u) << refused.err;
    }
    // Looked at after the whole table: no refused call may leave an output folder behind.
    EXPECT_FALSE(std::filesystem::exists(s / "o"));
}

} // namespace
