// The uniform generator of a run: a subtractive lagged-Fibonacci table (lags 97
// and 33) on 24-bit fractions, combined with an arithmetic sequence. Its stream
// is the identity of a run: every draw must come out bit for bit. Each run owns
// one state and passes it to whatever draws; two runs never share one.
#pragma once

#include <cstdint>

#include "model/model.h"

// All zero (value-initialised) it is unseeded, and seeds itself from the clock
// at its first draw.
struct ranmar_state {
    double u[97];    // lag table; position p is element p - 1
    double c;        // arithmetic sequence term
    double cd;       // its step, 7654321 / 2^24
    double cm;       // its modulus, 16777213 / 2^24
    std::int32_t i97;
    std::int32_t j97;
    std::int32_t seeded;
};

// The calendar clock read at the first unseeded draw; replaceable so that the
// self-seeding can be checked without waiting on the real clock.
using ranmar_clock_fn = std::int64_t (*)();
// The seam is for tests only; runs never set it.
void ranmar_set_clock(ranmar_clock_fn clock); // nullptr restores the real clock
void ranmar_seed_from_clock(ranmar_state& s);

void ranmar_init(ranmar_state& s, int ij, int kl);

// One draw of a seeded state: the generator's own double steps.
inline double ranmar_step(ranmar_state& s) {
    // The three corrections go each way about half the time, so they are adds
    // of the correction or of 0.0 rather than branches. Adding 0.0 to a value
    // that is not -0.0 leaves it as it was (and no -0.0 arises here), so the
    // stream is the same bit for bit.
    double uni = s.u[s.i97 - 1] - s.u[s.j97 - 1];
    uni += uni <= 0.0 ? 1.0 : 0.0;
    s.u[s.i97 - 1] = uni;
    s.i97 = s.i97 == 1 ? 97 : s.i97 - 1;
    s.j97 = s.j97 == 1 ? 97 : s.j97 - 1;
    double c = s.c - s.cd;
    c += c < 0.0 ? s.cm : 0.0;
    s.c = c;
    uni -= c;
    return uni + (uni < 0.0 ? 1.0 : 0.0);
}

inline double ranmar_next(ranmar_state& s) {
    if (s.seeded == 0) [[unlikely]]
        ranmar_seed_from_clock(s);
    return ranmar_step(s);
}

// The draws below take any generator `g` with a next_draw(g) that gives the
// stream's next value: this state one draw at a time, or a ranmar_block
// (random/ranmar_block.h), which gives the same values.
inline double next_draw(ranmar_state& s) { return ranmar_next(s); }

// A draw of exactly 1.0 gives b + 1 here; random_cell, the one caller that
// must stay inside bounds, takes care of it.
template <typename generator>
inline int uniform_int(generator& g, int a, int b) {
    const double r = next_draw(g);
    const int n = b - a + 1;
    return a + static_cast<int>(r * n);
}

template <typename generator>
inline double uniform_real(generator& g, double a, double b) {
    const double d = b - a;
    const double r = next_draw(g);
    return r * d + a;
}

// A draw of exactly 1.0 (once in 2^48 draws) would give the coordinate one past
// the last cell; the grid is a torus, so it wraps to the first cell.
template <typename generator>
inline cell_pos random_cell(generator& g, int size_x, int size_y) {
    cell_pos pos;
    pos.x = uniform_int(g, 0, size_x - 1);
    pos.y = uniform_int(g, 0, size_y - 1);
    if (pos.x >= size_x) pos.x -= size_x;
    if (pos.y >= size_y) pos.y -= size_y;
    return pos;
}

double normal_deviate(ranmar_state& s, double mean, double sd);
