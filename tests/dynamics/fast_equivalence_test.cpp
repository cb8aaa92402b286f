// The fast shadow test and avalanche walk (lee tables, cached thresholds, a
// height bound carried through the run) against the literal versions: the
// same answers, the same grids, the same draws.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/landscapes.h"
#include "support/test_calls.h"
#include "dynamics/avalanche.h"
#include "dynamics/run_context.h"
#include "dynamics/scenario.h"
#include "dynamics/shadow.h"
#include "dynamics/transport.h"
#include "model/model.h"
#include "random/ranmar.h"
#include "reference/literal_dynamics.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

struct grid_shape {
    int size_x;
    int size_y;
};

// Call this before either fill function, since both loop over the sizes set here. The repose
// angles are not passed in, so a test that needs particular ones must write them afterwards, as
// the avalanche test does.
void set_parameters(landscape& land, grid_shape grid, float shadow_angle, float slab_height) {
    test_support::land_spec wanted;
    wanted.size_x = grid.size_x;
    wanted.size_y = grid.size_y;
    wanted.shadow_angle = shadow_angle;
    wanted.slab_height = slab_height;
    wanted.keep_cells = true; // the cells are laid by the caller
    test_support::set_landscape(land, wanted);
}

// Rough ground with ridges and pits, so that hits come at many distances.
void fill_rough(landscape& land, std::mt19937& rng, int low, int high) {
    std::uniform_int_distribution<int> base(low, high);
    std::uniform_int_distribution<int> spike(0, 9);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            // With low -3 and high 6 the span is 10, so one cell in ten becomes a ridge 40 higher
            // and one in ten a pit 20 lower. Heights then run from -23 to 46, far inside 16 bits.
            int h = base(rng);
            const int s = spike(rng);
            if (s == 0) h += 4 * (high - low + 1);
            if (s == 1) h -= 2 * (high - low + 1);
            land.cells[x][y] = cell{static_cast<std::int16_t>(h), 0.0f, 0};
        }
    }
}

