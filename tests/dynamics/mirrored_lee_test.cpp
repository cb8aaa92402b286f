// The mirrored lee geometry: a wind toward the west or the north has the lee
// its opposite has on the point-mirrored landscape, every other wind keeps the
// legacy lee cell for cell, and the legacy geometry (what a directory that
// states nothing runs) keeps such winds without any lee at all.
#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <random>

#include "support/landscapes.h"
#include "support/test_calls.h"
#include "dynamics/run_context.h"
#include "dynamics/shadow.h"
#include "model/model.h"
#include "reference/literal_dynamics.h"

namespace {

struct shape {
    int size_x;
    int size_y;
};

const shape SHAPES[] = {{12, 12}, {17, 9}, {5, 40}, {1, 1}, {2, 7}, {33, 21}};

// Winds with both components zero or negative: the ones the legacy scan skips.
const wind_period WEST_OR_NORTH[] = {{-1, 0, 1},  {0, -1, 1},  {-3, 0, 1},    {0, -2, 1},     {-2, -1, 1},
                                     {-1, -3, 1}, {-5, -5, 1}, {-22, -15, 1}, {-120, 0, 1}, {-7, -300, 1}};
// Winds with a positive component, scanned alike by both geometries.
const wind_period OTHERS[] = {{1, 0, 1}, {0, 1, 1}, {3, 1, 1}, {2, -3, 1}, {-2, 1, 1}, {-40, 90, 1}, {6, -6, 1}};

std::unique_ptr<landscape> rough_landscape(shape s, lee_geometry lee, std::mt19937& rng) {
    test_support::land_spec wanted;
    wanted.size_x = s.size_x;
    wanted.size_y = s.size_y;
    wanted.shadow_angle = 15.0f;
    wanted.slab_height = 0.3f;
    auto land = test_support::make_landscape(wanted);
    land->lee = lee;
    std::uniform_int_distribution<int> height(-2, 12);
    for (int x = 0; x < s.size_x; ++x)
        for (int y = 0; y < s.size_y; ++y) land->cells[x][y].height = static_cast<std::int16_t>(height(rng));
    return land;
}

// M[x][y] = L[nx-1-x][ny-1-y]: the cell p of L sits at (nx-1-px, ny-1-py) of M.
std::unique_ptr<landscape> point_mirror(const landscape& land) {
    auto mirrored = std::make_unique<landscape>(land);
    for (int x = 0; x < land.size_x; ++x)
        for (int y = 0; y < land.size_y; ++y)
            mirrored->cells[x][y] = land.cells[land.size_x - 1 - x][land.size_y - 1 - y];
    return mirrored;
}

int fast(const landscape& land, wind_period wind, cell_pos pos) {
    run_context context;
    begin_run(context, land);
    return in_shadow(land, wind, pos, context);
}

} // namespace

TEST(MirroredLee, IsThePointMirrorOfTheOppositeWindsLee) {
    std::mt19937 rng(11);
    for (const shape s : SHAPES) {
        for (const wind_period wind : WEST_OR_NORTH) {
            const auto land = rough_landscape(s, lee_geometry::mirrored, rng);
            const auto mirrored = point_mirror(*land);
            const wind_period opposite{-wind.dx, -wind.dy, 1};
            run_context context;
            begin_run(context, *land);
            run_context mirrored_context;
            begin_run(mirrored_context, *mirrored);
            SCOPED_TRACE(::testing::Message() << s.size_x << " x " << s.size_y << " wind (" << wind.dx << ", "
                                              << wind.dy << ")");
            int hits = 0;
            for (int x = 0; x < s.size_x; ++x) {
                for (int y = 0; y < s.size_y; ++y) {
                    const cell_pos pos{x, y};
                    const int expected =
                        in_shadow(*mirrored, opposite, cell_pos{s.size_x - 1 - x, s.size_y - 1 - y}, mirrored_context);
                    ASSERT_EQ(in_shadow(*land, wind, pos), expected) << "plain, cell " << x << ", " << y;
                    ASSERT_EQ(in_shadow(*land, wind, pos, context), expected) << "table, cell " << x << ", " << y;
                    ASSERT_EQ(literal_in_shadow(*land, wind, pos), expected) << "literal, cell " << x << ", " << y;
                    hits += expected;
                }
            }
            if (s.size_x * s.size_y > 50) {
                EXPECT_GT(hits, 0) << "a rough landscape with no lee tests nothing";
            }
        }
    }
}

