// The tools that follow a run read its snapshots in either form: a run made
// with --every N --netcdf gives every consumer the answers of the same run
// made with --every N in text grids, and a series that is not the run's is
// refused in one line. (The text grids round the vegetation to three
// decimals and the series does not: the run here is one whose figures and
// pictures that rounding does not reach.)
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/export/export_cli.h"
#include "formats/run_snapshots.h"
#include "rundir/run_directory.h"
#include "tests/app/tool_test_support.h"
#include "tests/formats/formats_test_support.h"

namespace {

using namespace tool_test;
namespace fs = std::filesystem;

void make_run(const std::string& dir, const std::string& size = "24x16") {
    const outcome made = init({dir, "--preset", "nebkha", "--size", size, "--iterations", "23", "--season", "4"});
    ASSERT_EQ(made.status, 0) << made.err;
}

void run_with(const std::string& dir, bool netcdf) {
    std::vector<std::string> args{dir, "--seed", "41", "--every", "5", "--progress", "none", "--no-pictures"};
    if (netcdf) args.push_back("--netcdf");
    const outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
}

// The text with the runs' ids (which differ between two runs) and directories put as RUN.
std::string masked(std::string text, const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs) {
        const std::string id = nlohmann::json::parse(read_file(dir + "/run.json"))["run_id"].get<std::string>();
        for (const std::string& from : {id, dir}) {
            for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), "RUN");
        }
    }
    return text;
}

// Two runs alike but for the form of their snapshots.
struct TwinRuns : testing::Test {
    scratch s;
    std::string text = s / "text";
    std::string series = s / "series";
    void SetUp() override {
        make_run(text);
        make_run(series);
        run_with(text, false);
        run_with(series, true);
        ASSERT_TRUE(fs::exists(series + "/snapshots/series.nc"));
        ASSERT_FALSE(fs::exists(series + "/snapshots/heights_000005.txt"));
    }
};