// Compares the cells in use, bit for bit.
::testing::AssertionResult same_grid(const landscape& a, const landscape& b) {
    // The sizes of the first landscape bound the loop for both, so the two must have the same
    // shape. Cells outside the grid may differ without notice.
    for (int x = 0; x < a.size_x; ++x) {
        for (int y = 0; y < a.size_y; ++y) {
            const cell& p = a.cells[x][y];
            const cell& q = b.cells[x][y];
            // Vegetation is compared by its bits because float equality would let 0.0 match -0.0
            // and would make a NaN differ from itself.
            if (p.height != q.height || p.net_change != q.net_change ||
                std::bit_cast<std::uint32_t>(p.vegetation) != std::bit_cast<std::uint32_t>(q.vegetation)) {
                return ::testing::AssertionFailure()
                       << "cell (" << x << ", " << y << "): height " << p.height << " vs " << q.height
                       << ", net change " << p.net_change << " vs " << q.net_change << ", vegetation "
                       << p.vegetation << " vs " << q.vegetation;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// The assignment carries the parameters along with the cells, so the copy needs no call to
// set_parameters.
void copy_landscape(landscape& to, const landscape& from) { to = from; }

// Every cell of the grid asked both ways.
::testing::AssertionResult shadow_agrees_everywhere(const landscape& land, wind_period wind, run_context& context) {
    int hits = 0;
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const cell_pos pos{x, y};
            const int expected = literal_in_shadow(land, wind, pos);
            const int fast = in_shadow(land, wind, pos, context);
            // The overload without a context is held to the same answer, so a mismatch shows
            // whether the carried context or the shared test is at fault.
            const int plain = in_shadow(land, wind, pos);
            if (fast != expected || plain != expected) {
                return ::testing::AssertionFailure() << "cell (" << x << ", " << y << "): literal " << expected
                                                     << ", fast " << fast << ", plain " << plain;
            }
            // Summing the answers gives a count of hits because each is 0 or 1. The count goes
            // into the success message and decides nothing.
            hits += expected;
        }
    }
    return ::testing::AssertionSuccess() << hits << " hits";
}

// The winds mix both axes, both signs, diagonals, steps with a common factor such as (2, 2) and
// (6, -6), and hops far longer than most of the grids: 250 columns is 25 times the width of a 10
// by 10 grid. Calm, (0, 0), is not in this table; it appears in the whole runs instead.
const wind_period WINDS[] = {
    {1, 0, 1},   {0, 1, 1},     {3, 1, 1},    {1, 3, 1},    {2, 2, 1},   {5, 2, 1},   {-1, 0, 1},
    {0, -1, 1},  {-2, -1, 1},   {2, -3, 1},   {-2, 1, 1},   {1, -5, 1},  {22, 15, 1}, {11, -15, 1},
    {13, 37, 1}, {-7, 25, 1},   {250, -3, 1}, {-40, 90, 1}, {1, 1, 1},   {6, -6, 1},  {120, 0, 1},
    {0, 333, 1}, {-1000, 7, 1}, {3, -700, 1},
};

// Most shapes are not square, so swapping x and y in a size or an index shows up. The single cell
// and the very long, thin grids are the extremes.
const grid_shape GRIDS[] = {{10, 10}, {17, 9}, {5, 200}, {1, 1}, {2, 7}, {31, 31}, {9, 2}, {3, 900}, {760, 4}};

} // namespace

TEST(FastShadow, MatchesLiteralForEveryWindAndGridShape) {
    auto land = std::make_unique<landscape>();
    std::mt19937 rng(7);
    const float angles[] = {15.0f, 30.0f, 5.0f};
    const float slabs[] = {0.1f, 1.0f, 0.37f};
    int case_index = 0;
    for (const grid_shape grid : GRIDS) {
        for (const wind_period wind : WINDS) {
            // The angle changes with every case and the slab height with every third, so nine
            // cases in a row cover all nine pairs. There are 24 winds, a multiple of three, so a
            // given wind keeps its angle on every grid while its slab height shifts: wind (1, 0)
            // always gets 15, with slab 0.1 on the first grid and 0.37 on the second. Adding or
            // removing a wind changes this pairing.
            const float angle = angles[case_index % 3];
            const float slab = slabs[(case_index / 3) % 3];
            ++case_index;
            set_parameters(*land, grid, angle, slab);
            fill_rough(*land, rng, -3, 6);
            run_context context;
            // The context is started only once the parameters and heights are in place, because
            // its height bound has to cover the ground it will be used on.
            begin_run(context, *land);
            SCOPED_TRACE(::testing::Message() << grid.size_x << " x " << grid.size_y << " wind (" << wind.dx << ", "
                                              << wind.dy << ") angle " << angle << " slab " << slab);
            EXPECT_TRUE(shadow_agrees_everywhere(*land, wind, context));
        }
    }
}

// Slopes that every rise reaches, that no rise reaches, zero and undefined
// slab heights, negative ones (the slope then falls as the rise grows).
TEST(FastShadow, MatchesLiteralForOddAnglesAndSlabHeights) {
    auto land = std::make_unique<landscape>();
    std::mt19937 rng(11);
    // The tangent is huge near 90, turns negative beyond it (-1 at 135) and comes back to about
    // zero at 180, so these values reach thresholds of either sign and any size.
    const float angles[] = {15.0f, 0.0f, -10.0f, 89.0f, 90.0f, 135.0f, 180.0f, 1e-30f, NaN, INF, -INF};
    // Zero appears with both signs because dividing by it gives infinities of opposite sign.
    // 1e-40f is below the smallest normal float, so it also exercises subnormal arithmetic.
    const float slabs[] = {0.1f, 0.0f, -0.0f, -0.1f, 1e-3f, 3.7f, 1e-40f, NaN, INF, -INF, 40000.0f};
    const wind_period winds[] = {{1, 0, 1}, {3, -2, 1}, {2, 5, 1}, {30, 4, 1}};
    for (const float angle : angles) {
        for (const float slab : slabs) {
            for (const wind_period wind : winds) {
                // The grid is kept small because the loops make 11 x 11 x 4 = 484 cases, and each
                // asks every cell three ways.
                set_parameters(*land, {13, 11}, angle, slab);
                fill_rough(*land, rng, 0, 12);
                run_context context;
                begin_run(context, *land);
                SCOPED_TRACE(::testing::Message() << "angle " << angle << " slab " << slab << " wind (" << wind.dx
                                                  << ", " << wind.dy << ")");
                EXPECT_TRUE(shadow_agrees_everywhere(*land, wind, context));
            }
        }
    }
}

// The bound follows the heights: cells raised between calls (and noted), cells
// lowered (the bound may stay high), the 16-bit extremes, and landscape
// parameters changed under a context that then rebuilds its table.
TEST(FastShadow, StaysExactAsHeightsAndParametersChange) {
    auto land = std::make_unique<landscape>();
    std::mt19937 rng(5);
    set_parameters(*land, {23, 16}, 15.0f, 0.1f);
    fill_rough(*land, rng, 2, 6);
    run_context context;
    begin_run(context, *land);
    // These two ranges are the valid indexes of the 23 by 16 grid set above and must change with
    // it.
    std::uniform_int_distribution<int> pick_x(0, 22);
    std::uniform_int_distribution<int> pick_y(0, 15);
    // The range leans upward so that cells keep rising past the old bound. Even 40 raises of 60 on
    // one cell add only 2400, so the cast back to 16 bits loses nothing.
    std::uniform_int_distribution<int> amount(-30, 60);
    const wind_period winds[] = {{1, 0, 1}, {2, 1, 1}, {-1, 4, 1}};
    for (int round = 0; round < 40; ++round) {
        cell_ref c = land->cells[pick_x(rng)][pick_y(rng)];
        c.height = static_cast<std::int16_t>(c.height + amount(rng));
        // Every write is noted before the next question is asked. A raise left out could put a
        // cell above the bound, and a search that trusts the bound could then stop too early and
        // miss a hit.
        note_height(context, c.height);
        // The context is not told of this change or the next one; it has to notice by itself. Both
        // last, so rounds 20 to 29 run at angle 45 with slab 0.1, and rounds 30 to 39 at angle 45
        // with slab 0.5.
        if (round == 20) land->shadow_angle = 45.0f;
        if (round == 30) land->slab_height = 0.5f;
        const wind_period wind = winds[round % 3];
        SCOPED_TRACE(::testing::Message() << "round " << round);
        EXPECT_TRUE(shadow_agrees_everywhere(*land, wind, context));
    }
    // The rise from the lowest to the highest possible height is 65535, which does not fit in 16
    // bits, so height differences have to be taken in a wider type.
    land->cells[3][4].height = INT16_MAX;
    land->cells[9][9].height = INT16_MIN;
    land->cells[10][9].height = INT16_MIN;
    // Only the highest value needs noting, because the bound is an upper one and the two lowered
    // cells cannot break it.
    note_height(context, INT16_MAX);
    for (const wind_period wind : winds) EXPECT_TRUE(shadow_agrees_everywhere(*land, wind, context));
    // The angle is still 45 from the rounds above, with a tangent of 1, and the largest rise now
    // stands for 65535 x 0.0001, about 6.55 in height.
    land->slab_height = 1e-4f; // a rise of 65535 over a short way just reaches the slope
    for (const wind_period wind : winds) EXPECT_TRUE(shadow_agrees_everywhere(*land, wind, context));
}

// A hop so long that its one pass visits more cells than a lee table holds:
// the test falls back to the scan as it reads, with the same answers.
TEST(FastShadow, MatchesLiteralForHopsTooLongForATable) {
    auto land = std::make_unique<landscape>();
    std::mt19937 rng(13);
    set_parameters(*land, {4, 3}, 15.0f, 0.1f);
    fill_rough(*land, rng, 0, 9);
    run_context context;
    begin_run(context, *land);
    for (const wind_period wind : {wind_period{1'100'000, 3, 1}, wind_period{-2, 1'200'000, 1}}) {
        // Two opposite corners and an inner cell of the 4 by 3 grid are asked, which keeps the
        // number of very long scans small.
        for (const cell_pos pos : {cell_pos{0, 0}, cell_pos{3, 2}, cell_pos{1, 1}}) {
            EXPECT_EQ(in_shadow(*land, wind, pos, context), literal_in_shadow(*land, wind, pos));
        }
    }
}

namespace {

// Piles and pits on level ground, vegetation on both sides of 0.3.
void fill_piles(landscape& land, std::mt19937& rng) {
    std::uniform_int_distribution<int> base(0, 3);
    std::uniform_int_distribution<int> pile(0, 14);
    // 0.2999999f lies only a few float steps below 0.3f, and 0.3f sits on the limit itself, so a
    // comparison that rounds differently or treats equality differently can send a walk another
    // way.
    const float vegetation[] = {0.0f, 0.29f, 0.3f, 0.5f, 1.0f, 0.2999999f};
    std::uniform_int_distribution<int> veg(0, 5);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            // Most cells stay between 0 and 3. One in fifteen is raised by 25, one in fifteen is
            // lowered by 12, and a few in every third column are raised by 90, so heights span -12
            // to 93.
            int h = base(rng);
            const int p = pile(rng);
            if (p == 0) h += 25;
            if (p == 1) h -= 12;
            if (p == 2 && x % 3 == 0) h += 90; // beyond the walk's table of small differences
            // The net change starts between -7 and 7 rather than at zero, so a walk that overwrote
            // the count instead of adding to it would leave a different grid.
            land.cells[x][y] = cell{static_cast<std::int16_t>(h), vegetation[veg(rng)], static_cast<std::int16_t>(p - 7)};
        }
    }
}

