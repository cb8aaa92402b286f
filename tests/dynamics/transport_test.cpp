// The slab transport event: its cell queries, the hop, and whole events checked
// against a replay of the generator.
#include "support/test_calls.h"
#include "dynamics/transport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dynamics/shadow.h"
#include "random/ranmar.h"
#include "tests/dynamics/transport_support.h"

using namespace transport_support;

namespace {

TEST(TransportQueries, BareMeansHeightZeroOrLess) {
    const struct {
        std::int16_t height;
        int bare;
    } cases[] = {{INT16_MIN, 1}, {-3, 1}, {-1, 1}, {0, 1}, {1, 0}, {2, 0}, {INT16_MAX, 0}};
    auto land = make_land(1, 1);
    for (const auto& c : cases) {
        at(*land, 0, 0).height = c.height;
        EXPECT_EQ(is_bare(*land, {0, 0}), c.bare) << "height " << c.height;
    }
}

TEST(TransportQueries, ErodibilityIsOneLessVegetation) {
    const struct {
        float vegetation;
        float erodibility;
    } cases[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.25f, 0.75f}, {0.3f, 0.7f}, {1.5f, -0.5f}};
    auto land = make_land(1, 1);
    for (const auto& c : cases) {
        at(*land, 0, 0).vegetation = c.vegetation;
        EXPECT_EQ(erodibility(*land, {0, 0}), c.erodibility) << "vegetation " << c.vegetation;
    }
}

TEST(TransportQueries, DepositChanceIsWorkedInDoubleAndHeldAsFloat) {
    const struct {
        float vegetation;
        float p;
        float chance;
    } cases[] = {
        {0.0f, 0.4f, 0.4f}, // no vegetation: the bare or sand probability itself
        {1.0f, 0.4f, 1.0f}, // full vegetation always takes the slab
        {1.0f, 0.0f, 1.0f},
        {0.5f, 1.0f, 1.0f}, // p = 1 always takes it
        {0.0f, 0.0f, 0.0f},
        // Worked in float this would round to 0x1.28f5c4p-1 instead.
        {0.3f, 0.4f, 0x1.28f5c2p-1f},
    };
    auto land = make_land(1, 1);
    for (const auto& c : cases) {
        at(*land, 0, 0).vegetation = c.vegetation;
        EXPECT_EQ(deposit_chance(*land, {0, 0}, c.p), c.chance) << "vegetation " << c.vegetation << ", p " << c.p;
    }
}

TEST(TransportHop, WrapsAtBothEdgesOfBothAxes) {
    const struct {
        cell_pos from;
        int dx;
        int dy;
        cell_pos to;
    } cases[] = {
        {{98, 10}, 3, 0, {1, 10}},
        {{1, 10}, -3, 0, {98, 10}},
        {{99, 49}, 1, 1, {0, 0}},
        {{0, 0}, -1, -1, {99, 49}},
        {{5, 48}, 0, 4, {5, 2}},
        {{5, 2}, 0, -4, {5, 48}},
        {{20, 20}, 100, 50, {20, 20}},     // once round the grid
        {{20, 20}, -301, 151, {19, 21}},   // several times round
        {{99, 0}, INT32_MAX, INT32_MIN, {static_cast<int>((99 + static_cast<std::int64_t>(INT32_MAX)) % 100),
                                         static_cast<int>((static_cast<std::int64_t>(INT32_MIN) % 50 + 50) % 50)}},
    };
    auto land = make_land(100, 50);
    for (const auto& c : cases) {
        const cell_pos to = hop(*land, wind_period{c.dx, c.dy, 0}, c.from);
        EXPECT_EQ(to.x, c.to.x) << "from (" << c.from.x << ", " << c.from.y << ") by (" << c.dx << ", " << c.dy << ")";
        EXPECT_EQ(to.y, c.to.y) << "from (" << c.from.x << ", " << c.from.y << ") by (" << c.dx << ", " << c.dy << ")";
    }
}

// ---- Whole events replayed against the generator ----

enum class pick { lee, bare, kept, gave };

struct prediction {
    std::vector<pick> picks; // what became of each drawn cell
    cell_pos lifted{};
    cell_pos landing{};
};

