// Avalanching: a walk from a disturbed cell that brings slopes back within the
// angle of repose, one slab at a time.
#pragma once

#include <cstdint>

#include "model/model.h"

// Stops the run (run_stopped) because `what` (erosion, deposition, avalanching)
// would carry the `field` of a cell past its 16-bit range; nothing has changed yet.
[[noreturn]] void stop_past_16_bits(const char* what, const char* field, cell_pos pos);

// Slopes of the walk for small height differences, and the two repose
// thresholds, made once from the angles and the slab height of a landscape with
// the very expressions of the walk, so every comparison sees the same doubles.
constexpr int SLOPE_TABLE_REACH = 64;

struct repose_table {
    double bare_threshold = 0.0;
    double veg_threshold = 0.0;
    // side[d + REACH] = d * slab / 1.0, diagonal[d + REACH] = d * slab / sqrt 2
    double side[2 * SLOPE_TABLE_REACH + 1] = {};
    double diagonal[2 * SLOPE_TABLE_REACH + 1] = {};
    // The largest height difference d such that no difference within +-d,
    // side or diagonal, passes the threshold either way (-1 when even a level
    // neighbour would): a cell whose neighbours all lie within it stays put.
    int quiet_bare = -1;
    int quiet_veg = -1;
};

// Made when a run begins, and again whenever the angles or the slab height change.
repose_table build_repose_table(const landscape& land);

// pos is the cell whose height has just changed; on return it holds the cell
// at which the walk stopped. `table` was built for this landscape. Every height
// the walk raises a cell to is taken into height_bound.
void avalanche(landscape& land, cell_pos& pos, const repose_table& table, std::int32_t& height_bound);
