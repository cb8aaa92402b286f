// Whether a run can finish in practice. A slab lands in the lee, or on a draw
// r <= its cell's deposition chance c, with r a whole multiple of 2^-24 in
// [0, 1): a hop lands with probability q = (floor(c * 2^24) + 1) / 2^24 at
// most, so on a landscape with no cell in the lee of the wind each slab takes
// at least 1 / q hops, and with chances of 0 or next to 0 everywhere about
// 2^24 (16,777,216) hops, each waiting for a draw of exactly 0.
#pragma once

#include <cstdint>
#include <string>

#include "dynamics/scenario.h"
#include "model/model.h"

// A run is refused as one that cannot finish in practice when, from `at` to
// the run's end, its expected hops exceed SLOW_RUN_HOPS. The expected hops
// are summed over the windy periods still to be played in whose wind no cell
// of the grid as it stands lies in the lee: for each of their iterations, one
// slab a cell, each taking 1 / q hops with q the largest landing chance over
// the grid's cells, and only when 1 / q exceeds SLOW_SLAB_HOPS (a normal run's
// slabs land within a few hops). Periods with a lee count nothing.
constexpr double SLOW_SLAB_HOPS = 1 << 20;
constexpr double SLOW_RUN_HOPS = 1e12;

struct run_outlook {
    double hops_per_slab = 1;   // 1 / q, for the periods without a lee
    double expected_hops = 0;   // over the rest of the run, by the rule above
    int period = -1;            // the first period counted, -1 when none
    bool impractical() const { return expected_hops > SLOW_RUN_HOPS; }
};

run_outlook outlook_of(const model_record& record, const scenario_position& at);

// The refusal's one line: "Run that cannot finish in practice: ...", naming
// the period, the chances and the expected work.
std::string impractical_text(const model_record& record, const run_outlook& outlook);
