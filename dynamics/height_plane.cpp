/*
 * Copies the cells' heights into one array with rows of ROW entries and compares that copy with
 * the cells again, both by the same index.
 */
#include "dynamics/height_plane.h"

void fill_plane(height_plane& plane, const landscape& land) {
    plane.size_x = land.size_x;
    plane.size_y = land.size_y;
    // Zeroes the whole array first, so nothing of an earlier grid remains, even past size_y.
    plane.heights.assign(static_cast<std::size_t>(land.size_x) * height_plane::ROW, 0);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) plane.heights[height_plane::index(cell_pos{x, y})] = land.cells[x][y].height;
    }
}

bool plane_matches(const height_plane& plane, const landscape& land) {
    // Sizes first: the loop below then reads only inside the plane's array.
    if (plane.size_x != land.size_x || plane.size_y != land.size_y ||
        plane.heights.size() != static_cast<std::size_t>(land.size_x) * height_plane::ROW) {
        return false;
    }
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            if (plane.height(cell_pos{x, y}) != land.cells[x][y].height) return false;
        }
    }
    return true;
}
