// The periodic wrap: every position, however far off the grid, lands on the
// one cell that differs from it by whole grid extents.
#include <gtest/gtest.h>

#include <climits>

#include "model/model.h"

namespace {

struct wrap_case {
    int size_x, size_y;
    cell_pos in, out;
};

const wrap_case WRAP_CASES[] = {
    // One extent off on a 10 x 20 grid.
    {10, 20, {-1, -1}, {9, 19}},
    {10, 20, {10, 20}, {0, 0}},
    {10, 20, {-10, 0}, {0, 0}},
    {10, 20, {19, 39}, {9, 19}},
    {10, 20, {-1, 5}, {9, 5}},
    {10, 20, {3, 7}, {3, 7}},
    {10, 20, {0, 0}, {0, 0}},
    {10, 20, {9, 19}, {9, 19}},
    // Several extents off: long hops and the upwind shadow scan.
    {10, 20, {-11, 0}, {9, 0}},
    {10, 20, {20, 0}, {0, 0}},
    {10, 20, {0, -41}, {0, 19}},
    {10, 20, {25, 45}, {5, 5}},
    {10, 20, {-20, -40}, {0, 0}},
    {10, 20, {-21, -39}, {9, 1}},
    {10, 20, {1000003, -1000003}, {3, 17}},
    // x wraps with size_x, y with size_y.
    {5, 3, {4, 4}, {4, 1}},
    {5, 3, {5, 3}, {0, 0}},
    {3, 5, {4, 4}, {1, 4}},
    // A 1 x 1 grid: every position is the one cell.
    {1, 1, {0, 0}, {0, 0}},
    {1, 1, {1, -1}, {0, 0}},
    {1, 1, {-7, 12}, {0, 0}},
    {1, 1, {INT_MIN, INT_MAX}, {0, 0}},
    // The full array.
    {701, 701, {701, 701}, {0, 0}},
    {701, 701, {-1, 700}, {700, 700}},
    {701, 701, {-702, 1402}, {700, 0}},
    {GRID_MAX, GRID_MAX, {GRID_MAX, GRID_MAX}, {0, 0}},
    {GRID_MAX, 3, {-1, -1}, {GRID_MAX - 1, 2}},
    // The extremes of the coordinate type.
    {10, 20, {INT_MIN, INT_MAX}, {2, 7}},  // -2147483648 = -214748365 * 10 + 2; 2147483647 = 107374182 * 20 + 7
    {701, 7, {INT_MAX, INT_MIN}, {2147483647 % 701, 5}}, // -2147483648 = -306783379 * 7 + 5
    {GRID_MAX, 7, {INT_MAX, INT_MIN}, {2147483647 % GRID_MAX, 5}},
};

TEST(WrapPos, BringsEveryPositionOntoTheGrid) {
    for (const wrap_case& c : WRAP_CASES) {
        cell_pos pos = c.in;
        wrap_pos(pos, c.size_x, c.size_y);
        EXPECT_EQ(pos.x, c.out.x) << c.size_x << " x " << c.size_y << " grid, (" << c.in.x << ", " << c.in.y << ")";
        EXPECT_EQ(pos.y, c.out.y) << c.size_x << " x " << c.size_y << " grid, (" << c.in.x << ", " << c.in.y << ")";
    }
}

TEST(WrapPos, AgreesWithTheFloorRemainderOverAWideRange) {
    // Independent of the fast path: the floor-style remainder by definition.
    const auto floor_mod = [](long long v, long long n) { return ((v % n) + n) % n; };
    for (const auto& [size_x, size_y] : {std::pair{1, 1}, {2, 3}, {7, 4}, {10, 20}}) {
        for (int x = -3 * size_x - 2; x <= 3 * size_x + 2; ++x) {
            for (int y = -3 * size_y - 2; y <= 3 * size_y + 2; ++y) {
                cell_pos pos{x, y};
                wrap_pos(pos, size_x, size_y);
                ASSERT_EQ(pos.x, floor_mod(x, size_x)) << x << ", " << y << " on " << size_x << " x " << size_y;
                ASSERT_EQ(pos.y, floor_mod(y, size_y)) << x << ", " << y << " on " << size_x << " x " << size_y;
            }
        }
    }
}

TEST(WrapPos, ChangesThePositionInPlaceAndReturnsIt) {
    cell_pos pos{-1, 25};
    cell_pos& same = wrap_pos(pos, 10, 20);
    EXPECT_EQ(&same, &pos);
    EXPECT_EQ(pos.x, 9);
    EXPECT_EQ(pos.y, 5);
}

} // namespace
