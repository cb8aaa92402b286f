// Faults around a run of the companion tools: a snapshot that cannot be
// written never costs the run its results, and the landscape generator's
// integer edges (a patch radius to the largest int, a run near the 32-bit
// limit) compute exactly and at once.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "generate/landscape.h"
#include "rundir/run_directory.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

// Two runs start from the same input and seed, and only the faulty one takes snapshots. Any
// difference in the result files would therefore come from taking snapshots or from failing to
// write them.
TEST(SnapshotFaults, ASnapshotThatCannotBeWrittenIsToldOnceAndTheRunSavesItsResults) {
    scratch s;
    for (const char* run_name : {"plain", "faulty"}) {
        const outcome made = init({s / run_name, "--preset", "barchan", "--size", "12x10", "--iterations", "6"});
        ASSERT_EQ(made.status, 0) << made.err;
    }
    ASSERT_EQ(run({s / "plain", "--seed", "3", "--progress", "none"}).status, 0);
    // Snapshots 2 and 4 cannot be written: a folder that the clearing of old
    // snapshots cannot remove holds their names.
    for (const int blocked : {2, 4}) {
        const std::string name = s / ("faulty/snapshots/" + tools::snapshot_name("heights", blocked, "txt"));
        std::filesystem::create_directories(name);
        // The file inside keeps the folder from being empty, since std::filesystem::remove deletes
        // an empty directory but fails on a filled one.
        std::ofstream(name + "/keep") << "x";
    }
    const outcome o = run({s / "faulty", "--seed", "3", "--every", "1", "--progress", "none", "--no-pictures"});
    EXPECT_EQ(o.status, 0) << o.err;
    // The whole of standard error is compared, so a second message about iteration 4 would fail
    // the test. That failure shows up only in the count on standard output.
    const std::string told = "vegdune-run: the snapshot of iteration 2 could not be written: Can't write file: " +
                             s / "faulty/snapshots/heights_000002.txt" +
                             ": Is a directory; no result was changed; the run goes on (further snapshot failures "
                             "are only counted)\n";
    EXPECT_EQ(o.err, told);
    // Six iterations with a snapshot at each, plus one of the start, make 7; the two blocked ones
    // leave 5.
    EXPECT_NE(o.out.find("; 5 snapshots in " + s / "faulty/snapshots" + " (2 could not be written)\n"),
              std::string::npos)
        << o.out;
    for (const char* result : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) {
        EXPECT_EQ(read_file(s / ("faulty/" + std::string(result))), read_file(s / ("plain/" + std::string(result))))
            << result;
    }
    EXPECT_EQ(tools::find_snapshots(s / "faulty").size(), 5u); // 0, 1, 3, 5, 6
}

// The patch placement as a plain double loop over every offset of the disc:
// the yardstick for radii small enough to loop over.
struct splitmix_copy {
    std::uint64_t state;
    // The state moves on before it is mixed, so the first number already belongs to state plus the
    // constant. The sums and products wrap modulo 2^64, which unsigned arithmetic guarantees.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits fill a double exactly, giving a fraction from 0 up to but not including 1. A
    // fraction of 0.5 with n = 7 gives 3.5, cut to 3.
    int below(int n) { return static_cast<int>(static_cast<double>(next() >> 11) * 0x1.0p-53 * n); }
};

// Must draw cx before cy, two numbers a try, and walk the disc in the same order as build_run,
// because the test compares the grids cell by cell.
void plain_patches(const tools::init_settings& s, landscape& land) {
    splitmix_copy random{s.seed * 2 + 2};
    const long long cells = static_cast<long long>(s.size_x) * s.size_y;
    land.size_x = s.size_x;
    land.size_y = s.size_y;
    for (int y = 0; y < s.size_y; ++y) {
        for (int x = 0; x < s.size_x; ++x) land.cells[x][y].vegetation = 0.0f;
    }
    // Halves round away from zero: 7 x 5 cells at cover 0.5 ask for 17.5, so 18 are planted.
    const long long wanted = std::llround(s.cover * static_cast<double>(cells));
    long long covered = 0;
    // The limit on tries ends the loop when chance keeps missing the last free cells, as radius 0
    // with full cover can.
    for (long long tries = 0; covered < wanted && tries < 100 * cells; ++tries) {
        const int cx = random.below(s.size_x);
        const int cy = random.below(s.size_y);
        const int r = s.patch_radius;
        // Both loops watch the count, so the last patch stops in the middle of its disc once the
        // share is reached.
        for (int oy = -r; oy <= r && covered < wanted; ++oy) {
            for (int ox = -r; ox <= r && covered < wanted; ++ox) {
                // Plain int is enough for the radii tested here: at 40 the sum is at most 3200.
                if (ox * ox + oy * oy > r * r) continue;
                cell_pos pos{cx + ox, cy + oy};
                wrap_pos(pos, s.size_x, s.size_y);
                cell_ref c = land.cells[pos.x][pos.y];
                // A disc wider than the grid wraps onto the same cell several times, and this
                // check counts it once. It relies on veg_value not being zero.
                if (c.vegetation == 0.0f) {
                    c.vegetation = s.veg_value;
                    ++covered;
                }
            }
        }
    }
}

TEST(InitEdges, PatchesOfAnyRadiusCoverExactlyWhatThePlainLoopCovers) {
    for (const auto& [sx, sy] : {std::pair{7, 5}, {1, 9}, {20, 3}, {16, 16}}) {
        for (const int radius : {0, 1, 2, 3, 5, 8, 11, 17, 40}) {
            for (const double cover : {0.1, 0.5, 0.93, 1.0}) {
                tools::init_settings s;
                s.size_x = sx;
                s.size_y = sy;
                s.vegetation = "patches";
                s.patch_radius = radius;
                s.cover = cover;
                s.seed = 7;
                auto record = std::make_unique<model_record>();
                tools::build_run(s, *record);
                auto plain = std::make_unique<landscape>();
                plain_patches(s, *plain);
                for (int x = 0; x < sx; ++x) {
                    for (int y = 0; y < sy; ++y) {
                        ASSERT_EQ(record->land.cells[x][y].vegetation, plain->cells[x][y].vegetation)
                            << sx << "x" << sy << " r " << radius << " cover " << cover << " at " << x << ", " << y;
                    }
                }
            }
        }
    }
}

// The square of this radius needs 62 bits, and adding it to a positive coordinate already leaves
// int.
TEST(InitEdges, TheLargestPatchRadiusCoversTheAskedShareAtOnce) {
    scratch s;
    const outcome o = init({s / "run", "--size", "40x30", "--vegetation", "patches", "--patch-radius", "2147483647",
                            "--cover", "0.5", "--veg-value", "0.25"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string grid = read_file(s / "run/vegetation.txt");
    std::size_t covered = 0;
    for (std::size_t at = grid.find("0.250"); at != std::string::npos; at = grid.find("0.250", at + 1)) ++covered;
    // Half of 40 x 30 = 1200 cells.
    EXPECT_EQ(covered, 600u);
}

TEST(InitEdges, ARunNearThe32BitLimitIsSplitIntoPeriodsWithoutOverflow) {
    tools::init_settings s;
    s.iterations = INT32_MAX;
    auto record = std::make_unique<model_record>();
    tools::build_run(s, *record);
    // Twelve periods of this length add up to 2147483652, 5 more than an int holds, so the total
    // has to be kept apart from their sum.
    for (const wind_period& p : record->periods) EXPECT_EQ(p.iterations, 178956971); // ceil((2^31 - 1) / 12)
    EXPECT_EQ(record->total_iterations, INT32_MAX);
}

} // namespace
