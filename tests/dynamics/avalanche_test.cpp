// Avalanching seen from outside: where the slabs go, where the walk stops, and
// what it never does (create or lose sand, reach beyond the grid).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

#include "support/test_calls.h"
#include "dynamics/avalanche.h"
#include "dynamics/run_context.h"
#include "model/model.h"

namespace {

// The grid holds the cells in use alone: a read or a write past them falls off
// the cells (the sanitizer build catches it), and a step that wraps wrongly reads
// a cell the literal walk does not (the fast-against-literal tests catch it).

struct ground {
    std::unique_ptr<model_record> record = std::make_unique<model_record>();
    landscape& land = record->land;

    ground(int size_x, int size_y, float slab_height, float repose_bare, float repose_veg) {
        land.size_x = size_x;
        land.size_y = size_y;
        land.slab_height = slab_height;
        land.repose_bare = repose_bare;
        land.repose_veg = repose_veg;
        for (int x = 0; x < size_x; ++x) {
            for (int y = 0; y < size_y; ++y) land.cells[x][y] = cell{0, 0.0f, 0};
        }
    }

    cell_ref at(int x, int y) {
        cell_pos p{x, y};
        wrap_pos(p, land.size_x, land.size_y);
        return land.cells[p.x][p.y];
    }

    void fill(int height, float vegetation = 0.0f) {
        for (int x = 0; x < land.size_x; ++x) {
            for (int y = 0; y < land.size_y; ++y) {
                land.cells[x][y].height = static_cast<std::int16_t>(height);
                land.cells[x][y].vegetation = vegetation;
            }
        }
    }

    std::vector<cell> snapshot() const {
        std::vector<cell> cells;
        for (int x = 0; x < land.size_x; ++x) {
            for (int y = 0; y < land.size_y; ++y) cells.push_back(land.cells[x][y]);
        }
        return cells;
    }

};

struct change {
    int x;
    int y;
    int slabs; // gained, negative when lost
};

// Every cell's height and net change differ from `before` by exactly the listed
// slabs, and nothing else changed.
void expect_changes(ground& g, const std::vector<cell>& before, const std::vector<change>& changes) {
    std::vector<int> expected(before.size(), 0);
    for (const change& c : changes) {
        cell_pos p{c.x, c.y};
        wrap_pos(p, g.land.size_x, g.land.size_y);
        expected[static_cast<std::size_t>(p.x) * g.land.size_y + p.y] += c.slabs;
    }
    std::size_t i = 0;
    for (int x = 0; x < g.land.size_x; ++x) {
        for (int y = 0; y < g.land.size_y; ++y, ++i) {
            const cell& now = g.land.cells[x][y];
            EXPECT_EQ(now.height - before[i].height, expected[i]) << "height of (" << x << ", " << y << ")";
            EXPECT_EQ(now.net_change - before[i].net_change, expected[i])
                << "net change of (" << x << ", " << y << ")";
            EXPECT_EQ(now.vegetation, before[i].vegetation) << "vegetation of (" << x << ", " << y << ")";
        }
    }
}

double slope_limit(float angle) { return std::tan(static_cast<double>(angle) * DEGREES_TO_RADIANS); }

// The walk as called on its own, and as a run calls it, with the run's context
// (thresholds made once, the height bound carried along). Both must walk alike.
enum class walker { plain, in_run };

void PrintTo(walker w, std::ostream* out) { *out << (w == walker::plain ? "plain" : "in_run"); }

struct walk_runner {
    walker kind;
    run_context context{};

    // Before the first walk on a landscape set up by hand.
    void start(const landscape& land) { begin_run(context, land); }
    // After a height has changed outside the walk, as a deposit does.
    void noticed(int height) { note_height(context, height); }

