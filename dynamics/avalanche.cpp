#include "dynamics/avalanche.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

void stop_past_16_bits(const char* what, const char* field, cell_pos pos) {
    throw run_stopped(
        format_message("%s would carry the %s of cell (%d, %d) past its 16-bit range", what, field, pos.x, pos.y));
}

namespace {

// The distance to a diagonal neighbour.
constexpr double SQRT2 = 1.4142135623730951;

// One slab from `from` to `to`, refused before anything changes if either
// cell would leave the 16-bit range.
inline void move_slab(landscape& land, cell_pos from, cell_pos to) {
    const cell_ref giver = land.cells.at(from);
    const cell_ref taker = land.cells.at(to);
    if (giver.height == INT16_MIN) stop_past_16_bits("avalanching", "height", from);
    if (giver.net_change == INT16_MIN) stop_past_16_bits("avalanching", "net change", from);
    if (taker.height == INT16_MAX) stop_past_16_bits("avalanching", "height", to);
    if (taker.net_change == INT16_MAX) stop_past_16_bits("avalanching", "net change", to);
    --giver.height;
    --giver.net_change;
    ++taker.height;
    ++taker.net_change;
}

} // namespace

// ---------------------------------------------------------------------------
// The walk with its constants made once per landscape: the two repose
// thresholds and the slopes of small height differences, each computed with the
// very expression of the walk, so every comparison sees the same doubles.

repose_table build_repose_table(const landscape& land) {
    repose_table table;
    table.bare_threshold = std::tan(static_cast<double>(land.repose_bare) * DEGREES_TO_RADIANS);
    table.veg_threshold = std::tan(static_cast<double>(land.repose_veg) * DEGREES_TO_RADIANS);
    const double slab = land.slab_height;
    for (int d = -SLOPE_TABLE_REACH; d <= SLOPE_TABLE_REACH; ++d) {
        table.side[d + SLOPE_TABLE_REACH] = d * slab / 1.0;
        table.diagonal[d + SLOPE_TABLE_REACH] = d * slab / SQRT2;
    }
    // The very comparisons of the walk, for every slope within the reach.
    auto quiet_reach = [&table](double threshold) {
        auto still = [threshold](double slope) { return !(slope > threshold) && !(slope < -threshold); };
        int reach = -1;
        for (int d = 0; d <= SLOPE_TABLE_REACH; ++d) {
            for (const int e : {d, -d}) {
                if (!still(table.side[e + SLOPE_TABLE_REACH]) || !still(table.diagonal[e + SLOPE_TABLE_REACH])) {
                    return reach;
                }
            }
            reach = d;
        }
        return reach;
    };
    table.quiet_bare = quiet_reach(table.bare_threshold);
    table.quiet_veg = quiet_reach(table.veg_threshold);
    return table;
}

namespace {

inline double side_slope(const repose_table& table, int rise, double slab) {
    if (rise >= -SLOPE_TABLE_REACH && rise <= SLOPE_TABLE_REACH) return table.side[rise + SLOPE_TABLE_REACH];
    return rise * slab / 1.0;
}

inline double diagonal_slope(const repose_table& table, int rise, double slab) {
    if (rise >= -SLOPE_TABLE_REACH && rise <= SLOPE_TABLE_REACH) return table.diagonal[rise + SLOPE_TABLE_REACH];
    return rise * slab / SQRT2;
}

} // namespace

void avalanche(landscape& land, cell_pos& pos, const repose_table& table, std::int32_t& height_bound) {
    const auto note_height = [&height_bound](int height) {
        if (height > height_bound) height_bound = height;
    };
    const double bare_threshold = table.bare_threshold;
    const double veg_threshold = table.veg_threshold;
    const double slab = land.slab_height;
    const std::int32_t size_x = land.size_x;
    const std::int32_t size_y = land.size_y;
    // The walk starts at a cell whose height has just changed, perhaps upwards.
    const cell_span<cell> cells = cells_of(land);
    note_height(cells(pos).height);
    for (;;) {
        const std::int32_t x = pos.x;
        const std::int32_t y = pos.y;
        // The periodic wrap of a step of one cell (on 1- and 2-wide grids the
        // two sides meet, as they do under the full wrap).
        const std::int32_t xm = x == 0 ? size_x - 1 : x - 1;
        const std::int32_t xp = x + 1 >= size_x ? 0 : x + 1;
        const std::int32_t ym = y == 0 ? size_y - 1 : y - 1;
        const std::int32_t yp = y + 1 >= size_y ? 0 : y + 1;
        const int own_height = cells(x, y).height;
        const bool bare = cells(x, y).vegetation < 0.3;
        const int quiet = bare ? table.quiet_bare : table.quiet_veg;
        // Whichever neighbour is the steepest, none within the quiet reach can
        // move a slab: the usual end of a walk, without the slopes. Only the
        // widest difference counts, so the order of the neighbours does not.
        if (x >= 1 && x + 1 < size_x && y >= 1 && y + 1 < size_y) [[likely]] {
            // Off the grid's edges no step wraps: the neighbours lie at fixed
            // offsets in the cell array, and the check has no branch.
            if (stays_quiet(cells.heights(pos), cells.stride, quiet)) return;
        } else {
            int widest = 0;
            const cell_pos near[8] = {{xm, ym}, {x, ym}, {xp, ym}, {xp, y}, {xp, yp}, {x, yp}, {xm, yp}, {xm, y}};
            for (const cell_pos n : near) {
                const int rise = cells(n).height - own_height;
                widest = std::max(widest, rise < 0 ? -rise : rise);
            }
            if (widest <= quiet) return;
        }
        // Once around the cell: the scan order decides ties between equal slopes.
        const cell_pos around[8] = {{xm, ym}, {x, ym}, {xp, ym}, {xp, y}, {xp, yp}, {x, yp}, {xm, yp}, {xm, y}};
        double slopes[8];
        for (int k = 0; k < 8; k += 2) {
            slopes[k] = diagonal_slope(table, cells(around[k]).height - own_height, slab);
            slopes[k + 1] = side_slope(table, cells(around[k + 1]).height - own_height, slab);
        }
        // The steepest in scan order, the later one winning a tie.
        double steepest_slope = slopes[0];
        int steepest = 0;
        for (int k = 1; k < 8; ++k) {
            const bool steeper = std::fabs(slopes[k]) >= std::fabs(steepest_slope);
            steepest_slope = steeper ? slopes[k] : steepest_slope;
            steepest = steeper ? k : steepest;
        }
        const double threshold = bare ? bare_threshold : veg_threshold;
        const cell_pos next = around[steepest];
        if (steepest_slope > threshold) {
            move_slab(land, next, pos); // the neighbour is too high
            note_height(cells(x, y).height);
        } else if (steepest_slope < -threshold) {
            move_slab(land, pos, next); // this cell is too high
            note_height(cells(next).height);
        } else {
            return;
        }
        pos = next;
    }
}
