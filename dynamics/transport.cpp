#include "dynamics/transport.h"

#include <cstdint>
#include <string>
#include <type_traits>

#include "dynamics/avalanche.h"
#include "dynamics/run_context.h"
#include "dynamics/shadow.h"
#include "random/ranmar.h"
#include "random/ranmar_block.h"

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
template <typename lee_test>
bool source_can_exist_with(const landscape& land, lee_test&& in_lee) {
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const cell_pos pos{x, y};
            if (in_lee(pos) || is_bare(land, pos)) continue;
            if (erodibility(land, pos) >= 0.0f) return true;
        }
    }
    return false;
}

// Can some cell on the slab's hop cycle ever take it? The landscape stands still
// while the slab is in flight, so one pass around the cycle settles it.
template <typename lee_test>
bool landing_can_exist_with(const landscape& land, wind_period wind, cell_pos start, lee_test&& in_lee) {
    cell_pos pos = start;
    do {
        pos = hop(land, wind, pos);
        if (in_lee(pos)) return true;
        const float p = is_bare(land, pos) ? land.p_bare : land.p_sand;
        if (deposit_chance(land, pos, p) >= 0.0f) return true;
    } while (pos.x != start.x || pos.y != start.y);
    return false;
}

// The event stopped with its slab in flight (lifted, not yet landed). The slab
// goes back onto the cell it was lifted from, without avalanching, so that the
// saved landscape holds all its sand and the season's net changes still balance.
[[noreturn]] void stop_in_flight(landscape& land, cell_pos lifted, run_context& context, const std::string& why) {
    const cell_ref c = land.cells[lifted.x][lifted.y];
    if (c.height < INT16_MAX && c.net_change < INT16_MAX) {
        ++c.height;
        ++c.net_change;
        note_height(context, c.height);
        throw run_stopped(why + format_message("; the slab in flight was put back on cell (%d, %d), "
                                                   "where it was lifted",
                                                   lifted.x, lifted.y));
    }
    throw run_stopped(why + format_message("; the slab in flight could not be put back on cell (%d, %d), "
                                               "where it was lifted, and is missing from the saved landscape",
                                               lifted.x, lifted.y));
}

// Where the slab of an event came from: the cell that lost it, and the cell
// where the relaxation around it stopped, from which the slab sets out.
struct source_cells {
    cell_pos lifted;
    cell_pos start;
};

// The draw of an event at which the grid is searched for a possible source.
int source_search_at(const landscape& land) {
    const std::int64_t cells = static_cast<std::int64_t>(land.size_x) * land.size_y;
    const std::int64_t search_at = SOURCE_SEARCH_MIN + SOURCE_SEARCH_PER_CELL * cells;
    return search_at > INT32_MAX ? INT32_MAX : static_cast<int>(search_at);
}

template <typename generator>
source_cells take_source(landscape& land, wind_period wind, int& counter, run_context& context, generator& rng,
                         int search_at) {
    counter = 0;
    cell_pos pos;
    for (;;) {
        pos = random_cell(rng, land.size_x, land.size_y);
        // Saturates rather than overflows: a source found only on an exact 0 draw
        // may take more than 2^31 draws, and any count from one iteration's worth
        // up means the same to the scenario clock.
        if (counter < INT32_MAX) ++counter;
        if (counter == search_at &&
            !source_can_exist_with(land, [&](cell_pos at) { return in_shadow(land, wind, at, context) != 0; })) {
            throw run_stopped(format_message(
                "no cell can give up a slab to the wind (%d, %d): every cell is bare, "
                "in the wind shadow or unerodible",
                wind.dx, wind.dy));
        }
        if (context.prefetch) ask_for_cells_after(land, wind, pos);
        if (in_shadow(land, wind, pos, context)) continue;
        if (is_bare(land, pos)) continue;
        const float e = erodibility(land, pos);
        const double r = uniform_real(rng, 0.0, 1.0);
        if (r <= e) break;
    }
    const cell_ref source = land.cells.at(pos);
    // Not bare, so the height is at least 1; only the season's loss can run out.
    if (source.net_change == INT16_MIN) stop_past_16_bits("erosion", "net change", pos);
    --source.height;
    --source.net_change;
    source_cells found{pos, pos};
    try {
        avalanche(land, found.start, context);
    } catch (const run_stopped& stop) {
        stop_in_flight(land, found.lifted, context, stop.what());
    }
    return found;
}