TEST(MirroredLee, EveryOtherWindKeepsTheLegacyLee) {
    std::mt19937 rng(5);
    for (const shape s : SHAPES) {
        for (const wind_period wind : OTHERS) {
            const auto legacy = rough_landscape(s, lee_geometry::legacy, rng);
            auto mirrored = std::make_unique<landscape>(*legacy);
            mirrored->lee = lee_geometry::mirrored;
            for (int x = 0; x < s.size_x; ++x) {
                for (int y = 0; y < s.size_y; ++y) {
                    const cell_pos pos{x, y};
                    ASSERT_EQ(fast(*mirrored, wind, pos), fast(*legacy, wind, pos))
                        << "wind (" << wind.dx << ", " << wind.dy << ") cell " << x << ", " << y;
                }
            }
        }
    }
}

TEST(MirroredLee, LegacyGeometryLeavesWestAndNorthWindsWithoutLee) {
    std::mt19937 rng(3);
    const auto land = rough_landscape({17, 9}, lee_geometry::legacy, rng);
    for (const wind_period wind : WEST_OR_NORTH) {
        for (int x = 0; x < land->size_x; ++x) {
            for (int y = 0; y < land->size_y; ++y) {
                ASSERT_EQ(fast(*land, wind, cell_pos{x, y}), 0);
                ASSERT_EQ(literal_in_shadow(*land, wind, cell_pos{x, y}), 0);
            }
        }
    }
}

// The one component without an opposite in 32 bits stays itself and scans
// nothing, rather than overflowing.
TEST(MirroredLee, HopOfTheLeast32BitComponentScansNothing) {
    std::mt19937 rng(1);
    const auto land = rough_landscape({9, 9}, lee_geometry::mirrored, rng);
    const wind_period wind{INT32_MIN, 0, 1};
    EXPECT_EQ(in_shadow(*land, wind, cell_pos{4, 4}), 0);
    EXPECT_EQ(literal_in_shadow(*land, wind, cell_pos{4, 4}), 0);
}

namespace {

// Cells of the grid in the lee of `wind`, as a share of all cells.
double shadow_share(const landscape& land, wind_period wind) {
    run_context context;
    begin_run(context, land);
    begin_period(context, land, wind);
    long hits = 0;
    for (int x = 0; x < land.size_x; ++x)
        for (int y = 0; y < land.size_y; ++y) hits += in_shadow(land, wind, cell_pos{x, y}, context);
    return static_cast<double>(hits) / (land.size_x * land.size_y);
}

// A sand sheet with a little relief, blown for a while by one wind.
double blown_shadow_share(wind_period wind, int seed) {
    test_support::land_spec wanted;
    wanted.size_x = 40;
    wanted.size_y = 30;
    wanted.p_bare = 0.4f;
    wanted.p_sand = 0.6f;
    wanted.fill = cell{4, 0.0f, 0};
    auto record = test_support::make_record(wanted);
    record->land.lee = lee_geometry::mirrored;
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> relief(0, 1);
    for (int x = 0; x < wanted.size_x; ++x)
        for (int y = 0; y < wanted.size_y; ++y) record->land.cells[x][y].height = static_cast<std::int16_t>(3 + relief(rng));
    for (wind_period& p : record->periods) p = wind_period{wind.dx, wind.dy, 10};
    record->total_iterations = 200;
    record->season_iterations = 1000;
    ranmar_init(1802, seed);
    scenario_hooks quiet;
    quiet.print_progress = false;
    run_scenario(*record, quiet);
    return shadow_share(record->land, wind);
}

} // namespace

// A westerly wind under the mirrored geometry builds slip faces as its easterly
// twin does.
TEST(MirroredLee, WesterlyRunFormsSlipFacesAsItsEasterlyTwin) {
    constexpr int SEEDS = 4;
    double east[SEEDS], west[SEEDS];
    for (int s = 0; s < SEEDS; ++s) {
        east[s] = blown_shadow_share({1, 0, 1}, 100 + s);
        west[s] = blown_shadow_share({-1, 0, 1}, 200 + s);
    }
    auto mean = [](const double* v) { double m = 0; for (int i = 0; i < SEEDS; ++i) m += v[i]; return m / SEEDS; };
    auto spread = [&](const double* v) {
        const double m = mean(v);
        double lo = v[0], hi = v[0];
        for (int i = 0; i < SEEDS; ++i) { lo = std::min(lo, v[i]); hi = std::max(hi, v[i]); }
        return std::max(hi - m, m - lo);
    };
    const double tolerance = 2 * (spread(east) + spread(west)) + 0.01;
    EXPECT_NEAR(mean(west), mean(east), tolerance)
        << "easterly " << mean(east) << " +- " << spread(east) << ", westerly " << mean(west) << " +- " << spread(west);
    EXPECT_GT(mean(east), 0.05) << "no slip faces formed: the comparison would test nothing";
}
