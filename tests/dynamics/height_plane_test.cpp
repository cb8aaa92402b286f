// The events read heights from the run's plane: it must hold the grid's own
// heights after every event, after every event that stops the run part-way
// (a slab put back, a walk cut short), and after a height changed by hand.
#include "support/test_calls.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "dynamics/height_plane.h"
#include "dynamics/run_context.h"
#include "dynamics/transport.h"
#include "random/ranmar.h"
#include "tests/dynamics/transport_support.h"

using namespace transport_support;

namespace {

TEST(HeightPlane, HoldsTheGridAfterEveryEventOfManyWinds) {
    test_support::land_spec spec;
    spec.size_x = 37;
    spec.size_y = 23;
    spec.slab_height = 0.1f;
    spec.shadow_angle = 15.0f;
    auto land = test_support::make_landscape(spec);
    std::mt19937 bits(7);
    std::uniform_int_distribution<int> height(-2, 9);
    std::uniform_int_distribution<int> plant(0, 5);
    for (int x = 0; x < land->size_x; ++x) {
        for (int y = 0; y < land->size_y; ++y) {
            land->cells[x][y].height = static_cast<std::int16_t>(height(bits));
            land->cells[x][y].vegetation = plant(bits) == 0 ? 0.6f : 0.0f;
        }
    }
    const wind_period winds[] = {{1, 0, 1}, {-2, 3, 1}, {0, -1, 1}, {40, 1, 1}, {1, 1, 1}};
    run_context context;
    begin_run(context, *land);
    ranmar_init(1802, 9373);
    for (int event = 0; event < 2500; ++event) {
        const wind_period wind = winds[(event / 500) % 5];
        begin_period(context, *land, wind);
        transport_slab(*land, wind, context);
        ASSERT_TRUE(plane_matches(context.plane, *land)) << "event " << event;
    }
}

// Events that stop the run, from the stops the event can make: the plane still
// holds the landscape left behind.
TEST(HeightPlane, HoldsTheGridLeftByAStoppedEvent) {
    const auto range_land = [] {
        auto land = make_land(5, 1);
        land->p_sand = 1.0f;
        at(*land, 0, 0) = cell{5, 0.0f, 0};
        at(*land, 2, 0) = cell{5, 2.0f, 0};
        return land;
    };
    const struct {
        const char* what;
        wind_period wind;
        std::function<std::unique_ptr<landscape>()> make;
    } cases[] = {
        {"no cell on the hop cycle takes the slab: put back", {1, 0, 1},
         [] {
             auto land = make_land(4, 1);
             land->p_bare = -0.5f;
             land->p_sand = -0.5f;
             at(*land, 0, 0).height = 3;
             return land;
         }},
        {"deposition past the greatest height: put back", {2, 0, 1},
         [&] {
             auto land = range_land();
             at(*land, 2, 0).height = INT16_MAX;
             return land;
         }},
        {"erosion past the least net change: nothing moved", {2, 0, 1},
         [&] {
             auto land = range_land();
             at(*land, 0, 0).net_change = INT16_MIN;
             return land;
         }},
        {"walk at the source past the range: put back", {1, 0, 1},
         [] {
             auto land = make_land(5, 1, 5, 2.0f);
             land->slab_height = 0.1f;
             at(*land, 2, 0).vegetation = 0.0f;
             at(*land, 1, 0).height = 10;
             at(*land, 1, 0).net_change = INT16_MIN;
             return land;
         }},
        {"walk at the landing past the range: the landed slab kept", {2, 0, 1},
         [] {
             auto land = make_land(6, 1, 5, 2.0f);
             land->slab_height = 0.1f;
             land->p_sand = 1.0f;
             at(*land, 0, 0).vegetation = 0.0f;
             at(*land, 3, 0).height = 0;
             at(*land, 3, 0).net_change = INT16_MAX;
             return land;
         }},
    };
    for (const auto& c : cases) {
        auto land = c.make();
        run_context context = context_for(*land, c.wind);
        ranmar_init(1802, 9373);
        EXPECT_THROW(transport_slab(*land, c.wind, context), run_stopped) << c.what;
        EXPECT_TRUE(plane_matches(context.plane, *land)) << c.what;
    }
}

// A height set by hand between events, told to the context, is what the next
// event reads: the same event as on a grid whose run began with that height.
TEST(HeightPlane, AHeightChangedByHandIsReadByTheNextEvent) {
    auto told = make_land(6, 1, 2);
    told->shadow_angle = 15.0f;
    told->slab_height = 0.1f;
    const wind_period wind{1, 0, 1};
    run_context context = context_for(*told, wind);
    at(*told, 1, 0).height = 40; // casts a lee over the cells downwind of it
    height_changed(context, *told, cell_pos{1, 0});
    ASSERT_TRUE(plane_matches(context.plane, *told));
    auto fresh = copy_of(*told);
    for (int event = 0; event < 50; ++event) {
        ranmar_init(1802, event);
        const int a = transport_slab(*told, wind, context);
        ranmar_init(1802, event);
        const int b = transport_slab(*fresh, wind); // a context of its own, from the grid as it stands
        ASSERT_EQ(a, b) << "event " << event;
        ASSERT_TRUE(same_sand(*told, *fresh)) << "event " << event;
    }
}

} // namespace
