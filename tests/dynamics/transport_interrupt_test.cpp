// Events that could never end and slabs that would carry a cell past its 16-bit
// range stop the run with run_stopped; improbable events run on.
#include "support/test_calls.h"
#include "dynamics/transport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "dynamics/shadow.h"
#include "random/ranmar.h"
#include "tests/dynamics/transport_support.h"

using namespace transport_support;

namespace {

// The message of the run_stopped that `event` throws, or "" if it throws none.
std::string interruption_of(const std::function<void()>& event) {
    try {
        event();
    } catch (const run_stopped& stop) {
        return stop.what();
    }
    return "";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- The draw loop ----

TEST(EndlessDraws, LandscapeWithoutAPossibleSourceStopsTheRun) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::int16_t height;
        float vegetation;
    } cases[] = {
        {"every cell bare", 0, 0.0f},
        {"every cell below the ground", -4, 0.0f},
        {"every cell more than fully vegetated", 3, 1.5f},
        {"every vegetation not a number", 3, nan},
    };
    for (const auto& c : cases) {
        auto land = make_land(3, 2, c.height, c.vegetation);
        const auto before = copy_of(*land);
        ranmar_init(1802, 9373);
        const std::string message = interruption_of([&] { transport_slab(*land, wind_period{1, 1, 1}); });
        EXPECT_TRUE(contains(message, "no cell can give up a slab to the wind (1, 1)")) << c.what << ": " << message;
        EXPECT_TRUE(same_sand(*land, *before)) << c.what;
    }
}

TEST(EndlessDraws, SourceCheckFindsAnyCellThatCouldEverGiveASlab) {
    // 4 x 1, wind along +x; a 40-slab ridge at x = 0 casts a lee on x = 1.
    const struct {
        const char* what;
        std::int16_t heights[4];
        float vegetation[4];
        bool can_erode;
    } cases[] = {
        {"all bare", {0, 0, -1, 0}, {0, 0, 0, 0}, false},
        {"sand only in the lee of an unerodible ridge", {40, 1, 0, 0}, {1.25f, 0, 0, 0}, false},
        {"the ridge erodes on an exact 0 draw", {40, 1, 0, 0}, {1.0f, 0, 0, 0}, true},
        {"one sand cell out of the lee", {40, 1, 0, 1}, {1.25f, 0, 0, 0.99f}, true},
        {"one sand cell fully vegetated", {0, 0, 1, 0}, {0, 0, 1.0f, 0}, true},
        {"one sand cell just past full vegetation", {0, 0, 1, 0}, {0, 0, 1.0001f, 0}, false},
    };
    for (const auto& c : cases) {
        auto land = make_land(4, 1);
        land->shadow_angle = 15.0f;
        for (int x = 0; x < 4; ++x) land->cells[x][0] = cell{c.heights[x], c.vegetation[x], 0};
        EXPECT_EQ(source_can_exist(*land, wind_period{1, 0, 1}), c.can_erode) << c.what;
    }
}

TEST(EndlessDraws, SourceFoundOnlyOnAnExactZeroDrawIsNotFlagged) {
    // One fully vegetated cell: erodibility 0, so only an erosion draw of exactly
    // 0 lifts a slab. Each attempt draws x, y and the erosion draw; the generator
    // is set so that the erosion draw of attempt 5000 is the stream's exact 0,
    // long after the draw loop has checked the grid (at 4112 draws here).
    auto land = make_land(1, 1, 5, 1.0f);
    land->p_sand = 1.0f;
    const int attempts = 5000;
    ASSERT_TRUE(seed_zero_ahead(3L * (attempts - 1) + 2));
    const ranmar_state start = ranmar;
    int count = 0;
    EXPECT_EQ(interruption_of([&] { count = transport_slab(*land, wind_period{1, 0, 1}); }), "");
    EXPECT_EQ(count, attempts);
    EXPECT_EQ(at(*land, 0, 0).height, 5); // lifted and laid back on the one cell
    EXPECT_TRUE(same_state(ranmar, state_after(start, 3L * attempts + 1)));
}

// ---- The hop loop ----

