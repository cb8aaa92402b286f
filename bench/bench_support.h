// Fixtures and measures shared by the benchmarks: landscapes built here from a
// fixed seed, the count of generator draws, and the figures that the summary
// sets side by side.
#pragma once

#include <cstdint>
#include <memory>

#include "model/model.h"

// (a) A 701 x 701 sand sheet 4 slabs thick (+-1 at random), no vegetation,
// one steady wind (1, 0); of `size` x `size` cells when given.
void build_sand_sheet(model_record& record);
void build_sand_sheet_of(model_record& record, int size);
// (b) A 200 x 200 sand sheet with a tenth of its cells vegetated, under 12
// varied periods of one iteration each, a calm among them, seasons every 4.
void build_vegetated_sheet(model_record& record);
// A 701 x 701 field of transverse ridges (gentle stoss, lee at repose) with
// rough ground, evolved for a few iterations under the wind (1, 0).
const landscape& developed_field();

// Every value of the generator's arithmetic term is a whole multiple of 2^-24,
// and each draw steps it back by 7654321 units modulo 16777213: the number of
// draws between two states follows from the two terms (modulo 16777213, far
// above the draws of one iteration).
std::int64_t draws_between(double c_before, double c_after);

// Figures the summary compares, each in seconds (0 when not measured).
struct bench_figures {
    double draw_seconds = 0;         // one ranmar_next
    double cell_read_seconds = 0;    // one read of a random cell of a 701 x 701 grid
    double dependent_read_seconds = 0; // the same, each read waiting on the one before
    double sheet_fast_seconds = 0;   // one iteration of (a)
    double sheet_literal_seconds = 0;
    double sheet_draws = 0;          // draws per iteration of (a)
    double sheet_cells_drawn = 0;    // cells drawn per iteration of (a)
    double veg_fast_seconds = 0;     // one model iteration of (b)
    double veg_literal_seconds = 0;
    double veg_draws = 0;            // draws per model iteration of (b)
    double veg_cells_drawn = 0;
};
bench_figures& figures();
