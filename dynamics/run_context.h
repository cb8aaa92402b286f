// What a run keeps between transport events so that the shadow test and the
// avalanche walk repeat no work: the lee table of the current wind, the repose
// table, and an upper bound on the heights of the grid. It only gathers them;
// each table lives beside its test (shadow.h, avalanche.h) with the argument
// that makes it exact.
//
// The tables are made when the run begins (begin_run: repose table, bound) and
// when a period begins (begin_period: lee table), never on the per-event path.
// Whoever changes the parameters, or the heights other than through the events,
// calls begin_run again.
//
// The height bound must never be below the highest cell. Every gain of height
// in a run goes through the context: a deposit is followed by the avalanche on
// the landing cell, which takes the cell's new height into the bound, and every
// slab that the walk moves raises the bound to the taker's height.
#pragma once

#include <cstdint>

#include "dynamics/avalanche.h"
#include "dynamics/shadow.h"
#include "model/model.h"

struct run_context {
    lee_table lee;
    repose_table repose;
    std::int32_t height_bound = INT16_MAX; // no cell of the grid is higher
    // Whether the grid in use is too large for the nearer caches, so that asking
    // early for the cells an event will read next pays for itself.
    bool prefetch = true;
};

// Sets the repose table and the height bound from the grid as it stands.
void begin_run(run_context& context, const landscape& land);
// Builds the lee table for the wind of a period.
void begin_period(run_context& context, const landscape& land, wind_period wind);

inline void note_height(run_context& context, int height) {
    if (height > context.height_bound) context.height_bound = height;
}

// The tests of the run, with the context's tables and bound.
// The event asks early for the cells it reads next itself (transport.cpp), so
// this test is the table's walk alone.
inline int in_shadow(const landscape& land, wind_period wind, cell_pos pos, const run_context& context) {
    if (context.lee.literal) [[unlikely]]
        return in_shadow(land, wind, pos);
    return lee_walk(land, pos, context.lee, context.height_bound);
}
// The walk, its usual end (a quiet cell) decided here without the call; the
// walk itself would first take the cell's height into the bound, then end.
inline void avalanche(landscape& land, cell_pos& pos, run_context& context) {
    if (walk_ends_at_once(land, pos, context.repose)) [[likely]] {
        note_height(context, land.cells.at(pos).height);
        return;
    }
    avalanche(land, pos, context.repose, context.height_bound);
}
