#include "dynamics/height_plane.h"

void fill_plane(height_plane& plane, const landscape& land) {
    plane.row = land.size_y;
    plane.heights.resize(static_cast<std::size_t>(land.size_x) * static_cast<std::size_t>(land.size_y));
    std::int16_t* out = plane.heights.data();
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) *out++ = land.cells[x][y].height;
    }
}

bool plane_matches(const height_plane& plane, const landscape& land) {
    if (plane.row != land.size_y ||
        plane.heights.size() != static_cast<std::size_t>(land.size_x) * static_cast<std::size_t>(land.size_y)) {
        return false;
    }
    const std::int16_t* in = plane.heights.data();
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            if (*in++ != land.cells[x][y].height) return false;
        }
    }
    return true;
}
