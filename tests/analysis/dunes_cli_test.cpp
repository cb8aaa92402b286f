// vegdune-dunes on real run directories: the tables, their keys, tracks between snapshots, refusals.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

outcome dunes(const std::vector<std::string>& args) { return call(tools::dunes_main, "vegdune-dunes", args); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    return fields;
}

TEST(DunesTool, TabulatesEverySetOfARunAndTracksItsSnapshots) {
    scratch s;
    const std::string dir = s / "barchans";
    ASSERT_EQ(init({dir, "--preset", "barchan", "--size", "80", "--iterations", "60"}).status, 0);
    ASSERT_EQ(run({dir, "--seed", "3", "--every", "30", "--progress", "none"}).status, 0);
    const outcome done = dunes({dir, "-o", s / "out", "--overlays"});
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("wrote"), std::string::npos);
    const std::vector<std::string> field = lines_of(read_file(s / "out/field.csv"));
    ASSERT_EQ(field.size(), 1u + 4u); // input, snapshots 30 and 60, results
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
    for (std::size_t k = 1; k < tracks.size(); ++k) {
        EXPECT_NE(fields_of(tracks[k])[4], "60") << "no track from the last snapshot to the same landscape, the results";
    }
    EXPECT_EQ(lines_of(read_file(s / "out/erosion.txt")).size(), 80u);
    EXPECT_TRUE(std::filesystem::exists(s / "out/overlays/1_snapshot_30.png"));
}

TEST(DunesTool, RefusesWhatItCannotRead) {
    scratch s;
    const std::string dir = s / "run";
    ASSERT_EQ(init({dir, "--size", "20"}).status, 0);
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{dir + ":results", "-o", s / "o"}, "has no results yet"},
        {{dir + ":snapshot:3", "-o", s / "o"}, "has no snapshots"},
        {{dir + ":later", "-o", s / "o"}, "give :input, :results or :snapshot:K"},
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
    EXPECT_FALSE(std::filesystem::exists(s / "o"));
}

} // namespace
