// Which deposition chances can ever take a slab. The draw r lies in [0, 1) in
// steps of 2^-24 and takes the slab when r <= chance, so a chance of 0 (also
// -0, and any positive chance below the smallest step) takes it on a draw of
// exactly 0, about one hop in 2^24: improbable, not endless. Only a chance
// below 0, or NaN, never takes it; that is what the hop-cycle check looks for.
#include "dynamics/transport.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/dynamics/transport_support.h"

using namespace transport_support;

namespace {

TEST(LandingEdges, OnlyAChanceBelowZeroOrNaNCanNeverTakeASlab) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    const struct {
        const char* what;
        float p; // the chance itself on bare ground without vegetation
        bool can_take;
    } cases[] = {
        {"zero", 0.0f, true},
        {"minus zero", -0.0f, true},
        {"the smallest positive float", tiny, true},
        {"below the smallest draw step", 1e-9f, true},
        {"the smallest negative float", -tiny, false},
        {"minus one", -1.0f, false},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
    };
    for (const auto& c : cases) {
        auto land = make_land(3, 1);
        land->p_bare = c.p;
        land->p_sand = c.p;
        EXPECT_EQ(deposit_chance(*land, {1, 0}, c.p) >= 0.0f, c.can_take) << c.what;
        EXPECT_EQ(landing_can_exist(*land, wind_period{1, 0, 1}, {0, 0}), c.can_take) << c.what;
    }
}

} // namespace
