// The coordinates a figure of a landscape is labelled in: those of the files
// (x eastward, y northward, from the grid's south-west corner), in cells, in
// metres, or in the coordinate system a run's georeference names; and the
// scale bar in metres that a map for a page carries.
#pragma once

#include <cairo.h>

#include <string>

#include "io/run_settings.h"
#include "picture/canvas.h"

namespace tools {

// What the frame of a panel spans, in the files' coordinates.
struct map_extent {
    double west = 0, east = 0;   // x of the grid's west and east edges
    double south = 0, north = 0; // y of its south and north edges
    double cell = 1;             // side of a cell in those units
    bool metres = false;         // false: the coordinates count cells
    std::string unit() const { return metres ? "m" : "cells"; }

    // A point of the files' coordinates as a column and row of the grid
    // (fractions within a cell; row 0 the northern edge).
    double column_of(double x) const { return (x - west) / cell; }
    double row_of(double y) const { return (north - y) / cell; }
    bool holds(double x, double y) const { return x >= west && x <= east && y >= south && y <= north; }
};

// The extent of a grid of size_x x size_y cells of `cell_m` metres (0: in
// cells, corner at (0, 0)), placed at the georeference's corner when given.
map_extent extent_of(int size_x, int size_y, double cell_m, const georeference* georef);

// The legend's line on the axes: "x, y: the grid files' coordinates (m), y
// northward", or "x, y: the run's georeference (m), y northward".
std::string axes_note(const map_extent& extent, bool georeferenced);

// The length of a scale bar: a round number of metres (1, 2 or 5 times a
// power of ten) of at most `at_most` metres, and how many parts it is drawn in.
struct scale_bar_length {
    double metres = 0;
    int parts = 1;
};
scale_bar_length scale_bar_for(double at_most);
// "50 m", "2.5 km".
std::string distance_text(double metres);

// Draws a scale bar with its left end at (x, y) (y the bar's top), at most
// `max_width` pixels long at `pixels_per_metre`: alternate black and white
// parts, 0 under its left end and the length under its right. Returns the
// height it takes, text included. Draws nothing (returns 0) when not even a
// metre fits.
double draw_scale_bar(cairo_t* cr, double x, double y, double pixels_per_metre, double max_width, double font_size);

} // namespace tools
