#include "dynamics/transport.h"

#include <cstdint>

#include "dynamics/avalanche.h"
#include "dynamics/run_context.h"
#include "dynamics/shadow.h"
#include "random/ranmar.h"

namespace {

// After this many fruitless draws in one event the grid is searched once for a
// cell that could ever give a slab. A normal event draws a handful of cells, so
// the search never runs on the normal path, and when it runs it costs a small
// share of the draws already made.
constexpr int SOURCE_SEARCH_PER_CELL = 16;
constexpr int SOURCE_SEARCH_MIN = 4096;

// Likewise for the hops of one slab before its hop cycle is searched once.
constexpr int HOP_SEARCH_AFTER = 1 << 16;

// A cell can give a slab when it is out of the lee, not bare, and an erosion draw
// (never below 0) can reach its erodibility. The landscape stands still while a
// source is sought, so one search settles it.
bool some_cell_can_erode(const landscape& land, wind_period wind, run_context& context) {
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const cell_pos pos{x, y};
            if (in_shadow(land, wind, pos, context) || is_bare(land, pos)) continue;
            if (erodibility(land, pos) >= 0.0f) return true;
        }
    }
    return false;
}

// Can some cell on the slab's hop cycle ever take it? The landscape stands still
// while the slab is in flight, so one pass around the cycle settles it.
bool hop_cycle_can_take(const landscape& land, wind_period wind, cell_pos start, run_context& context) {
    cell_pos pos = start;
    do {
        pos = hop(land, wind, pos);
        if (in_shadow(land, wind, pos, context)) return true;
        const float p = is_bare(land, pos) ? land.p_bare : land.p_sand;
        if (deposit_chance(land, pos, p) >= 0.0f) return true;
    } while (pos.x != start.x || pos.y != start.y);
    return false;
}

[[noreturn]] void out_of_range(cell_pos pos, const char* field, const char* what) {
    throw run_interrupted(format_message("%s would carry the %s of cell (%d, %d) past its 16-bit range",
                                         what, field, pos.x, pos.y));
}

} // namespace

int is_bare(const landscape& land, cell_pos pos) { return land.cells[pos.x][pos.y].height <= 0 ? 1 : 0; }

float erodibility(const landscape& land, cell_pos pos) {
    return static_cast<float>(1.0 - static_cast<double>(land.cells[pos.x][pos.y].vegetation));
}

float deposit_chance(const landscape& land, cell_pos pos, float p) {
    const double vegetation = land.cells[pos.x][pos.y].vegetation;
    return static_cast<float>((1.0 - static_cast<double>(p)) * vegetation + static_cast<double>(p));
}

cell_pos pick_source(landscape& land, wind_period wind, int& counter, run_context& context) {
    const std::int64_t cells = static_cast<std::int64_t>(land.size_x) * land.size_y;
    const std::int64_t search_at64 = SOURCE_SEARCH_MIN + SOURCE_SEARCH_PER_CELL * cells;
    const int search_at = search_at64 > INT32_MAX ? INT32_MAX : static_cast<int>(search_at64);
    counter = 0;
    cell_pos pos;
    for (;;) {
        pos = random_cell(land.size_x, land.size_y);
        ++counter;
        if (counter == search_at && !some_cell_can_erode(land, wind, context)) {
            throw run_interrupted(format_message(
                "no cell can give up a slab to the wind (%d, %d): every cell is bare, "
                "in the wind shadow or unerodible",
                wind.dx, wind.dy));
        }
        if (in_shadow(land, wind, pos, context)) continue;
        if (is_bare(land, pos)) continue;
        const float e = erodibility(land, pos);
        const double r = uniform_real(0.0, 1.0);
        if (r <= e) break;
    }
    cell& source = land.cells[pos.x][pos.y];
    if (source.net_change == INT16_MIN) out_of_range(pos, "net change", "erosion");
    --source.height;
    --source.net_change;
    avalanche(land, pos, context);
    return pos;
}

cell_pos hop(const landscape& land, wind_period wind, cell_pos pos) {
    pos.x += wind.dx;
    pos.y += wind.dy;
    return wrap_pos(pos, land.size_x, land.size_y);
}

int try_deposit(landscape& land, wind_period wind, cell_pos pos, run_context& context) {
    if (!in_shadow(land, wind, pos, context)) {
        const float p = is_bare(land, pos) ? land.p_bare : land.p_sand;
        const float c = deposit_chance(land, pos, p);
        const double r = uniform_real(0.0, 1.0);
        if (!(r <= c)) return 0;
    }
    cell& landing = land.cells[pos.x][pos.y];
    if (landing.height == INT16_MAX) out_of_range(pos, "height", "deposition");
    if (landing.net_change == INT16_MAX) out_of_range(pos, "net change", "deposition");
    ++landing.height;
    ++landing.net_change;
    avalanche(land, pos, context);
    return 1;
}

int transport_slab(landscape& land, wind_period wind, run_context& context) {
    int counter2 = 0;
    cell_pos pos = pick_source(land, wind, counter2, context);
    const cell_pos source = pos;
    int hops = 0;
    do {
        pos = hop(land, wind, pos);
        if (hops < HOP_SEARCH_AFTER && ++hops == HOP_SEARCH_AFTER && !hop_cycle_can_take(land, wind, source, context)) {
            throw run_interrupted(format_message(
                "no cell on the hop cycle of the wind (%d, %d) from cell (%d, %d) can take the slab "
                "(none is in the wind shadow and every deposition chance is below 0); "
                "that slab, in flight, is not in the saved landscape",
                wind.dx, wind.dy, source.x, source.y));
        }
    } while (try_deposit(land, wind, pos, context) == 0);
    return counter2;
}

// Without a run around them, the stages take their bound from the grid as it stands.
int transport_slab(landscape& land, wind_period wind) {
    run_context context;
    begin_run(context, land);
    return transport_slab(land, wind, context);
}

cell_pos pick_source(landscape& land, wind_period wind, int& counter) {
    run_context context;
    begin_run(context, land);
    return pick_source(land, wind, counter, context);
}

int try_deposit(landscape& land, wind_period wind, cell_pos pos) {
    run_context context;
    begin_run(context, land);
    return try_deposit(land, wind, pos, context);
}
