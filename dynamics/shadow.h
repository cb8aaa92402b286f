// Wind shadow: is a cell in the lee of higher ground upwind of it?
//
// Two versions of one test. The plain one scans upwind as the model reads it.
// The fast one walks a lee table made once per wind (see shadow.cpp for why it
// gives the same answer); both visit the cells through scan_upwind, so they
// cannot disagree on which cells the scan meets, or in what order.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/model.h"

int round_half_up(float x);

// Squares and sums of displacements are 32-bit integer arithmetic in the model;
// wrapping keeps it defined for absurdly long hops.
inline std::int32_t square_sum32(std::int32_t a, std::int32_t b) {
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    return static_cast<std::int32_t>(ua * ua + ub * ub);
}

// Distance in cells to an upwind cell at displacement (dx, dy), as the scan takes it.
inline double upwind_distance(std::int32_t dx, std::int32_t dy) {
    return std::sqrt(static_cast<double>(square_sum32(dx, dy)));
}

// What the upwind scan of one wind looks like, whichever cell it starts from.
struct scan_geometry {
    double shadow_slope; // tangent of the shadow angle
    double reach;        // passes run while i < reach
    bool major_is_y;
    int major;           // cells a pass steps along the major axis; none when 0 or less
    int minor;
    double ratio;        // minor / major, the share of the minor axis per step
    // Mirrored lee of a wind toward the west or north: the scan is its
    // opposite's, and each displacement is turned round before it is visited.
    bool turned = false;
};

scan_geometry scan_geometry_of(const landscape& land, wind_period wind);

// The visit order of the scan, written once: passes i = 0, 1, ... while
// i < reach, each stepping j = 1 ... major along the major axis, the minor axis
// taking the rounded share of j; displacements are upwind and not yet wrapped.
// Calls visit(disp_x, disp_y) (64-bit, so a caller can tell a displacement past
// the scan's 32-bit arithmetic) until it returns true; returns whether it did.
template <class Visit>
bool scan_upwind(const scan_geometry& g, Visit&& visit) {
    if (g.major <= 0) return false; // legacy: a wind blowing against both axes scans nothing
    for (int i = 0; i < g.reach; ++i) {
        for (int j = 1; j <= g.major; ++j) {
            const std::int64_t along = j + std::int64_t{g.major} * i;
            const std::int64_t across = std::int64_t{g.minor} * i + round_half_up(static_cast<float>(j * g.ratio));
            const std::int64_t disp_x = g.major_is_y ? across : along;
            const std::int64_t disp_y = g.major_is_y ? along : across;
            if (g.turned ? visit(-disp_x, -disp_y) : visit(disp_x, disp_y)) return true;
        }
    }
    return false;
}

// 1 when the cell at pos lies in the wind shadow for the hop (dx, dy) of wind,
// else 0. pos lies on the grid; (dx, dy) is not (0, 0). The scan as the model reads it.
int in_shadow(const landscape& land, wind_period wind, cell_pos pos);

struct lee_step {
    std::int32_t off_x;      // upwind displacement, wrapped into 0 .. size_x - 1
    std::int32_t off_y;      // likewise into 0 .. size_y - 1
    std::int32_t least_rise; // smallest rise that makes the visited cell a hit
};

// The cells that the scan of one wind visits, as offsets already wrapped onto
// the grid, each with the least rise (in slabs) that makes it a hit, worked out
// once from the very double expression of the test. Ordered by that least rise,
// so a test stops as soon as the next entry needs a rise no cell can have.
struct lee_table {
    wind_period wind{0, 0, 0}; // the wind it was built for (with the landscape's parameters)
    // The bound argument needs a slope that grows with the rise; for a negative
    // slab height (or an absurdly long scan) the test scans as the model reads.
    bool literal = true;
    // Cells that can never be hit left out, each wrapped offset once (its least
    // rise over all its visits), ended by a sentinel whose least_rise no rise reaches.
    std::vector<lee_step> steps;
};

// Made when a period begins, for the wind and the landscape's shadow angle,
// slab height and size as they are then.
lee_table build_lee_table(const landscape& land, wind_period wind);

// The walk of a lee table that is not literal: the same answer as
// in_shadow(land, wind, pos) for the wind the table was built for, when no cell
// is higher than height_bound. Inline, so that an event pays for the steps alone.
inline int lee_walk(const landscape& land, cell_pos pos, const lee_table& table, std::int32_t height_bound) {
    const std::int32_t size_x = land.size_x;
    const std::int32_t size_y = land.size_y;
    const cell_span<const cell> cells = cells_of(land);
    const int own_height = cells(pos).height;
    // No visited cell rises more than this above the tested cell.
    const int highest_rise = height_bound - own_height;
    for (const lee_step* step = table.steps.data(); step->least_rise <= highest_rise; ++step) {
        std::int32_t x = pos.x - step->off_x;
        std::int32_t y = pos.y - step->off_y;
        if (x < 0) x += size_x;
        if (y < 0) y += size_y;
        if (cells(x, y).height - own_height >= step->least_rise) return 1;
    }
    return 0;
}

// Asks early for the cells an event reads after testing `pos`: the rows on
// either side (read by the walk after an erosion or a deposit) and the cell one
// hop downwind (where a slab from here lands). They are rows apart in memory,
// so their loads then overlap with the test's own. Always inlined: a function
// that only asks for memory counts as one without effects, and the compiler
// would drop the calls to it.
[[gnu::always_inline]] inline void ask_for_cells_after(const landscape& land, wind_period wind, cell_pos pos) {
    const std::int32_t size_x = land.size_x;
    const std::int32_t size_y = land.size_y;
    const std::int32_t xm = pos.x == 0 ? size_x - 1 : pos.x - 1;
    const std::int32_t xp = pos.x + 1 >= size_x ? 0 : pos.x + 1;
    cell_pos down{pos.x + wind.dx, pos.y + wind.dy};
    wrap_pos(down, size_x, size_y);
    const cell_span<const cell> cells = cells_of(land);
    cells.ask_height(xm, pos.y);
    cells.ask_height(xp, pos.y);
    cells.ask_cell(down.x, down.y);
}