TEST(EndlessHops, HopCycleCheckLooksOnlyAtTheCellsTheSlabVisits) {
    // 4 x 1 with the wind (2, 0): from x = 0 the slab visits x = 2 and x = 0 only.
    // Every cell is bare; p_bare = -1 gives a deposition chance of 2 v - 1: a cell
    // without vegetation refuses every slab, a fully vegetated one takes every slab.
    const struct {
        const char* what;
        float vegetation[4];
        std::int16_t lee_ridge; // height at x = 1, off the cycle; 40 casts a lee on x = 2
        bool can_take;
    } cases[] = {
        {"no cell can take it", {0, 0, 0, 0}, 0, false},
        {"only cells off the cycle can take it", {0, 1, 0, 1}, 0, false},
        {"the far cell of the cycle can take it", {0, 0, 1, 0}, 0, true},
        {"the start cell, after a whole cycle, can take it", {1, 0, 0, 0}, 0, true},
        {"a chance of exactly 0 is enough", {0, 0, 0.5f, 0}, 0, true},
        {"the far cell lies in the lee", {0, 0, 0, 0}, 40, true},
    };
    for (const auto& c : cases) {
        auto land = make_land(4, 1);
        land->shadow_angle = 15.0f;
        land->p_bare = -1.0f;
        for (int x = 0; x < 4; ++x) at(*land, x, 0).vegetation = c.vegetation[x];
        at(*land, 1, 0).height = c.lee_ridge;
        EXPECT_EQ(landing_can_exist(*land, wind_period{2, 0, 1}, {0, 0}), c.can_take) << c.what;
    }
}

TEST(EndlessHops, SlabThatNoCellOnItsCycleCanTakeStopsTheRunAndIsPutBack) {
    const struct {
        const char* what;
        int size_x;
        wind_period wind;
        float off_cycle_vegetation;
    } cases[] = {
        {"no cell anywhere can take it", 4, {1, 0, 1}, 0.0f},
        {"only cells off the cycle can take it", 4, {2, 0, 1}, 1.0f},
        {"the cycle is the source alone", 3, {3, 0, 1}, 1.0f},
    };
    for (const auto& c : cases) {
        // The only source is x = 0, without vegetation, so a slab always comes
        // off it; p = -0.5 everywhere, so only vegetation 1 takes the slab.
        auto land = make_land(c.size_x, 1);
        land->p_bare = -0.5f;
        land->p_sand = -0.5f;
        at(*land, 0, 0).height = 3;
        for (int x = 1; x < c.size_x; ++x) {
            const bool on_cycle = x % c.wind.dx == 0;
            at(*land, x, 0).vegetation = on_cycle ? 0.0f : c.off_cycle_vegetation;
        }
        const auto before = copy_of(*land);
        ranmar_init(1802, 9373);
        const std::string message = interruption_of([&] { transport_slab(*land, c.wind); });
        EXPECT_TRUE(contains(message, "no cell on the hop cycle")) << c.what << ": " << message;
        EXPECT_TRUE(contains(message, "put back on cell (0, 0)")) << c.what << ": " << message;
        EXPECT_TRUE(same_sand(*land, *before)) << c.what;
    }
}

TEST(EndlessHops, LandingOnlyOnAnExactZeroDrawIsNotFlagged) {
    // Deposition chance 0 on the one cell: the slab lands only on a draw of
    // exactly 0, set here to come at hop 70000, after the hop cycle was checked
    // (at hop 65536). Draws: x, y, the erosion draw, then one per hop.
    auto land = make_land(1, 1, 5, 0.0f);
    land->p_bare = 0.0f;
    land->p_sand = 0.0f;
    const long hops = 70000;
    ASSERT_TRUE(seed_zero_ahead(2 + hops));
    const ranmar_state start = ranmar;
    int count = 0;
    EXPECT_EQ(interruption_of([&] { count = transport_slab(*land, wind_period{1, 0, 1}); }), "");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(at(*land, 0, 0).height, 5);
    EXPECT_EQ(at(*land, 0, 0).net_change, 0);
    EXPECT_TRUE(same_state(ranmar, state_after(start, 3 + hops)));
}

// ---- The 16-bit range ----

