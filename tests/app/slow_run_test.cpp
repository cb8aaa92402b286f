// Runs that cannot finish in practice: with no cell in the lee and deposition
// chances of 0 or next to 0, every slab waits for a draw of exactly 0. Such a
// run is refused in one line giving the expected work, by the rule of
// dynamics/outlook.h; vegdune-run --allow-slow runs it all the same.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "dynamics/outlook.h"
#include "support/run_dir.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;
using test_support::run_dir;

// A flat n x n run: no lee in any wind.
test_support::run_files flat_run(int n, const std::string& chances, int iterations) {
    test_support::run_files files;
    files.scenario = "1 0 10\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n" +
                     std::to_string(iterations) + "\n5\n";
    files.parameters = chances + "\n1\n30\n35\n15\n" + std::to_string(n) + "\n" + std::to_string(n) + "\n0.1\n";
    std::string grid;
    std::string vegetation;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            grid += "4 ";
            vegetation += "0 ";
        }
        grid += "\n";
        vegetation += "\n";
    }
    files.heights = grid;
    files.vegetation = vegetation;
    files.changes = grid;
    return files;
}

TEST(SlowRun, NoLeeAndChancesOfZeroOrNextToZeroAreRefusedWithTheExpectedWork) {
    struct chance_case {
        const char* chances;
        const char* says;
    };
    const chance_case cases[] = {
        {"0 0", "no deposition chance reaches 1 in 1048576 (p_bare 0, p_sand 0), so each slab takes about 16777216 hops"},
        {"1e-9 1e-9", "(p_bare 1e-09, p_sand 1e-09), so each slab takes about 16777216 hops"},
        {"-0 4e-7", "so each slab takes about 2396745 hops"},
    };
    for (const chance_case& c : cases) {
        run_dir dir;
        test_support::write_run(dir, flat_run(50, c.chances, 1000));
        const test_support::run_result r = test_support::run_vegdune(dir);
        EXPECT_EQ(r.status, EXIT_REFUSED) << c.chances;
        const std::string head = "\n\n\nstart loading  .....  \nRun that cannot finish in practice: in the wind (1, 0) "
                                 "of period 1 no cell lies in the lee and ";
        EXPECT_EQ(r.output.substr(0, head.size()), head) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("hops for the rest of the run on this 50 x 50 grid, more than 1e+12\n"), std::string::npos)
            << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 5) << r.output;
        EXPECT_FALSE(dir.exists("outputheights.txt"));
    }
}

TEST(SlowRun, TheRuleCountsOnlyWindsWithoutALeeAndChancesBelowOneIn2To20) {
    auto record = std::make_unique<model_record>();
    landscape& land = record->land;
    land.size_x = land.size_y = 20;
    land.slab_height = 0.1f;
    land.shadow_angle = 15;
    record->periods[0] = {1, 0, 10};
    record->total_iterations = 100000;
    record->season_iterations = 5;
    const auto hops = [&](float chance) {
        land.p_bare = land.p_sand = chance;
        return outlook_of(*record, scenario_position{});
    };
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < 20; ++y) land.cells[x][y] = cell{3, 0.0f, 0};
    }
    // 2^-20 lands on 17 draws in 2^24: fast enough. 2^-21 on 9: refused.
    EXPECT_EQ(hops(std::ldexp(1.0f, -20)).expected_hops, 0);
    EXPECT_DOUBLE_EQ(hops(std::ldexp(1.0f, -21)).hops_per_slab, 16777216.0 / 9);
    EXPECT_DOUBLE_EQ(hops(0).expected_hops, 16777216.0 * 400 * 100000);
    EXPECT_TRUE(hops(0).impractical());
    // Half the run done: half the work left.
    scenario_position half{};
    half.run_clock = 50000LL * 400;
    land.p_bare = land.p_sand = 0;
    EXPECT_DOUBLE_EQ(outlook_of(*record, half).expected_hops, 16777216.0 * 400 * 50000);
    // One vegetated cell takes slabs: (1 - p) v + p = v.
    land.cells[7][7].vegetation = 0.5f;
    EXPECT_FALSE(hops(0).impractical());
    land.cells[7][7].vegetation = 0;
    // A negative chance never lands: left to the hop-cycle check (status 2).
    EXPECT_FALSE(hops(-0.5f).impractical());
    // A hill casts a lee downwind: slabs land there.
    land.cells[5][5].height = 40;
    EXPECT_FALSE(hops(0).impractical());
    land.cells[5][5].height = 3;
    // A short run of the same kind is not refused: it ends.
    record->total_iterations = 1;
    EXPECT_FALSE(hops(0).impractical());
}

TEST(SlowRun, ARunThatFinishesIsNotRefused) {
    run_dir dir;
    test_support::write_run(dir, flat_run(2, "0 0", 1));
    const test_support::run_result r = test_support::run_vegdune(dir);
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(SlowRun, VegduneRunRefusesItAndRunsItWithAllowSlow) {
    scratch s;
    run_dir dir;
    test_support::write_run(dir, flat_run(50, "0 0", 1000));
    const outcome refused = run({dir.path(), "--seed", "1", "--progress", "none"});
    EXPECT_EQ(refused.status, EXIT_REFUSED);
    EXPECT_NE(refused.err.find("vegdune-run: Run that cannot finish in practice: "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("more than 1e+12; --allow-slow runs it all the same\n"), std::string::npos) << refused.err;
    EXPECT_FALSE(dir.exists("run.json"));
    // Allowed, it runs (and is stopped here, saving a checkpoint).
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(VEGDUNE_RUN_BINARY, VEGDUNE_RUN_BINARY, dir.path().c_str(), "--seed", "1", "--allow-slow",
                "--progress", "none", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int k = 0; k < 6000 && !dir.exists("run.json"); ++k) ::usleep(1000);
    ::usleep(100000);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_TRUE(dir.exists("outputheights.txt"));
}

} // namespace