struct repose_case {
    grid_shape grid;
    float slab_height;
    float repose_bare;
    float repose_veg;
};

} // namespace

TEST(FastAvalanche, LeavesTheSameGridAndStopAsTheLiteralWalk) {
    // Besides ordinary angles, the cases include equal ones, bare ground steeper than vegetated (5
    // against 3, 89 against 30), a zero slab height, and NaN and infinity as angles. The last two
    // grids are long in one direction each.
    const repose_case cases[] = {
        {{11, 11}, 0.1f, 30.0f, 35.0f}, {{1, 1}, 0.1f, 30.0f, 35.0f},   {{2, 2}, 0.1f, 30.0f, 35.0f},
        {{2, 9}, 0.2f, 20.0f, 40.0f},   {{7, 1}, 0.1f, 30.0f, 30.0f},   {{16, 12}, 1.0f, 46.0f, 60.0f},
        {{13, 17}, 0.05f, 5.0f, 3.0f},  {{9, 9}, 0.1f, 89.0f, 30.0f},   {{12, 5}, 0.3f, 33.3f, 71.0f},
        {{10, 10}, 0.1f, NaN, 30.0f},   {{8, 8}, 0.0f, 30.0f, 35.0f},   {{9, 7}, 0.1f, 30.0f, INF},
        {{730, 6}, 0.1f, 30.0f, 35.0f}, {{5, 1030}, 0.2f, 20.0f, 40.0f},
    };
    auto fast = std::make_unique<landscape>();
    auto literal = std::make_unique<landscape>();
    std::mt19937 rng(3);
    for (const repose_case& rc : cases) {
        SCOPED_TRACE(::testing::Message() << rc.grid.size_x << " x " << rc.grid.size_y << " slab "
                                          << rc.slab_height << " angles " << rc.repose_bare << "/" << rc.repose_veg);
        set_parameters(*fast, rc.grid, 15.0f, rc.slab_height);
        // The repose angles are written after set_parameters, which lays out the landscape afresh,
        // and before begin_run, because the walk uses thresholds cached in the context.
        fast->repose_bare = rc.repose_bare;
        fast->repose_veg = rc.repose_veg;
        fill_piles(*fast, rng);
        // The ground is drawn once and copied, since a second fill would take further numbers from
        // the generator and give different ground.
        copy_landscape(*literal, *fast);
        run_context context;
        begin_run(context, *fast);
        std::uniform_int_distribution<int> pick_x(0, rc.grid.size_x - 1);
        std::uniform_int_distribution<int> pick_y(0, rc.grid.size_y - 1);
        std::uniform_int_distribution<int> sign(0, 1);
        // The grids are not reset between calls, so each walk starts on ground shaped by the
        // earlier ones and the context is carried through all 300.
        for (int call = 0; call < 300; ++call) {
            // A slab taken or given, then the walk, as after erosion and deposition.
            const cell_pos start{pick_x(rng), pick_y(rng)};
            const int change = sign(rng) ? 1 : -1;
            // Both landscapes get the identical change. The context is not told of a raise here,
            // so the check of the bound after the loop covers this cell as well.
            for (landscape* land : {fast.get(), literal.get()}) {
                land->cells[start.x][start.y].height = static_cast<std::int16_t>(land->cells[start.x][start.y].height + change);
                land->cells[start.x][start.y].net_change =
                    static_cast<std::int16_t>(land->cells[start.x][start.y].net_change + change);
            }
            // Each walk gets its own copy of the start because it takes the position by reference
            // and leaves it where the walk stopped.
            cell_pos fast_pos = start;
            cell_pos literal_pos = start;
            avalanche(*fast, fast_pos, context);
            literal_avalanche(*literal, literal_pos);
            // These are fatal checks: once the two differ, every later call would start from
            // different ground and its failures would say nothing new.
            ASSERT_EQ(fast_pos.x, literal_pos.x) << "call " << call;
            ASSERT_EQ(fast_pos.y, literal_pos.y) << "call " << call;
            ASSERT_TRUE(same_grid(*fast, *literal)) << "call " << call;
        }
        // The bound is still above every cell after all those walks.
        for (int x = 0; x < rc.grid.size_x; ++x) {
            // The bound may be higher than the tallest cell, as lowering a cell need not lower it;
            // only a cell above it is an error.
            for (int y = 0; y < rc.grid.size_y; ++y) ASSERT_LE(fast->cells[x][y].height, context.height_bound);
        }
    }
}

