// The heights of the grid, two bytes a cell, for the reads of the events.
//
// An event reads many more heights than it writes: the lee upwind of every
// cell it tests and the eight neighbours at each step of both walks. In the
// cell records a height is 2 bytes in 12, so those reads pull in six times the
// memory they use; here the rows beside a cell and the lee upwind of it lie
// within a sixth of that, and the heights of many runs at once fit together in
// the shared cache.
//
// It is a copy, never a second truth: filled from the grid when a run begins
// (begin_run), and every height an event changes is written to the cell and to
// the plane at once (set_height). Every read therefore gives the cell's own
// height, and nothing the run computes can differ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/model.h"

struct height_plane {
    // Rows as long as those of the cell array, so that a cell and its height
    // lie at the same index and the neighbours at the same fixed offsets; only
    // y < size_y of each row is in use.
    static constexpr std::ptrdiff_t ROW = GRID_MAX;
    std::vector<std::int16_t> heights; // heights[x * ROW + y], as cells[x][y]
    std::int32_t size_x = 0;
    std::int32_t size_y = 0;

    static std::ptrdiff_t index(cell_pos pos) { return pos.x * ROW + pos.y; }
    const std::int16_t* at(cell_pos pos) const { return heights.data() + index(pos); }
    int height(cell_pos pos) const { return heights[index(pos)]; }
};

// The plane of the grid as it stands.
void fill_plane(height_plane& plane, const landscape& land);

// Whether the plane holds exactly the grid's heights.
bool plane_matches(const height_plane& plane, const landscape& land);

// A height an event changes, written to the cell and to its copy together.
inline void set_height(landscape& land, height_plane& plane, cell_pos pos, int height) {
    land.cells[pos.x][pos.y].height = static_cast<std::int16_t>(height);
    plane.heights[height_plane::index(pos)] = static_cast<std::int16_t>(height);
}