// Replays one event from the live generator on `land`, with the event's rules
// written out anew: a cell is drawn x then y; a cell in the lee or bare is
// replaced without a draw; any other cell takes an erosion draw; the slab hops
// at least once, lands without a draw in the lee and otherwise on a draw against
// the deposition chance. Assumes the grid is too gentle for any slab to avalanche.
prediction replay_event(landscape& land, wind_period wind) {
    prediction p;
    for (;;) {
        const cell_pos pos{static_cast<int>(ranmar_next() * land.size_x),
                           static_cast<int>(ranmar_next() * land.size_y)};
        const cell& c = land.cells[pos.x][pos.y];
        if (in_shadow(land, wind, pos)) {
            p.picks.push_back(pick::lee);
        } else if (c.height <= 0) {
            p.picks.push_back(pick::bare);
        } else if (ranmar_next() > static_cast<float>(1.0 - c.vegetation)) {
            p.picks.push_back(pick::kept);
        } else {
            p.picks.push_back(pick::gave);
            p.lifted = pos;
            break;
        }
    }
    --land.cells[p.lifted.x][p.lifted.y].height;
    --land.cells[p.lifted.x][p.lifted.y].net_change;
    cell_pos pos = p.lifted;
    for (;;) {
        pos.x = ((pos.x + wind.dx) % land.size_x + land.size_x) % land.size_x;
        pos.y = ((pos.y + wind.dy) % land.size_y + land.size_y) % land.size_y;
        if (in_shadow(land, wind, pos)) break;
        const cell& c = land.cells[pos.x][pos.y];
        const double p_cell = c.height <= 0 ? land.p_bare : land.p_sand;
        if (ranmar_next() <= static_cast<float>((1.0 - p_cell) * c.vegetation + p_cell)) break;
    }
    ++land.cells[pos.x][pos.y].height;
    ++land.cells[pos.x][pos.y].net_change;
    p.landing = pos;
    return p;
}

// 4 x 4, a ridge 40 slabs high at x = 0 whose lee (for winds along +x) covers
// x = 1, bare cells at x = 2 and low sand at x = 3. Slabs of 0.01 keep every
// step far below the angle of repose.
std::unique_ptr<landscape> ridge_land() {
    auto land = make_land(4, 4);
    land->shadow_angle = 15.0f; // a 27-slab rise one cell upwind casts a lee
    land->p_bare = 0.3f;
    land->p_sand = 0.6f;
    const std::int16_t heights[4] = {40, 2, 0, 1};
    const float vegetation[4] = {0.5f, 0.2f, 0.8f, 0.35f};
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) land->cells[x][y] = cell{heights[x], vegetation[(x + y) % 4], 0};
    }
    return land;
}

TEST(TransportEvent, CountsEveryDrawnCellIncludingRejectedOnes) {
    const wind_period wind{1, 0, 7};
    auto land = ridge_land();
    for (int y = 0; y < 4; ++y) {
        ASSERT_EQ(in_shadow(*land, wind, {1, y}), 1);
        ASSERT_EQ(in_shadow(*land, wind, {3, y}), 0);
    }
    // A seed whose event draws a cell in the lee, then a bare one, then one that
    // keeps its slab, then the source.
    const std::vector<pick> wanted{pick::lee, pick::bare, pick::kept, pick::gave};
    int seed = -1;
    auto trial = copy_of(*land);
    for (int kl = 0; kl <= 30081 && seed < 0; ++kl) {
        ranmar_init(1802, kl);
        const prediction p = replay_event(*trial, wind);
        if (p.picks == wanted) seed = kl;
        for (const cell_pos changed : {p.lifted, p.landing}) {
            trial->cells[changed.x][changed.y] = land->cells[changed.x][changed.y];
        }
    }
    ASSERT_GE(seed, 0);

    ranmar_init(1802, seed);
    auto expected = copy_of(*land);
    const prediction p = replay_event(*expected, wind);
    const ranmar_state after = ranmar;
    ranmar_init(1802, seed);
    EXPECT_EQ(transport_slab(*land, wind), 4);
    EXPECT_TRUE(same_sand(*land, *expected));
    EXPECT_TRUE(same_state(ranmar, after)) << "the event drew more or fewer numbers than its cells call for";
    EXPECT_EQ(at(*land, p.lifted.x, p.lifted.y).height, p.lifted.x == 0 ? 39 : 0);
}