// A walk that would carry a height past its 16-bit range stops the run the same
// way, at the same move, with the same message.
TEST(FastAvalanche, StopsAtTheSixteenBitLimitLikeTheLiteralWalk) {
    auto fast = std::make_unique<landscape>();
    auto literal = std::make_unique<landscape>();
    set_parameters(*fast, {6, 6}, 15.0f, 0.1f);
    for (int x = 0; x < 6; ++x) {
        for (int y = 0; y < 6; ++y) fast->cells[x][y] = cell{0, 0.0f, 0};
    }
    // The peak stands 32867 above its neighbour at -100, so a slab is bound to move there. That
    // neighbour's count is already 32767, and one more would be 32768, past the 16-bit limit.
    fast->cells[2][2].height = INT16_MAX;
    fast->cells[3][2].net_change = INT16_MAX; // the lowest neighbour cannot count one more slab
    fast->cells[3][2].height = -100;
    copy_landscape(*literal, *fast);
    run_context context;
    begin_run(context, *fast);
    cell_pos fast_pos{2, 2};
    cell_pos literal_pos{2, 2};
    std::string fast_message;
    std::string literal_message;
    // Each walk has its own try block, so the literal one still runs after the fast one has
    // thrown.
    try {
        avalanche(*fast, fast_pos, context);
    } catch (const run_stopped& stop) {
        fast_message = stop.what();
    }
    try {
        literal_avalanche(*literal, literal_pos);
    } catch (const run_stopped& stop) {
        literal_message = stop.what();
    }
    // Without this check, two walks that both finished normally would leave two empty messages and
    // pass as equal.
    EXPECT_FALSE(literal_message.empty());
    EXPECT_EQ(fast_message, literal_message);
    // The grids are compared after the throw too, so both walks must have made the same changes up
    // to the moment they stopped.
    EXPECT_TRUE(same_grid(*fast, *literal));
}

