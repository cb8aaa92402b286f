// What a run keeps between transport events so that the shadow test and the
// avalanche walk repeat no work: the lee table of the current wind, the repose
// thresholds, and an upper bound on the heights of the grid.
//
// The lee table lists the cells that the upwind scan of the shadow test visits,
// as offsets already wrapped onto the grid, each with the least rise (in slabs)
// that makes it a hit, worked out once from the very double expression the test
// uses. The list is ordered by that least rise, so a scan stops as soon as the
// next entry needs a rise that no cell can have, given the height bound.
//
// The height bound must never be below the highest cell. Every gain of height
// in a run goes through the context: a deposit is followed by the avalanche on
// the landing cell, which takes the cell's new height into the bound, and every
// slab that the walk moves raises the bound to the taker's height. Code that
// changes heights in any other way calls begin_run (or note_height) again.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

struct lee_step {
    std::int32_t off_x;      // upwind displacement, wrapped into 0 .. size_x - 1
    std::int32_t off_y;      // likewise into 0 .. size_y - 1
    std::int32_t least_rise; // smallest rise that makes the visited cell a hit
};

struct lee_table {
    bool built = false;
    // What the table was built for; any difference rebuilds it.
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t size_x = 0;
    std::int32_t size_y = 0;
    std::uint32_t angle_bits = 0;
    std::uint32_t slab_bits = 0;
    // The bound argument needs a slope that grows with the rise; for a negative
    // slab height (or an absurdly long scan) the test scans as the algorithm reads.
    bool literal = false;
    // Ordered by least_rise, cells that can never be hit left out, each wrapped
    // offset once (its least rise over all its visits), ended by a sentinel
    // whose least_rise no rise reaches.
    std::vector<lee_step> steps;
};

// Slopes of the avalanche walk for small height differences, and the two
// repose thresholds, for the angles and slab height they were made from.
constexpr int SLOPE_TABLE_REACH = 64;

struct repose_table {
    bool built = false;
    std::uint32_t bare_bits = 0;
    std::uint32_t veg_bits = 0;
    std::uint32_t slab_bits = 0;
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

struct run_context {
    lee_table lee;
    repose_table repose;
    std::int32_t height_bound = INT16_MAX; // no cell of the grid is higher
    // Whether the grid in use is too large for the nearer caches, so that asking
    // early for the cells an event will read next pays for itself.
    bool prefetch = true;
};

// Sets the height bound from the grid as it stands (a full pass over the cells).
void begin_run(run_context& context, const landscape& land);
// Builds the lee table for a wind, unless it is already the current one.
void begin_period(run_context& context, const landscape& land, wind_period wind);
// Takes a height that some cell has reached into the bound.
inline void note_height(run_context& context, int height) {
    if (height > context.height_bound) context.height_bound = height;
}

// Same answers and the same grid as in_shadow(land, wind, pos) and
// avalanche(land, pos); the context supplies the tables and the bound.
int in_shadow(const landscape& land, wind_period wind, cell_pos pos, run_context& context);
void avalanche(landscape& land, cell_pos& pos, run_context& context);
