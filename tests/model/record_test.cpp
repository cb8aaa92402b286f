// The record's field types and order are part of the model: heights and net
// changes are 16-bit arithmetic, stored values single precision.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <type_traits>

#include "model/model.h"

namespace {

static_assert(std::is_same_v<decltype(cell::height), std::int16_t>);
static_assert(std::is_same_v<decltype(cell::vegetation), float>);
static_assert(std::is_same_v<decltype(cell::net_change), std::int16_t>);
static_assert(offsetof(cell, height) < offsetof(cell, vegetation));
static_assert(offsetof(cell, vegetation) < offsetof(cell, net_change));

static_assert(std::is_same_v<decltype(wind_period::dx), std::int32_t>);
static_assert(std::is_same_v<decltype(wind_period::iterations), std::int32_t>);
static_assert(offsetof(wind_period, dx) < offsetof(wind_period, dy));
static_assert(offsetof(wind_period, dy) < offsetof(wind_period, iterations));

static_assert(std::is_same_v<decltype(cell_pos::x), std::int32_t>);
static_assert(offsetof(cell_pos, x) < offsetof(cell_pos, y));

static_assert(std::is_same_v<decltype(landscape::p_bare), float>);
static_assert(std::is_same_v<decltype(landscape::veg_type), std::int32_t>);
static_assert(std::is_same_v<decltype(landscape::size_x), std::int32_t>);
static_assert(std::is_same_v<decltype(landscape::slab_height), float>);
static_assert(offsetof(landscape, p_bare) < offsetof(landscape, p_sand));
static_assert(offsetof(landscape, p_sand) < offsetof(landscape, veg_type));
static_assert(offsetof(landscape, veg_type) < offsetof(landscape, repose_bare));
static_assert(offsetof(landscape, repose_bare) < offsetof(landscape, repose_veg));
static_assert(offsetof(landscape, repose_veg) < offsetof(landscape, shadow_angle));
static_assert(offsetof(landscape, shadow_angle) < offsetof(landscape, size_x));
static_assert(offsetof(landscape, size_x) < offsetof(landscape, size_y));
static_assert(offsetof(landscape, size_y) < offsetof(landscape, slab_height));
static_assert(offsetof(landscape, slab_height) < offsetof(landscape, cells));

static_assert(offsetof(model_record, periods) < offsetof(model_record, total_iterations));
static_assert(offsetof(model_record, total_iterations) < offsetof(model_record, season_iterations));
static_assert(offsetof(model_record, season_iterations) < offsetof(model_record, land));

TEST(ModelRecord, HoldsTheFullGridWhateverTheLoadedSize) {
    // The capacity is fixed: the corner in use never moves in the array.
    static_assert(sizeof(landscape::cells) == sizeof(cell) * GRID_MAX * GRID_MAX);
    static_assert(std::extent_v<decltype(model_record::periods)> == PERIOD_COUNT);
    auto record = std::make_unique<model_record>();
    record->land.cells[GRID_MAX - 1][GRID_MAX - 1].height = 7;
    cell_pos last{-1, -1};
    EXPECT_EQ(cell_at(record->land, wrap_pos(last, GRID_MAX, GRID_MAX)).height, 7);
}

} // namespace