namespace {

struct run_case {
    const char* name;
    grid_shape grid;
    float shadow_angle;
    float slab_height;
    float vegetated_share;
    int total_iterations;
    int season_iterations;
    wind_period periods[PERIOD_COUNT];
};

// The seed here shapes only the ground. The draws made during a run come from the ranmar
// generator, which each test seeds separately.
void build_run(model_record& record, const run_case& rc, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::copy(std::begin(rc.periods), std::end(rc.periods), std::begin(record.periods));
    record.total_iterations = rc.total_iterations;
    record.season_iterations = rc.season_iterations;
    landscape& land = record.land;
    set_parameters(land, rc.grid, rc.shadow_angle, rc.slab_height);
    std::uniform_int_distribution<int> height(3, 5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            // The second draw is made only for cells chosen to be vegetated. With a share of 0.3
            // about three cells in ten get a cover spread evenly between 0 and 1; with a share of
            // 0 every cell is bare.
            const float veg = unit(rng) < rc.vegetated_share ? unit(rng) : 0.0f;
            land.cells[x][y] = cell{static_cast<std::int16_t>(height(rng)), veg, 0};
        }
    }
    // A ridge and a hollow, so that lee slopes form at once.
    for (int y = 0; y < land.size_y; ++y) {
        // On a grid 24 wide the ridge is column 8 and the hollow column 16; on one 5 wide they are
        // columns 1 and 3. Both keep the vegetation drawn above.
        land.cells[land.size_x / 3][y].height = 14;
        land.cells[(2 * land.size_x) / 3][y].height = 0;
    }
}