TEST_F(TwinRuns, ListAndReadTheSameSnapshots) {
    const std::vector<tools::grid_set> from_text = formats::run_snapshots(text);
    const std::vector<tools::grid_set> from_series = formats::run_snapshots(series);
    ASSERT_EQ(from_text.size(), 6u); // 0, 5, 10, 15, 20, 23
    ASSERT_EQ(from_series.size(), from_text.size());
    auto a = tools::new_landscape();
    auto b = tools::new_landscape();
    a->size_x = b->size_x = 24;
    a->size_y = b->size_y = 16;
    for (std::size_t k = 0; k < from_text.size(); ++k) {
        EXPECT_EQ(from_series[k].iteration, from_text[k].iteration);
        EXPECT_EQ(from_series[k].series, series + "/snapshots/series.nc");
        EXPECT_TRUE(from_text[k].series.empty());
        formats::read_grid_set(from_text[k], *a, true);
        formats::read_grid_set(from_series[k], *b, true);
        // Heights and net changes exactly; the text grids hold the vegetation
        // to three decimals, the series as the run had it.
        for (int x = 0; x < 24; ++x) {
            for (int y = 0; y < 16; ++y) {
                const cell& t = a->cells[x][y];
                const cell& n = b->cells[x][y];
                char rounded[32];
                std::snprintf(rounded, sizeof rounded, "%.3f", static_cast<double>(n.vegetation));
                ASSERT_TRUE(t.height == n.height && t.net_change == n.net_change &&
                            t.vegetation == std::strtof(rounded, nullptr))
                    << "iteration " << from_text[k].iteration << ", cell (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_EQ(formats::grid_set_place(from_series[2]), series + "/snapshots/series.nc, iteration 10");
    EXPECT_EQ(formats::grid_set_place(from_text[2]), text + "/snapshots/heights_000010.txt");
}

// A consumer called on a run directory, and the file it writes (empty: its answer is its standard output).
struct consumer_case {
    const char* name;
    std::function<outcome(const std::string& dir, const std::string& out)> call;
    const char* file; // written by the call, compared byte for byte; empty: its standard output is
};

TEST_F(TwinRuns, EveryConsumerAnswersAlike) {
    const consumer_case cases[] = {
        {"stats", [](const std::string& dir, const std::string&) { return stats({dir + ":all"}); }, ""},
        {"stats, wind given", [](const std::string& dir, const std::string&) { return stats({dir + ":all", "--wind", "0,1"}); }, ""},
        {"stats of two runs",
         [this](const std::string& dir, const std::string&) { return stats({dir + ":all", text + ":all", "--label", "a", "--label", "b"}); },
         ""},
        {"render snapshot:10",
         [](const std::string& dir, const std::string& out) {
             return render({dir + ":snapshot:10", "--label", "run", "-o", out});
         },
         "picture.png"},
        {"render snapshot:last beside the input",
         [](const std::string& dir, const std::string& out) {
             return render({dir + ":input", dir + ":snapshot:last", "--label", "a", "--label", "b", "-o", out});
         },
         "picture.png"},
        {"render snapshot:15 without plants",
         [](const std::string& dir, const std::string& out) {
             return render({dir + ":snapshot:15", "--no-vegetation", "--label", "run", "-o", out});
         },
         "picture.png"},
        {"render snapshot:20 with the slabs and shadow given",
         [](const std::string& dir, const std::string& out) {
             return render({dir + ":snapshot:20", "--slab-height", "0.3", "--shadow", "1,0", "--label", "run", "-o", out});
         },
         "picture.png"},
        {"animate",
         [](const std::string& dir, const std::string& out) {
             return render({dir, "--label", "run", "--animate", out});
         },
         "frames.gif"},
    };
    for (const consumer_case& c : cases) {
        std::string answers[2];
        const std::string dirs[2] = {text, series};
        for (int k = 0; k < 2; ++k) {
            const std::string out = s / (std::to_string(k) + c.file);
            const outcome o = c.call(dirs[k], out);
            EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
            EXPECT_EQ(o.err, "") << c.name;
            answers[k] = *c.file ? read_file(out) : masked(o.out, {text, series});
            EXPECT_FALSE(answers[k].empty()) << c.name;
        }
        EXPECT_EQ(answers[1], answers[0]) << c.name;
    }
    // The series' snapshots are rows of the table, not left out.
    const outcome o = stats({series + ":all"});
    EXPECT_NE(o.out.find("\nsnapshot,23,"), std::string::npos) << o.out;
}

TEST_F(TwinRuns, ASnapshotTheSeriesLacksIsRefusedNamingThoseItHas) {
    const outcome o = render({series + ":snapshot:7", "-o", s / "p.png"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-render: " + series + " has no snapshot at iteration 7; it has 0, 5, 10, 15, 20, 23\n");
    EXPECT_FALSE(fs::exists(s / "p.png"));
}

TEST_F(TwinRuns, ASeriesOfAnotherSizeIsRefused) {
    make_run(s / "other", "20x16");
    run_with(s / "other", true);
    fs::copy_file(s / "other/snapshots/series.nc", series + "/snapshots/series.nc", fs::copy_options::overwrite_existing);
    const std::string refusal = series + "/snapshots/series.nc holds grids of 20 x 16 cells, but the grid is 24 x 16 "
                                         "cells: the series is not of this run's size\n";
    const struct {
        const char* program;
        outcome said;
    } cases[] = {
        {"vegdune-stats", stats({series + ":all"})},
        {"vegdune-render", render({series + ":snapshot:5", "-o", s / "p.png"})},
        {"vegdune-render", render({series, "--animate", s / "a.gif"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.said.status, 1) << c.program;
        EXPECT_EQ(c.said.err, std::string(c.program) + ": " + refusal);
    }
    // Without the snapshots the run's own grids still answer.
    EXPECT_EQ(stats({series, "--no-snapshots"}).status, 0);
}

// Text grids and a series at one iteration are of two runs: vegdune-stats
// cannot tell which is the recorded run's and leaves both out; a picture of
// that snapshot is refused, naming both.
TEST_F(TwinRuns, SnapshotsInBothFormsAtOneIterationAreNotTakenForTheRun) {
    for (const char* kind : {"heights", "vegetation", "changes"}) {
        const std::string name = tools::snapshot_name(kind, 5, "txt");
        fs::copy_file(text + "/snapshots/" + name, series + "/snapshots/" + name);
    }
    const outcome o = stats({series + ":all"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("\nsnapshot,5,"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nsnapshot,10,"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "vegdune-stats: " + series + "/snapshots holds snapshots of iteration 5 twice, as text grids and "
                     "in series.nc, left by two runs that " + series + "/snapshots/stats.csv cannot tell apart; both "
                     "left out\n");
    const outcome drawn = render({series + ":snapshot:5", "-o", s / "p.png"});
    EXPECT_EQ(drawn.status, 1);
    EXPECT_EQ(drawn.err, "vegdune-render: two snapshots stand at iteration 5, " + series +
                             "/snapshots/heights_000005.txt and " + series +
                             "/snapshots/series.nc, iteration 5, left by two runs; remove the one that is not wanted\n");
    EXPECT_EQ(render({series + ":snapshot:10", "-o", s / "p.png"}).status, 0);
}

// vegdune-export takes a run's snapshot as render does, DIR:snapshot:K, and
// gives the same GIS grids of it whichever form the run kept it in.
TEST_F(TwinRuns, ExportTakesASnapshotByItsRunAndIteration) {
    const auto exported = [&](const std::string& source, const std::string& out) {
        const outcome o = call(export_tool::export_main, "vegdune-export", {source, "--to", "asc", "-o", out});
        EXPECT_EQ(o.status, 0) << o.err;
        return o;
    };
    for (const char* which : {"10", "last"}) {
        exported(text + ":snapshot:" + which, s / "from_text");
        exported(series + ":snapshot:" + which, s / "from_series");
        const std::string digits = std::string(which) == "last" ? "000023" : "000010";
        for (const char* grid : {"heights", "changes"}) {
            const std::string name = std::string(grid) + "_" + digits + ".asc";
            EXPECT_EQ(read_file(s / "from_text/" + name), read_file(s / "from_series/" + name)) << which << " " << grid;
        }
        fs::remove_all(s / "from_text");
        fs::remove_all(s / "from_series");
    }
    const outcome absent = call(export_tool::export_main, "vegdune-export", {series + ":snapshot:7", "--to", "asc"});
    EXPECT_NE(absent.status, 0);
    EXPECT_NE(absent.err.find(series + " has no snapshot at iteration 7; it has 0, 5, 10, 15, 20, 23"), std::string::npos)
        << absent.err;
}

} // namespace