TEST(TransportEvent, ReplayedGeneratorPredictsEveryDraw) {
    const wind_period winds[] = {{1, 0, 1}, {0, 1, 1}, {2, 1, 1}, {-3, 2, 1}, {1, -5, 1}, {4, 4, 1}};
    for (const wind_period wind : winds) {
        for (int kl = 0; kl < 6; ++kl) {
            auto land = ridge_land();
            auto expected = copy_of(*land);
            ranmar_init(1802, kl);
            for (int event = 0; event < 25; ++event) {
                const ranmar_state before = ranmar;
                const prediction p = replay_event(*expected, wind);
                const ranmar_state after = ranmar;
                ranmar = before;
                const int count = transport_slab(*land, wind);
                ASSERT_EQ(count, static_cast<int>(p.picks.size()))
                    << "wind (" << wind.dx << ", " << wind.dy << "), seed " << kl << ", event " << event;
                ASSERT_TRUE(same_sand(*land, *expected))
                    << "wind (" << wind.dx << ", " << wind.dy << "), seed " << kl << ", event " << event;
                ASSERT_TRUE(same_state(ranmar, after))
                    << "wind (" << wind.dx << ", " << wind.dy << "), seed " << kl << ", event " << event;
            }
        }
    }
}

TEST(TransportEvent, DrawEqualToItsThresholdSucceeds) {
    // Source x = 0 and bare landing x = 1 (p_bare = 0) get an erodibility and a
    // deposition chance equal to the erosion and the deposition draw that the
    // event will make: every draw is a multiple of 2^-24, so both are exact floats.
    int seed = 0;
    for (;; ++seed) {
        ranmar_init(1802, seed);
        if (ranmar_next() < 0.5) break; // the first cell drawn is x = 0
    }
    ranmar_init(1802, seed);
    const ranmar_state start = ranmar;
    ranmar = state_after(start, 2);
    const double erosion_draw = ranmar_next();
    const double deposition_draw = ranmar_next();

    auto land = make_land(2, 1);
    land->p_bare = 0.0f;
    at(*land, 0, 0) = cell{5, static_cast<float>(1.0 - erosion_draw), 0};
    at(*land, 1, 0).vegetation = static_cast<float>(deposition_draw);
    ASSERT_EQ(static_cast<double>(erodibility(*land, {0, 0})), erosion_draw);
    ASSERT_EQ(static_cast<double>(deposit_chance(*land, {1, 0}, 0.0f)), deposition_draw);

    ranmar = start;
    EXPECT_EQ(transport_slab(*land, wind_period{1, 0, 1}), 1);
    EXPECT_EQ(at(*land, 0, 0).height, 4);
    EXPECT_EQ(at(*land, 1, 0).height, 1);
    EXPECT_TRUE(same_state(ranmar, state_after(start, 4)));
}

// ---- Bare, vegetated and certain cells ----

TEST(TransportEvent, SourceOfOneSlabBecomesBareAndIsNoLongerDrawn) {
    // One slab on a 2 x 1 strip: each event must lift it from the only sand cell
    // and set it on the other, which every landing takes (p_bare = 1).
    auto land = make_land(2, 1);
    land->p_bare = 1.0f;
    at(*land, 0, 0).height = 1;
    ranmar_init(1802, 9373);
    for (int event = 0; event < 12; ++event) {
        const int from = event % 2;
        ASSERT_EQ(at(*land, from, 0).height, 1);
        ASSERT_EQ(at(*land, 1 - from, 0).height, 0);
        transport_slab(*land, wind_period{1, 0, 1});
        EXPECT_EQ(at(*land, from, 0).height, 0);
        EXPECT_EQ(is_bare(*land, {from, 0}), 1);
        EXPECT_EQ(at(*land, 1 - from, 0).height, 1);
    }
}

TEST(TransportEvent, NegativeHeightsAreBareAsSourceAndAsLanding) {
    // Only x = 0 is sand. Were -2 taken for sand, p_sand = 0 would send the slab
    // on past it; were -7 sand, it could be chosen as the source.
    auto land = make_land(3, 1);
    land->p_bare = 1.0f;
    land->p_sand = 0.0f;
    at(*land, 0, 0).height = 1;
    at(*land, 1, 0).height = -2;
    at(*land, 2, 0).height = -7;
    for (int kl = 0; kl < 20; ++kl) {
        auto trial = copy_of(*land);
        ranmar_init(1802, kl);
        transport_slab(*trial, wind_period{1, 0, 1});
        EXPECT_EQ(at(*trial, 0, 0).height, 0);
        EXPECT_EQ(at(*trial, 1, 0).height, -1);
        EXPECT_EQ(at(*trial, 1, 0).net_change, 1);
        EXPECT_EQ(at(*trial, 2, 0).height, -7);
        EXPECT_EQ(at(*trial, 2, 0).net_change, 0);
    }
}