// The single-event test takes its ground from the second entry by index, so reordering this table
// changes what that test covers.
const run_case RUNS[] = {
    {"steady wind on sand", {24, 20}, 15.0f, 0.1f, 0.0f, 40, 10, {{1, 0, 50}, {1, 0, 50}, {1, 0, 50}, {1, 0, 50}, {1, 0, 50}, {1, 0, 50}, {1, 0, 50}, {1, 0, 50}, {1, 0, 50}, {1, 0, 50}, {1, 0, 50}, {1, 0, 50}}},
    {"varied winds with a calm, vegetated", {18, 27}, 15.0f, 0.1f, 0.3f, 36, 4,
     {{1, 0, 3}, {2, 1, 3}, {0, 0, 2}, {-1, 3, 3}, {-2, -1, 3}, {5, -7, 3}, {0, -1, 3}, {30, 2, 2}, {1, 1, 3}, {-3, 0, 3}, {2, -5, 3}, {1, 4, 3}}},
    {"long hops on a narrow grid", {5, 40}, 20.0f, 0.2f, 0.1f, 30, 7,
     {{1, 1, 5}, {7, 0, 5}, {0, 45, 5}, {3, -2, 5}, {1, 1, 5}, {-9, 13, 5}, {1, 1, 5}, {2, 2, 5}, {1, 0, 5}, {0, 1, 5}, {4, 4, 5}, {1, 1, 5}}},
    {"beyond 701 cells, not square", {6, 760}, 15.0f, 0.1f, 0.2f, 3, 2,
     {{0, 1, 1}, {1, 1, 1}, {-1, 3, 1}, {0, 0, 1}, {2, 1, 1}, {0, -1, 1}, {1, 0, 1}, {0, 2, 1}, {1, -1, 1}, {0, 1, 1}, {3, 5, 1}, {0, 1, 1}}},
    {"steep lee, thick slabs", {15, 15}, 35.0f, 0.5f, 0.2f, 30, 5,
     {{1, 0, 4}, {0, 1, 4}, {-1, 0, 4}, {0, -1, 4}, {1, 0, 4}, {0, 1, 4}, {-1, 0, 4}, {0, -1, 4}, {1, 0, 4}, {0, 1, 4}, {-1, 0, 4}, {0, -1, 4}}},
};

} // namespace

// Whole seeded runs: the program's run and the literal run leave the same grid
// and the generator at the same place.
TEST(FastRun, WholeSeededRunsMatchTheLiteralRun) {
    auto fast = std::make_unique<model_record>();
    auto literal = std::make_unique<model_record>();
    for (const run_case& rc : RUNS) {
        SCOPED_TRACE(rc.name);
        // The record is reused, and build_run sets only the periods, the iteration counts and the
        // landscape. Copying the whole record afterwards gives both runs the same start, including
        // anything left from the previous case.
        build_run(*fast, rc, 17);
        *literal = *fast;
        // Both runs draw from the one shared generator, so it is put back to the same state before
        // each of them.
        ranmar_init(1802, 9373);
        scenario_hooks quiet;
        quiet.print_progress = false;
        run_scenario(*fast, quiet);
        // This draw has to come before the generator is seeded again. It matches the literal one
        // only if both runs left the generator in the same state, which catches an extra or
        // missing draw that left no trace in the grid.
        const double fast_next = ranmar_next();
        ranmar_init(1802, 9373);
        literal_run_scenario(*literal);
        const double literal_next = ranmar_next();
        EXPECT_TRUE(same_grid(fast->land, literal->land));
        EXPECT_EQ(fast_next, literal_next);
    }
}

// Single events through every entry: the one with a context carried along, the
// one that makes its own, and the literal one give the same counts and grids.
TEST(FastRun, SingleEventsMatchTheLiteralEvent) {
    auto with_context = std::make_unique<model_record>();
    auto without = std::make_unique<model_record>();
    auto literal = std::make_unique<model_record>();
    build_run(*with_context, RUNS[1], 23);
    *without = *with_context;
    *literal = *with_context;
    const wind_period winds[] = {{1, 0, 1}, {-2, 3, 1}, {18, 1, 1}, {0, -1, 1}};
    run_context context;
    // The context is started once, on this record's landscape alone, and then has to stay right
    // through all 600 events and three changes of wind.
    begin_run(context, with_context->land);
    for (int event = 0; event < 600; ++event) {
        // Each wind blows for 150 events in a row: events 0 to 149 use the first and 450 to 599
        // the last.
        const wind_period wind = winds[(event / 150) % 4];
        // Seeding with the event number gives every event its own draws, and repeating it before
        // each version makes all three see the same ones.
        ranmar_init(1802, event);
        const int a = transport_slab(with_context->land, wind, context);
        ranmar_init(1802, event);
        const int b = transport_slab(without->land, wind);
        ranmar_init(1802, event);
        const int c = literal_transport_slab(literal->land, wind);
        ASSERT_EQ(a, c) << "event " << event;
        ASSERT_EQ(b, c) << "event " << event;
        ASSERT_TRUE(same_grid(with_context->land, literal->land)) << "event " << event;
        ASSERT_TRUE(same_grid(without->land, literal->land)) << "event " << event;
    }
}