// The deposition decision at a landing cell: always in the lee, otherwise on a
// draw against the cell's deposition chance. Changes nothing.
template <typename generator>
bool takes_slab(const landscape& land, wind_period wind, cell_pos pos, const run_context& context, generator& rng) {
    if (context.prefetch) ask_for_cells_after(land, wind, pos);
    if (in_shadow(land, wind, pos, context)) return true;
    const float p = is_bare(land, pos) ? land.p_bare : land.p_sand;
    const float c = deposit_chance(land, pos, p);
    const double r = uniform_real(rng, 0.0, 1.0);
    return r <= c;
}

// Lays the slab on the landing cell, refused before anything changes when the
// cell's height or net change is already at the top of its range.
void lay_slab(landscape& land, cell_pos pos) {
    const cell_ref landing = land.cells.at(pos);
    if (landing.height == INT16_MAX) stop_past_16_bits("deposition", "height", pos);
    if (landing.net_change == INT16_MAX) stop_past_16_bits("deposition", "net change", pos);
    ++landing.height;
    ++landing.net_change;
}

// The cell that random_cell would give for the draws r and s, the first cell
// its shadow test reads upwind, and the cells read after it (the rows beside
// it, read by the walk after the erosion, and the first landing cell), asked
// for early (always inlined, as ask_for_cells_after).
[[gnu::always_inline]] inline void ask_for_source(const landscape& land, wind_period wind, const run_context& context, double r,
                           double s) {
    std::int32_t x = static_cast<std::int32_t>(r * land.size_x);
    std::int32_t y = static_cast<std::int32_t>(s * land.size_y);
    if (x >= land.size_x) x -= land.size_x;
    if (y >= land.size_y) y -= land.size_y;
    const cell_span<const cell> cells = cells_of(land);
    cells.ask_cell(x, y);
    ask_for_cells_after(land, wind, cell_pos{x, y});
    if (context.lee.literal) return;
    const lee_step& first = context.lee.steps.front();
    std::int32_t ux = x - first.off_x;
    std::int32_t uy = y - first.off_y;
    if (ux < 0) ux += land.size_x;
    if (uy < 0) uy += land.size_y;
    cells.ask_height(ux, uy);
}

} // namespace

// The stages one at a time and the checks with the literal shadow test, for the
// tests (declared in their support, tests/support/test_calls.h); a run plays
// the whole event.
bool source_can_exist(const landscape& land, wind_period wind) {
    return source_can_exist_with(land, [&](cell_pos at) { return in_shadow(land, wind, at) != 0; });
}

bool landing_can_exist(const landscape& land, wind_period wind, cell_pos start) {
    return landing_can_exist_with(land, wind, start, [&](cell_pos at) { return in_shadow(land, wind, at) != 0; });
}

cell_pos pick_source(landscape& land, wind_period wind, int& counter, run_context& context, ranmar_state& rng) {
    return take_source(land, wind, counter, context, rng, source_search_at(land)).start;
}

int try_deposit(landscape& land, wind_period wind, cell_pos pos, run_context& context, ranmar_state& rng) {
    if (!takes_slab(land, wind, pos, context, rng)) return 0;
    lay_slab(land, pos);
    avalanche(land, pos, context);
    return 1;
}