TEST(TransportEvent, LandingInTheLeeTakesTheSlabWithoutADraw) {
    // Source x = 0 (the only erodible cell); x = 1 lies in its lee. Its deposition
    // chance is 0, so only the lee can make it take the slab.
    auto land = make_land(4, 1, 1, 0.0f);
    land->shadow_angle = 15.0f;
    land->p_sand = 0.0f;
    land->p_bare = 0.0f;
    at(*land, 0, 0).height = 40;
    at(*land, 2, 0).vegetation = 2.0f; // unerodible, and a certain landing past the lee
    at(*land, 3, 0).vegetation = 2.0f;
    const wind_period wind{1, 0, 1};
    for (int kl = 0; kl < 10; ++kl) {
        ranmar_init(1802, kl);
        auto alone = copy_of(*land);
        int counter = 0;
        pick_source(*alone, wind, counter);
        const ranmar_state after_source = ranmar;

        ranmar_init(1802, kl);
        auto event = copy_of(*land);
        transport_slab(*event, wind);
        ASSERT_EQ(in_shadow(*alone, wind, {1, 0}), 1);
        EXPECT_EQ(at(*event, 0, 0).height, 39);
        EXPECT_EQ(at(*event, 1, 0).height, 2);
        EXPECT_TRUE(same_state(ranmar, after_source)) << "a landing in the lee drew a number";
    }
}

TEST(TransportEvent, CertainLandingTakesTheSlabAtTheFirstHopWithOneDraw) {
    const struct {
        float vegetation;
        float p_bare;
    } cases[] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 1.0f}};
    for (const auto& c : cases) {
        // Source x = 0; the bare x = 1 is the first landing; x = 2 would take the
        // slab too, so a landing that wrongly refuses shows there.
        auto land = make_land(3, 1);
        land->p_sand = 0.0f;
        land->p_bare = c.p_bare;
        at(*land, 0, 0).height = 5;
        at(*land, 1, 0).vegetation = c.vegetation;
        at(*land, 2, 0).vegetation = 1.0f;
        for (int kl = 0; kl < 10; ++kl) {
            ranmar_init(1802, kl);
            auto alone = copy_of(*land);
            int counter = 0;
            pick_source(*alone, wind_period{1, 0, 1}, counter);
            const ranmar_state after_source = ranmar;

            ranmar_init(1802, kl);
            transport_slab(*land, wind_period{1, 0, 1});
            EXPECT_EQ(at(*land, 1, 0).height, 1) << "vegetation " << c.vegetation << ", p " << c.p_bare;
            EXPECT_TRUE(same_state(ranmar, state_after(after_source, 1)));
            at(*land, 0, 0).height = 5;
            at(*land, 1, 0).height = 0;
        }
    }
}

TEST(TransportEvent, FullyVegetatedCellGivesNoSlab) {
    // x = 0 has vegetation 1 (erodibility 0): only a draw of exactly 0 could lift
    // a slab from it, so every event lifts from x = 1 and lands on x = 0.
    auto land = make_land(2, 1, 50);
    land->p_sand = 1.0f;
    at(*land, 0, 0).vegetation = 1.0f;
    ranmar_init(1802, 9373);
    for (int event = 0; event < 20; ++event) transport_slab(*land, wind_period{1, 0, 1});
    EXPECT_EQ(at(*land, 0, 0).height, 70);
    EXPECT_EQ(at(*land, 0, 0).net_change, 20);
    EXPECT_EQ(at(*land, 1, 0).height, 30);
    EXPECT_EQ(at(*land, 1, 0).net_change, -20);
}

// ---- The hop ----

