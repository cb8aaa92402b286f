// Avalanching: a walk from a disturbed cell that brings slopes back within the
// angle of repose, one slab at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The largest height difference, either way, between a cell off the grid's
// edges and its eight neighbours, which lie one row (`row` cells, the grid's
// stride) or one cell away in the array: fixed offsets, no wrap and no branch.
// `c` points at the cell's height as cells_of hands it out (a whole cell or a
// height of the plane). The widest difference either way is that of the
// highest or of the lowest neighbour, so it is taken from those two alone
// (16-bit heights: no overflow).
template <class P>
inline int widest_rise(const P* c, std::ptrdiff_t row) {
    const std::ptrdiff_t ROW = row;
    const std::ptrdiff_t NEIGHBOURS[8] = {-ROW - 1, -1, ROW - 1, ROW, ROW + 1, 1, -ROW + 1, -ROW};
    const int own = height_at(c, 0);
    int highest = own;
    int lowest = own;
    for (const std::ptrdiff_t offset : NEIGHBOURS) {
        const int h = height_at(c, offset);
        highest = h > highest ? h : highest;
        lowest = h < lowest ? h : lowest;
    }
    return highest - own > own - lowest ? highest - own : own - lowest;
}

// Whether every neighbour of a cell off the grid's edges lies within `quiet`
// slabs of it either way: widest_rise(c, row) <= quiet, the walk's quiet check.
// With SSE2 the eight differences are taken at once in 16-bit lanes that
// saturate: a difference beyond the lanes' range stays beyond any quiet step
// (-1 to 64), so the answer is that of the plain check for every height.
template <class P>
inline bool stays_quiet(const P* c, std::ptrdiff_t row, int quiet) {
#if defined(__SSE2__)
    const std::ptrdiff_t ROW = row;
    const auto h = [c](std::ptrdiff_t k) { return height_at(c, k); };
    const __m128i around = _mm_setr_epi16(h(-ROW - 1), h(-1), h(ROW - 1), h(ROW), h(ROW + 1), h(1), h(-ROW + 1), h(-ROW));
    const __m128i rise = _mm_subs_epi16(around, _mm_set1_epi16(h(0)));
    const __m128i up = _mm_cmpgt_epi16(rise, _mm_set1_epi16(static_cast<short>(quiet)));
    const __m128i down = _mm_cmplt_epi16(rise, _mm_set1_epi16(static_cast<short>(-quiet)));
    return _mm_movemask_epi8(_mm_or_si128(up, down)) == 0;
#else
    return widest_rise(c, row) <= quiet;
#endif
}

// True when the walk from pos would end where it starts without moving a
// slab, by the walk's own first test (the quiet check), for a cell off the
// grid's edges; false says nothing. The event asks it inline before the call,
// the usual case, and the walk asks it again at every cell it reaches.
inline bool walk_ends_at_once(const landscape& land, cell_pos pos, const repose_table& table) {
    if (!(pos.x >= 1 && pos.x + 1 < land.size_x && pos.y >= 1 && pos.y + 1 < land.size_y)) return false;
    const cell_span<const cell> cells = cells_of(land);
    const int quiet = cells(pos).vegetation < 0.3 ? table.quiet_bare : table.quiet_veg;
    return stays_quiet(cells.heights(pos), cells.stride, quiet);
}