// 5 x 1 with the wind (2, 0): the only erodible cell is x = 0, and the slab
// lands on x = 2, which takes every slab (vegetation 2, p_sand 1).
std::unique_ptr<landscape> range_land() {
    auto land = make_land(5, 1);
    land->p_sand = 1.0f;
    at(*land, 0, 0) = cell{5, 0.0f, 0};
    at(*land, 2, 0) = cell{5, 2.0f, 0};
    return land;
}

TEST(SixteenBitRange, ErosionOrDepositionPastTheRangeStopsTheRunUnchanged) {
    const struct {
        const char* what;
        int x;
        std::int16_t height;
        std::int16_t net_change;
        const char* message;
    } cases[] = {
        {"erosion below the least net change", 0, 5, INT16_MIN,
         "erosion would carry the net change of cell (0, 0) past its 16-bit range"},
        {"deposition above the greatest height", 2, INT16_MAX, 0,
         "deposition would carry the height of cell (2, 0) past its 16-bit range"},
        {"deposition above the greatest net change", 2, 5, INT16_MAX,
         "deposition would carry the net change of cell (2, 0) past its 16-bit range"},
    };
    for (const auto& c : cases) {
        auto land = range_land();
        at(*land, c.x, 0).height = c.height;
        at(*land, c.x, 0).net_change = c.net_change;
        const auto before = copy_of(*land);
        ranmar_init(1802, 9373);
        const std::string message = interruption_of([&] { transport_slab(*land, wind_period{2, 0, 1}); });
        EXPECT_TRUE(contains(message, c.message)) << c.what << ": " << message;
        EXPECT_TRUE(same_sand(*land, *before)) << c.what;
    }
}

TEST(SixteenBitRange, DepositionFailureReportsTheSlabPutBack) {
    auto land = range_land();
    at(*land, 2, 0).height = INT16_MAX;
    ranmar_init(1802, 9373);
    const std::string message = interruption_of([&] { transport_slab(*land, wind_period{2, 0, 1}); });
    EXPECT_TRUE(contains(message, "; the slab in flight was put back on cell (0, 0), where it was lifted")) << message;
}

TEST(SixteenBitRange, AvalancheAtTheSourcePastTheRangePutsTheSlabBack) {
    // Lifting a slab from x = 2 (5 slabs) leaves a 6-slab step up to x = 1, which
    // would shed a slab into it; x = 1 has already lost all the slabs it can.
    auto land = make_land(5, 1, 5, 2.0f);
    land->slab_height = 0.1f;
    at(*land, 2, 0).vegetation = 0.0f;
    at(*land, 1, 0).height = 10;
    at(*land, 1, 0).net_change = INT16_MIN;
    const auto before = copy_of(*land);
    ranmar_init(1802, 9373);
    const std::string message = interruption_of([&] { transport_slab(*land, wind_period{1, 0, 1}); });
    EXPECT_TRUE(contains(message, "avalanching would carry the net change of cell (1, 0)")) << message;
    EXPECT_TRUE(contains(message, "put back on cell (2, 0)")) << message;
    EXPECT_TRUE(same_sand(*land, *before));
}

TEST(SixteenBitRange, AvalancheAtTheLandingPastTheRangeKeepsTheLandedSlab) {
    // The slab from x = 0 lands on x = 2 (then 6 slabs), whose step down to the
    // bare x = 3 (slope 0.6) would shed a slab into a cell whose net change is full.
    auto land = make_land(6, 1, 5, 2.0f);
    land->slab_height = 0.1f;
    land->p_sand = 1.0f;
    at(*land, 0, 0).vegetation = 0.0f;
    at(*land, 3, 0).height = 0;
    at(*land, 3, 0).net_change = INT16_MAX;
    const totals start = totals_of(*land);
    ranmar_init(1802, 9373);
    const std::string message = interruption_of([&] { transport_slab(*land, wind_period{2, 0, 1}); });
    EXPECT_TRUE(contains(message, "avalanching would carry the net change of cell (3, 0)")) << message;
    EXPECT_FALSE(contains(message, "put back")) << message;
    EXPECT_EQ(at(*land, 0, 0).height, 4);
    EXPECT_EQ(at(*land, 2, 0).height, 6);
    EXPECT_EQ(at(*land, 3, 0).height, 0);
    EXPECT_EQ(totals_of(*land).height, start.height);
    EXPECT_EQ(totals_of(*land).net_change, start.net_change);
}

} // namespace