TEST(TransportEvent, SourceIsOfferedTheSlabOnlyAfterAHop) {
    // One slab at (1, 1); every landing takes it (p_bare = 1), the bare source
    // included, so a source offered the slab before hopping would keep it.
    const wind_period winds[] = {{1, 0, 1}, {0, 1, 1}, {-1, 0, 1}, {0, -1, 1}, {2, 1, 1}, {-5, -7, 1}};
    for (const wind_period wind : winds) {
        auto land = make_land(4, 3);
        land->p_bare = 1.0f;
        at(*land, 1, 1).height = 1;
        ranmar_init(1802, 9373);
        EXPECT_GE(transport_slab(*land, wind), 1);
        cell_pos landing{1 + wind.dx, 1 + wind.dy};
        wrap_pos(landing, 4, 3);
        EXPECT_EQ(at(*land, 1, 1).height, 0) << "wind (" << wind.dx << ", " << wind.dy << ")";
        EXPECT_EQ(at(*land, landing.x, landing.y).height, 1) << "wind (" << wind.dx << ", " << wind.dy << ")";
        EXPECT_EQ(totals_of(*land).height, 1);
    }
}

TEST(TransportEvent, HopOfTheWholeGridReturnsToTheSource) {
    const wind_period winds[] = {{4, 0, 1}, {0, 3, 1}, {-4, 0, 1}, {4, 3, 1}, {8, -6, 1}};
    for (const wind_period wind : winds) {
        // The bare source takes the slab back at the first offer, after one hop.
        auto land = make_land(4, 3);
        land->p_bare = 1.0f;
        at(*land, 1, 1).height = 1;
        const auto before = copy_of(*land);

        ranmar_init(1802, 9373);
        auto alone = copy_of(*land);
        int counter = 0;
        pick_source(*alone, wind, counter);
        const ranmar_state after_source = ranmar;

        ranmar_init(1802, 9373);
        transport_slab(*land, wind);
        EXPECT_TRUE(same_sand(*land, *before)) << "wind (" << wind.dx << ", " << wind.dy << ")";
        EXPECT_TRUE(same_state(ranmar, state_after(after_source, 1))) << "wind (" << wind.dx << ", " << wind.dy << ")";
    }
}

TEST(TransportEvent, HopsStartWhereTheRelaxationAroundTheSourceStopped) {
    // Level 5-slab ground with a 10-slab cell N = (1, 2) beside the only erodible
    // cell S = (2, 2). Lifting a slab from S makes the step from N 6 slabs (slope
    // 0.6, above the repose slope 0.577): N sheds a slab into S and the walk stops
    // at N, so the slab hops from N, not from S.
    auto land = make_land(5, 5, 5, 2.0f);
    land->slab_height = 0.1f;
    land->p_sand = 1.0f;
    at(*land, 1, 2).height = 10;
    at(*land, 2, 2).vegetation = 0.0f;
    ranmar_init(1802, 9373);
    transport_slab(*land, wind_period{0, 1, 1});
    EXPECT_EQ(at(*land, 2, 2).height, 5);
    EXPECT_EQ(at(*land, 2, 2).net_change, 0);
    EXPECT_EQ(at(*land, 1, 2).height, 9);
    EXPECT_EQ(at(*land, 1, 2).net_change, -1);
    EXPECT_EQ(at(*land, 1, 3).height, 6);
    EXPECT_EQ(at(*land, 1, 3).net_change, 1);
    EXPECT_EQ(at(*land, 2, 3).height, 5);
}

TEST(TransportEvent, EventsKeepTheTotalsOfHeightAndNetChange) {
    std::mt19937 fill(20240611u);
    auto land = make_land(12, 9);
    land->slab_height = 0.1f;
    land->repose_bare = 30.0f;
    land->repose_veg = 35.0f;
    land->shadow_angle = 15.0f;
    land->p_bare = 0.4f;
    land->p_sand = 0.6f;
    for (int x = 0; x < 12; ++x) {
        for (int y = 0; y < 9; ++y) {
            cell_ref c = at(*land, x, y);
            c.height = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-1, 9)(fill));
            c.vegetation = std::uniform_real_distribution<float>(0.0f, 1.0f)(fill);
            c.net_change = static_cast<std::int16_t>(std::uniform_int_distribution<int>(-40, 40)(fill));
        }
    }
    const totals start = totals_of(*land);
    const wind_period winds[] = {{1, 0, 1}, {3, 1, 1}, {-2, 5, 1}, {0, -1, 1}, {13, 9, 1}};
    ranmar_init(1802, 77);
    for (int event = 0; event < 3000; ++event) {
        const int count = transport_slab(*land, winds[event / 600]);
        ASSERT_GE(count, 1);
        const totals now = totals_of(*land);
        ASSERT_EQ(now.height, start.height) << "event " << event;
        ASSERT_EQ(now.net_change, start.net_change) << "event " << event;
    }
}

} // namespace