    void operator()(landscape& land, cell_pos& pos) {
        if (kind == walker::plain) {
            avalanche(land, pos);
        } else {
            avalanche(land, pos, context);
        }
    }
};

// One walk on a landscape set up by hand.
void settle(walker kind, landscape& land, cell_pos& pos) {
    walk_runner walk{kind};
    walk.start(land);
    walk(land, pos);
}

class AvalancheWalk : public ::testing::TestWithParam<walker> {};

// ---------------------------------------------------------------------------
// The worked walk

// On an 11 x 11 level grid, a pile of 8 slabs at the start cell settles in three
// moves: down to x - 1 (last of four equal sides), back up from the pile into
// that hollow, then down to y + 1. The same walk anywhere on the torus, also
// across its edges.
struct origin {
    cell_pos pos;
};

void PrintTo(const origin& o, std::ostream* out) { *out << "(" << o.pos.x << ", " << o.pos.y << ")"; }

class WorkedWalk : public ::testing::TestWithParam<std::tuple<origin, walker>> {};

TEST_P(WorkedWalk, PileOfEightSettlesInThreeMoves) {
    const cell_pos start = std::get<0>(GetParam()).pos;
    ground g(11, 11, 0.1f, 30.0f, 30.0f);
    for (int x = 0; x < 11; ++x) {
        for (int y = 0; y < 11; ++y) g.land.cells[x][y].net_change = static_cast<std::int16_t>(3 * x - 5 * y);
    }
    g.at(start.x, start.y).height = 8;
    const std::vector<cell> before = g.snapshot();

    cell_pos pos = start;
    settle(std::get<1>(GetParam()), g.land, pos);

    expect_changes(g, before, {{start.x, start.y, -3}, {start.x - 1, start.y, +2}, {start.x, start.y + 1, +1}});
    EXPECT_EQ(g.at(start.x, start.y).height, 5);
    EXPECT_EQ(g.at(start.x - 1, start.y).height, 2);
    EXPECT_EQ(g.at(start.x, start.y + 1).height, 1);
    cell_pos stop{start.x, start.y + 1};
    wrap_pos(stop, 11, 11);
    EXPECT_EQ(pos.x, stop.x);
    EXPECT_EQ(pos.y, stop.y);
}

INSTANTIATE_TEST_SUITE_P(AnywhereOnTheTorus, WorkedWalk,
                         ::testing::Combine(::testing::Values(origin{{5, 5}}, origin{{0, 5}}, origin{{5, 10}},
                                                              origin{{0, 10}}, origin{{10, 0}}, origin{{0, 0}},
                                                              origin{{10, 10}}),
                                            ::testing::Values(walker::plain, walker::in_run)));

// ---------------------------------------------------------------------------
// Which neighbour, and whether it moves

TEST_P(AvalancheWalk, LevelGroundMovesNothing) {
    const struct {
        int size_x;
        int size_y;
        int height;
        float repose;
    } cases[] = {{11, 11, 0, 30.0f}, {11, 11, -40, 30.0f}, {3, 7, 12, 30.0f}, {2, 2, 5, 30.0f},
                 {1, 1, 100, 30.0f}, {1, 1, 100, 1.0f},    {1, 6, 3, 30.0f},  {6, 1, 3, 30.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size_x << " x " << c.size_y);
        ground g(c.size_x, c.size_y, 0.1f, c.repose, c.repose);
        g.fill(c.height);
        const std::vector<cell> before = g.snapshot();
        cell_pos pos{c.size_x - 1, 0};
        settle(GetParam(), g.land, pos);
        EXPECT_EQ(pos.x, c.size_x - 1);
        EXPECT_EQ(pos.y, 0);
        expect_changes(g, before, {});
    }
}

// A rising and a falling slope of the same size tie; the later neighbour in the
// scan (x - 1, y) wins over (x + 1, y), whichever way its slope goes.
TEST_P(AvalancheWalk, OppositeSlopesOfEqualSizeGoToTheLaterNeighbour) {
    const struct {
        int east;  // height at (x + 1, y)
        int west;  // height at (x - 1, y)
        std::vector<change> changes;
    } cases[] = {
        {12, 0, {{5, 5, -1}, {4, 5, +1}}},  // the cell sheds down to the west
        {0, 12, {{5, 5, +1}, {4, 5, -1}}},  // the west neighbour sheds into the cell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "east " << c.east << ", west " << c.west);
        ground g(11, 11, 0.1f, 30.0f, 30.0f);
        g.fill(6);
        g.at(6, 5).height = static_cast<std::int16_t>(c.east);
        g.at(4, 5).height = static_cast<std::int16_t>(c.west);
        const std::vector<cell> before = g.snapshot();
        cell_pos pos{5, 5};
        settle(GetParam(), g.land, pos);
        expect_changes(g, before, c.changes);
        EXPECT_EQ(pos.x, 4);
        EXPECT_EQ(pos.y, 5);
    }
}

// Thresholds that a slope meets to the last bit, side and diagonal:
// 71 x 0.00127483334 = tan(5.17193365 degrees),
// 529 x 0.00186832726 / sqrt(2) = tan(34.9484024 degrees) and
// 61 x 0.00021306501 / sqrt(2) = tan(0.52654773 degrees), all exactly in double
// (the last a small step, where multiplying by 0.7071067811865476 instead misses).
constexpr float EQUAL_ANGLE_SIDE = 5.17193365f;
constexpr float EQUAL_SLAB_SIDE = 0.00127483334f;
constexpr float EQUAL_ANGLE_DIAGONAL = 34.9484024f;
constexpr float EQUAL_SLAB_DIAGONAL = 0.00186832726f;
constexpr float EQUAL_ANGLE_SMALL_STEP = 0.52654773f;
constexpr float EQUAL_SLAB_SMALL_STEP = 0.00021306501f;

// The quiet check taken eight differences at once answers as the plain one,
// widest_rise(c) <= quiet, for every quiet step a table can hold (-1 to 64),
// around ordinary heights and at the ends of the 16-bit range, where a
// difference no longer fits in 16 bits.
TEST(Avalanche, QuietCheckAtOnceAnswersAsThePlainOne) {
    auto land = std::make_unique<landscape>();
    land->size_x = 11;
    land->size_y = 13; // rows of 13 cells: the check takes the stride of the grid
    const std::ptrdiff_t row = land->cells.stride();
    std::mt19937 bits(41);
    const int centres[] = {0, 5, -5, 32767, -32768, 32700, -32700, 100};
    const int spreads[] = {0, 1, 2, 5, 64, 65, 40000, 65535};
    std::uniform_int_distribution<int> any(-32768, 32767);
    long checked = 0;
    for (const int centre : centres) {
        for (const int spread : spreads) {
            for (int trial = 0; trial < 200; ++trial) {
                auto* c = cells_of(*land).heights(cell_pos{5, 5});
                height_at(c, 0) = static_cast<std::int16_t>(centre);
                std::uniform_int_distribution<int> near(-spread, spread);
                int k = 0;
                for (const std::ptrdiff_t offset : {-row - 1, std::ptrdiff_t{-1}, row - 1, row, row + 1, std::ptrdiff_t{1},
                                                   -row + 1, -row}) {
                    int h = trial % 17 == 0 ? any(bits) : centre + near(bits);
                    // Every 5th trial the neighbours (all, or one) lie at the far end of
                    // the range, a difference of up to 65535 that 16 bits would wrap.
                    if (trial % 5 == 0 && (trial % 10 == 0 || k == trial % 8)) h = centre >= 0 ? -32768 : 32767;
                    height_at(c, offset) = static_cast<std::int16_t>(h < -32768 ? -32768 : h > 32767 ? 32767 : h);
                    ++k;
                }
                for (int quiet = -1; quiet <= SLOPE_TABLE_REACH; ++quiet) {
                    ASSERT_EQ(stays_quiet(c, row, quiet), widest_rise(c, row) <= quiet)
                        << "centre " << centre << ", spread " << spread << ", quiet " << quiet;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(Avalanche, EqualSlopesAreExactInDouble) {
    ASSERT_EQ(71 * static_cast<double>(EQUAL_SLAB_SIDE) / 1.0, slope_limit(EQUAL_ANGLE_SIDE));
    ASSERT_EQ(529 * static_cast<double>(EQUAL_SLAB_DIAGONAL) / std::sqrt(2.0), slope_limit(EQUAL_ANGLE_DIAGONAL));
    ASSERT_EQ(61 * static_cast<double>(EQUAL_SLAB_SMALL_STEP) / std::sqrt(2.0), slope_limit(EQUAL_ANGLE_SMALL_STEP));
    ASSERT_NE(61 * static_cast<double>(EQUAL_SLAB_SMALL_STEP) * 0.7071067811865476, slope_limit(EQUAL_ANGLE_SMALL_STEP));
}

// A slope equal to the threshold, rising or falling, moves nothing; one slab
// more and the slab moves. The neighbour stands under a steep 80 degrees, so
// that the walk ends there after one move.
TEST_P(AvalancheWalk, SlopeEqualToTheLimitMovesNothing) {
    const struct {
        const char* what;
        float angle;
        float slab;
        int step_x; // the one neighbour that differs from the level ground
        int step_y;
        int rise; // its height above the cell (negative: below)
        std::vector<change> changes;
    } cases[] = {
        {"side, rising, equal", EQUAL_ANGLE_SIDE, EQUAL_SLAB_SIDE, 1, 0, 71, {}},
        {"side, rising, one more", EQUAL_ANGLE_SIDE, EQUAL_SLAB_SIDE, 1, 0, 72, {{6, 5, -1}, {5, 5, +1}}},
        {"side, falling, equal", EQUAL_ANGLE_SIDE, EQUAL_SLAB_SIDE, 0, -1, -71, {}},
        {"side, falling, one more", EQUAL_ANGLE_SIDE, EQUAL_SLAB_SIDE, 0, -1, -72, {{5, 5, -1}, {5, 4, +1}}},
        {"diagonal, rising, equal", EQUAL_ANGLE_DIAGONAL, EQUAL_SLAB_DIAGONAL, -1, -1, 529, {}},
        {"diagonal, rising, one more", EQUAL_ANGLE_DIAGONAL, EQUAL_SLAB_DIAGONAL, -1, -1, 530,
         {{4, 4, -1}, {5, 5, +1}}},
        {"diagonal, falling, equal", EQUAL_ANGLE_DIAGONAL, EQUAL_SLAB_DIAGONAL, 1, 1, -529, {}},
        {"diagonal, falling, one more", EQUAL_ANGLE_DIAGONAL, EQUAL_SLAB_DIAGONAL, 1, 1, -530,
         {{5, 5, -1}, {6, 6, +1}}},
        {"small diagonal step, rising, equal", EQUAL_ANGLE_SMALL_STEP, EQUAL_SLAB_SMALL_STEP, 1, -1, 61, {}},
        {"small diagonal step, rising, one more", EQUAL_ANGLE_SMALL_STEP, EQUAL_SLAB_SMALL_STEP, 1, -1, 62,
         {{6, 4, -1}, {5, 5, +1}}},
        {"small diagonal step, falling, equal", EQUAL_ANGLE_SMALL_STEP, EQUAL_SLAB_SMALL_STEP, -1, 1, -61, {}},
        {"small diagonal step, falling, one more", EQUAL_ANGLE_SMALL_STEP, EQUAL_SLAB_SMALL_STEP, -1, 1, -62,
         {{5, 5, -1}, {4, 6, +1}}},
    };
    for (const auto& c : cases) {
        for (const bool vegetated : {false, true}) { // the bare and the vegetated limit alike
            SCOPED_TRACE(::testing::Message() << c.what << (vegetated ? ", vegetated" : ", bare"));
            const float center = vegetated ? 1.0f : 0.0f;
            const float around = vegetated ? 0.0f : 1.0f;
            ground g(11, 11, c.slab, vegetated ? 80.0f : c.angle, vegetated ? c.angle : 80.0f);
            g.fill(0, around);
            g.at(5, 5).vegetation = center;
            g.at(5 + c.step_x, 5 + c.step_y).height = static_cast<std::int16_t>(c.rise);
            const std::vector<cell> before = g.snapshot();
            cell_pos pos{5, 5};
            settle(GetParam(), g.land, pos);
            expect_changes(g, before, c.changes);
            if (c.changes.empty()) {
                EXPECT_EQ(pos.x, 5);
                EXPECT_EQ(pos.y, 5);
            } else {
                EXPECT_EQ(pos.x, 5 + c.step_x);
                EXPECT_EQ(pos.y, 5 + c.step_y);
            }
        }
    }
}

// The cell's own vegetation picks its angle of repose: 0.3 stored as a float
// (0.30000001192092896) already counts as vegetated. A pile of 6 slabs (slope
// 0.6) exceeds 30 degrees (0.577) but not 35 (0.700).
TEST_P(AvalancheWalk, OwnVegetationPicksTheAngleOfRepose) {
    const struct {
        float own;
        float around;
        bool sheds;
    } cases[] = {
        {0.0f, 0.0f, true},   {0.29f, 0.0f, true}, {std::nextafter(0.3f, 0.0f), 0.0f, true},
        {0.3f, 0.0f, false},  {1.0f, 0.0f, false}, {0.29f, 1.0f, true},
        {0.3f, 0.0f, false},  {0.0f, 1.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "vegetation " << c.own << ", around " << c.around);
        ground g(11, 11, 0.1f, 30.0f, 35.0f);
        g.fill(0, c.around);
        g.at(5, 5).height = 6;
        g.at(5, 5).vegetation = c.own;
        const std::vector<cell> before = g.snapshot();
        cell_pos pos{5, 5};
        settle(GetParam(), g.land, pos);
        if (c.sheds) {
            expect_changes(g, before, {{5, 5, -1}, {4, 5, +1}});
            EXPECT_EQ(pos.x, 4);
        } else {
            expect_changes(g, before, {});
            EXPECT_EQ(pos.x, 5);
        }
        EXPECT_EQ(pos.y, 5);
    }
}

// At each cell of the walk its own vegetation decides: the pile A = (3, 3) sheds
// to B = (2, 3), which then stands 6 slabs above the pit C = (1, 3).
TEST_P(AvalancheWalk, EveryCellOfTheWalkUsesItsOwnAngle) {
    const struct {
        float a;
        float b;
        std::vector<change> changes;
        cell_pos stop;
    } cases[] = {
        {0.0f, 0.0f, {{3, 3, -1}, {1, 3, +1}}, {1, 3}},          // bare B passes the slab on into the pit
        {0.0f, 0.3f, {{3, 3, -1}, {2, 3, +1}}, {2, 3}},          // vegetated B holds it
        {0.3f, 0.0f, {}, {3, 3}},                                // vegetated A holds its pile
        {0.0f, 1.0f, {{3, 3, -1}, {2, 3, +1}}, {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "A " << c.a << ", B " << c.b);
        ground g(7, 7, 0.1f, 30.0f, 35.0f);
        g.at(3, 3).height = 6;
        g.at(1, 3).height = -5;
        g.at(3, 3).vegetation = c.a;
        g.at(2, 3).vegetation = c.b;
        const std::vector<cell> before = g.snapshot();
        cell_pos pos{3, 3};
        settle(GetParam(), g.land, pos);
        expect_changes(g, before, c.changes);
        EXPECT_EQ(pos.x, c.stop.x);
        EXPECT_EQ(pos.y, c.stop.y);
    }
}

// ---------------------------------------------------------------------------
// Small grids

TEST_P(AvalancheWalk, OneCellGridNeverMoves) {
    // Even under an angle far below one slab's step: there is no other cell.
    for (const float repose : {30.0f, 1.0f}) {
        for (const int height : {0, 8, -300, 32767}) {
            ground g(1, 1, 0.1f, repose, repose);
            g.land.cells[0][0].height = static_cast<std::int16_t>(height);
            g.land.cells[0][0].net_change = 5;
            const std::vector<cell> before = g.snapshot();
            cell_pos pos{0, 0};
            settle(GetParam(), g.land, pos);
            EXPECT_EQ(pos.x, 0);
            EXPECT_EQ(pos.y, 0);
            expect_changes(g, before, {});
        }
    }
}

// Two cells wide, the neighbours at -1 and +1 on that axis are one cell, met
// twice in the scan; on a 2 x 2 grid the far corner is the only diagonal.
TEST_P(AvalancheWalk, TwoWideGridsMeetTheSameNeighbourTwice) {
    const struct {
        int size_x;
        int size_y;
        cell_pos pile;
        std::vector<change> changes;
        cell_pos stop;
    } cases[] = {
        {2, 2, {0, 0}, {{0, 0, -3}, {1, 0, +2}, {0, 1, +1}}, {0, 1}},
        {2, 5, {0, 2}, {{0, 2, -3}, {1, 2, +2}, {0, 3, +1}}, {0, 3}},
        {2, 5, {1, 4}, {{1, 4, -3}, {0, 4, +2}, {1, 0, +1}}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size_x << " x " << c.size_y);
        ground g(c.size_x, c.size_y, 0.1f, 30.0f, 30.0f);
        g.at(c.pile.x, c.pile.y).height = 8;
        const std::vector<cell> before = g.snapshot();
        cell_pos pos = c.pile;
        settle(GetParam(), g.land, pos);
        expect_changes(g, before, c.changes);
        EXPECT_EQ(pos.x, c.stop.x);
        EXPECT_EQ(pos.y, c.stop.y);
    }
}

// ---------------------------------------------------------------------------
// Many walks

struct walk_ground {
    int size_x;
    int size_y;
    float slab_height;
    float repose_bare;
    float repose_veg;
    std::uint32_t seed;
};

const walk_ground WALK_GROUNDS[] = {
    {16, 16, 0.1f, 30.0f, 35.0f, 1}, {7, 5, 0.1f, 30.0f, 35.0f, 2},  {2, 9, 0.1f, 33.0f, 31.0f, 3},
    {9, 2, 0.2f, 45.0f, 60.0f, 4},   {1, 12, 0.1f, 30.0f, 35.0f, 5}, {2, 2, 0.1f, 30.0f, 35.0f, 6},
    {1, 1, 0.1f, 30.0f, 35.0f, 7},   {13, 11, 0.05f, 2.9f, 40.0f, 8},
};

void rough_ground(ground& g, std::mt19937& bits) {
    static const float vegetation[] = {0.0f, 0.1f, 0.29f, 0.3f, 0.7f, 1.0f};
    for (int x = 0; x < g.land.size_x; ++x) {
        for (int y = 0; y < g.land.size_y; ++y) {
            cell_ref c = g.land.cells[x][y];
            c.height = static_cast<std::int16_t>(static_cast<int>(bits() % 25) - 5);
            c.vegetation = vegetation[bits() % 6];
            c.net_change = static_cast<std::int16_t>(static_cast<int>(bits() % 11) - 5);
        }
    }
}

// A random removal or deposit somewhere, as the transport event makes them.
cell_pos disturb(ground& g, std::mt19937& bits) {
    const cell_pos pos{static_cast<int>(bits() % g.land.size_x), static_cast<int>(bits() % g.land.size_y)};
    const int slab = bits() % 2 == 0 ? -1 : +1;
    cell_ref c = g.land.cells[pos.x][pos.y];
    c.height = static_cast<std::int16_t>(c.height + slab);
    c.net_change = static_cast<std::int16_t>(c.net_change + slab);
    return pos;
}

// Sand is only moved, never made or lost: totals of height and net change stay,
// each cell's height and net change change together, and the walk stops only
// where every slope lies within that cell's angle of repose.
TEST_P(AvalancheWalk, WalksConserveSandAndStopWithinRepose) {
    for (const walk_ground& wg : WALK_GROUNDS) {
        SCOPED_TRACE(::testing::Message() << wg.size_x << " x " << wg.size_y << ", seed " << wg.seed);
        ground g(wg.size_x, wg.size_y, wg.slab_height, wg.repose_bare, wg.repose_veg);
        std::mt19937 bits(wg.seed);
        rough_ground(g, bits);
        walk_runner walk{GetParam()};
        walk.start(g.land);
        const double bare = slope_limit(wg.repose_bare);
        const double veg = slope_limit(wg.repose_veg);
        long moved = 0;
        for (int n = 0; n < 3000; ++n) {
            const cell_pos start = disturb(g, bits);
            walk.noticed(g.land.cells[start.x][start.y].height);
            std::vector<cell> before = g.snapshot();
            long height_total = 0;
            long change_total = 0;
            for (const cell& c : before) {
                height_total += c.height;
                change_total += c.net_change;
            }
            cell_pos pos = start;
            walk(g.land, pos);
            ASSERT_GE(pos.x, 0);
            ASSERT_LT(pos.x, wg.size_x);
            ASSERT_GE(pos.y, 0);
            ASSERT_LT(pos.y, wg.size_y);
            const std::vector<cell> after = g.snapshot();
            for (std::size_t i = 0; i < after.size(); ++i) {
                ASSERT_EQ(after[i].height - before[i].height, after[i].net_change - before[i].net_change);
                ASSERT_EQ(after[i].vegetation, before[i].vegetation);
                height_total -= after[i].height;
                change_total -= after[i].net_change;
                moved += std::abs(after[i].height - before[i].height);
            }
            ASSERT_EQ(height_total, 0) << "walk " << n;
            ASSERT_EQ(change_total, 0) << "walk " << n;
            const cell& here = g.land.cells[pos.x][pos.y];
            const double limit = here.vegetation < 0.3 ? bare : veg;
            for (int sx = -1; sx <= 1; ++sx) {
                for (int sy = -1; sy <= 1; ++sy) {
                    const double distance = sx != 0 && sy != 0 ? std::sqrt(2.0) : 1.0;
                    const double slope =
                        (g.at(pos.x + sx, pos.y + sy).height - here.height) * static_cast<double>(wg.slab_height) /
                        distance;
                    ASSERT_LE(std::fabs(slope), limit) << "walk " << n << " stopped on a steep slope";
                }
            }
        }
            if (wg.size_x * wg.size_y > 1) {
            EXPECT_GT(moved, 0);
        }
    }
}

// Where many walks leave the sand, recorded from the plain walk: the walk in a
// run must move every slab the same way and stop at the same cells.
TEST_P(AvalancheWalk, ManyWalksLeaveTheSameLandscape) {
    const std::uint64_t fingerprints[] = {
        773789225585095860ull,  17675312599566290605ull, 7240536489474738107ull, 4890250028977066031ull,
        15216791771079521880ull, 9885237573593719796ull, 13154590630774899506ull, 15294252951392232704ull};
    std::size_t k = 0;
    for (const walk_ground& wg : WALK_GROUNDS) {
        SCOPED_TRACE(::testing::Message() << wg.size_x << " x " << wg.size_y << ", seed " << wg.seed);
        ground g(wg.size_x, wg.size_y, wg.slab_height, wg.repose_bare, wg.repose_veg);
        std::mt19937 bits(wg.seed + 100);
        rough_ground(g, bits);
        walk_runner walk{GetParam()};
        walk.start(g.land);
        std::uint64_t fingerprint = 1469598103934665603ull;
        const auto mix = [&fingerprint](std::int64_t v) {
            fingerprint = (fingerprint ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
        };
        for (int n = 0; n < 2000; ++n) {
            cell_pos pos = disturb(g, bits);
            walk.noticed(g.land.cells[pos.x][pos.y].height);
            walk(g.land, pos);
            mix(pos.x);
            mix(pos.y);
        }
        for (const cell& c : g.snapshot()) {
            mix(c.height);
            mix(c.net_change);
        }
        EXPECT_EQ(fingerprint, fingerprints[k++]);
    }
}

INSTANTIATE_TEST_SUITE_P(Plain, AvalancheWalk, ::testing::Values(walker::plain));
INSTANTIATE_TEST_SUITE_P(InRun, AvalancheWalk, ::testing::Values(walker::in_run));

} // namespace