namespace {

// The draws of an event and the hops its slab made.
struct event_made {
    int drawn;
    std::int64_t hops;
};

template <typename generator>
event_made transport_event(landscape& land, wind_period wind, run_context& context, generator& rng, int search_at) {
    int counter2 = 0;
    const source_cells source = take_source(land, wind, counter2, context, rng, search_at);
    cell_pos pos = source.start;
    std::int64_t hops = 0;
    do {
        pos = hop(land, wind, pos);
        if (++hops == HOP_SEARCH_AFTER &&
            !landing_can_exist_with(land, wind, source.start,
                                    [&](cell_pos at) { return in_shadow(land, wind, at, context) != 0; })) {
            stop_in_flight(land, source.lifted, context,
                           format_message("no cell on the hop cycle of the wind (%d, %d) from cell (%d, %d) can "
                                          "take the slab (none is in the wind shadow and every deposition chance "
                                          "is below 0)",
                                          wind.dx, wind.dy, source.start.x, source.start.y));
        }
    } while (!takes_slab(land, wind, pos, context, rng));
    // The next event's first source cell is already drawn: ask for it now, so
    // that its load overlaps with the landing's walk (on a grid too large
    // for the nearer caches; on a small one it is work without gain).
    if constexpr (std::is_same_v<generator, ranmar_block>) {
        if (context.prefetch && rng.ahead_count() >= 2) ask_for_source(land, wind, context, rng.ahead(0), rng.ahead(1));
    }
    try {
        lay_slab(land, pos);
    } catch (const run_stopped& stop) {
        stop_in_flight(land, source.lifted, context, stop.what());
    }
    // The slab has landed: a failure while the slopes relax leaves no slab in flight.
    avalanche(land, pos, context);
    return {counter2, hops};
}

inline int hop_bin(std::int64_t hops) {
    return hops >= HOP_HISTOGRAM_BINS ? HOP_HISTOGRAM_BINS - 1 : static_cast<int>(hops - 1);
}

void count_slab(transport_tally* tally, std::int64_t hops) {
    if (!tally) return;
    ++tally->slabs;
    tally->hops += hops;
    ++tally->hop_histogram[hop_bin(hops)];
}

// The counts of the events of one call, kept where the compiler may hold them
// (nothing the events call can see them) and added to the period's tally once,
// however the call ends.
struct local_tally {
    transport_tally& into;
    std::int64_t slabs = 0;
    std::int64_t hops = 0;
    std::int64_t histogram[HOP_HISTOGRAM_BINS] = {};
    ~local_tally() {
        into.slabs += slabs;
        into.hops += hops;
        for (int k = 0; k < HOP_HISTOGRAM_BINS; ++k) into.hop_histogram[k] += histogram[k];
    }
};

} // namespace

int transport_slab(landscape& land, wind_period wind, run_context& context, ranmar_state& rng,
                   transport_tally* tally) {
    const event_made made = transport_event(land, wind, context, rng, source_search_at(land));
    count_slab(tally, made.hops);
    return made.drawn;
}

int transport_slab(landscape& land, wind_period wind, run_context& context, ranmar_block& rng,
                   transport_tally* tally) {
    const event_made made = transport_event(land, wind, context, rng, source_search_at(land));
    count_slab(tally, made.hops);
    return made.drawn;
}

bool transport_slabs(landscape& land, wind_period wind, run_context& context, ranmar_block& rng,
                     std::int64_t& accumulated, std::int64_t cell_count, const std::atomic<bool>* stop_request,
                     transport_tally& tally) {
    const int search_at = source_search_at(land);
    local_tally counted{tally};
    do {
        if (stop_request && stop_request->load(std::memory_order_relaxed)) [[unlikely]] return false;
        const event_made made = transport_event(land, wind, context, rng, search_at);
        accumulated += made.drawn;
        ++counted.slabs;
        counted.hops += made.hops;
        ++counted.histogram[hop_bin(made.hops)];
    } while (accumulated < cell_count);
    return true;
}
