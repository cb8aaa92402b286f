// The record's field types and order are part of the model: heights and net
// changes are 16-bit arithmetic, stored values single precision.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <type_traits>

#include "model/model.h"

namespace {

// The layout is checked while compiling: a changed field type or order stops the build, before a
// test can run. The tests then check the storage behind landscape, where assigning size_x or
// size_y is all it takes to reshape cells. They set the sizes first, then write cells and read
// them back through the views that the rest of the model uses: indexing by column, the heights
// plane and cell_at on a wrapped position.
static_assert(std::is_same_v<decltype(cell::height), std::int16_t>);
static_assert(std::is_same_v<decltype(cell::vegetation), float>);
static_assert(std::is_same_v<decltype(cell::net_change), std::int16_t>);
// Two 16-bit fields and a 4-byte float add up to 8 bytes, so there is no room for padding or a
// further field.
static_assert(sizeof(cell) == 8);
static_assert(offsetof(cell, height) < offsetof(cell, net_change));
static_assert(offsetof(cell, net_change) < offsetof(cell, vegetation));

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
// Offsets are only compared pairwise: swapping two parameters fails, but a new field put between
// two of them would still pass.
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

// The grid holds the cells of its sizes alone, column x after column x - 1 with
// the stride size_y, and follows every change of the sizes: the cells both
// shapes share are kept, new ones are zero, sizes off the bound hold nothing.
TEST(ModelRecord, GridIsSizedByTheLandscape) {
    static_assert(std::extent_v<decltype(model_record::periods)> == PERIOD_COUNT);
    // GRID_MAX is paired with 1, which reaches the bound on each axis without allocating the cells
    // of a full GRID_MAX x GRID_MAX grid.
    const struct {
        std::int32_t size_x, size_y;
    } shapes[] = {{1, 1}, {3, 5}, {5, 3}, {702, 2}, {2, 1000}, {GRID_MAX, 1}, {1, GRID_MAX}};
    for (const auto shape : shapes) {
        // A new record for each shape, so that the 7 written below cannot carry over into the next
        // one.
        auto record = std::make_unique<model_record>();
        landscape& land = record->land;
        land.size_x = shape.size_x;
        land.size_y = shape.size_y;
        ASSERT_EQ(land.cells.stride(), shape.size_y);
        ASSERT_EQ(land.cells.bytes(), sizeof(cell) * static_cast<std::size_t>(shape.size_x) * shape.size_y);
        const field_plane<std::int16_t> heights = land.cells.heights();
        const auto* first = reinterpret_cast<const char*>(heights.first);
        const auto* last_cell = reinterpret_cast<const char*>(&land.cells[shape.size_x - 1][shape.size_y - 1].height);
        EXPECT_EQ(heights.step_x, heights.step_y * shape.size_y);
        // The steps of the plane count bytes, hence the char pointers. On a 3 x 5 grid the last
        // height lies 14 cells after the first, which shows that the columns follow each other
        // without gaps.
        EXPECT_EQ((last_cell - first) / heights.step_y, static_cast<std::ptrdiff_t>(shape.size_x) * shape.size_y - 1);
        land.cells[shape.size_x - 1][shape.size_y - 1].height = 7;
        // One step off both low edges wraps to the far corner, (2, 4) on a 3 x 5 grid.
        cell_pos last{-1, -1};
        EXPECT_EQ(cell_at(land, wrap_pos(last, shape.size_x, shape.size_y)).height, 7);
        // On the 1 x 1 grid the last cell is also the first, so it holds the 7; elsewhere the
        // first cell must still be zero.
        EXPECT_EQ(land.cells[0][0].height, shape.size_x * shape.size_y == 1 ? 7 : 0);
    }
}

TEST(ModelRecord, GridFollowsNewSizesAndCopiesDeep) {
    auto land = std::make_unique<landscape>();
    land->size_x = 4;
    land->size_y = 3;
    for (int x = 0; x < 4; ++x) {
        // The height 10 * x + y tells where a cell came from, 21 being column 2, row 1. The braces
        // take height, vegetation, net change, which is not the order of the fields in memory.
        for (int y = 0; y < 3; ++y) land->cells[x][y] = cell{static_cast<std::int16_t>(10 * x + y), 0.5f, -1};
    }
    land->size_x = 3;
    land->size_y = 5; // fewer columns, longer ones
    EXPECT_EQ(land->cells.stride(), 5);
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 5; ++y) {
            const cell& c = land->cells[x][y];
            // Kept cells have to move, since the stride went from 3 to 5: cell (2, 1) was at index
            // 2 * 3 + 1 = 7 and is now at 2 * 5 + 1 = 11. Rows 3 and 4 are new and read zero.
            EXPECT_EQ(c.height, y < 3 ? 10 * x + y : 0) << x << ", " << y;
            EXPECT_EQ(c.vegetation, y < 3 ? 0.5f : 0.0f);
            EXPECT_EQ(c.net_change, y < 3 ? -1 : 0);
        }
    }
    auto copy = std::make_unique<landscape>(*land);
    copy->cells[2][2].height = 99;
    // Still 10 * 2 + 2: writing 99 into the copy must not reach the landscape it was made from.
    EXPECT_EQ(land->cells[2][2].height, 22);
    EXPECT_EQ(copy->cells[1][1].height, 11);
    *land = *copy;
    EXPECT_EQ(land->cells[2][2].height, 99);
    // One past the bound gives an empty grid rather than an error, and so does a size of zero.
    land->size_x = GRID_MAX + 1;
    EXPECT_EQ(land->cells.bytes(), 0u);
    land->size_x = 0;
    EXPECT_TRUE(land->cells.empty());
    EXPECT_FALSE(grid_size_allowed(GRID_MAX + 1, 1));
    EXPECT_FALSE(grid_size_allowed(1, 0));
    // Only the predicate is asked here; no grid of this size is made.
    EXPECT_TRUE(grid_size_allowed(GRID_MAX, GRID_MAX));
}

} // namespace
