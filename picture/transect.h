// A transect: the profile of heights and vegetation along a straight line
// across a landscape, drawn as a figure of two plots over the distance along
// the line, and the line itself marked on a map panel.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"
#include "picture/canvas.h"
#include "picture/map_frame.h"
#include "picture/page.h"

namespace tools {

// From (x0, y0) to (x1, y1), in the coordinates the figure's axes show (the
// files' coordinates: cells or metres, y northward).
struct transect_line {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double length() const;
};

// "X0,Y0:X1,Y1". Refuses (option_error, naming the option) another form,
// numbers that are not finite, and a line of no length.
transect_line parse_transect(const std::string& option, const std::string& text);

struct transect_sample {
    double distance = 0; // from the start, in the extent's unit
    int column = 0, row = 0;
    int height = 0;       // slabs
    float vegetation = 0; // 0 to 1
};

// The cells under the line, a point every half cell's side and both ends,
// each the cell it falls in. Refuses (tool_error) an end outside the grid,
// saying what the grid spans.
std::vector<transect_sample> sample_transect(const landscape& land, const map_extent& extent,
                                             const transect_line& line);

struct transect_options {
    std::string title;           // above the plots; empty: "Transect from (x0, y0) to (x1, y1)"
    double slab_thickness = 0;   // metres a slab: heights in metres; 0: in slabs
    std::string unit = "cells";  // of the distances
    page_size page;              // the figure's width on the page; none: 640 design pixels
};

// The transect figure as PNG, SVG or PDF by the file's extension; refuses
// (tool_error) another name and no samples.
void write_transect_figure(const std::string& file, const std::vector<transect_sample>& samples,
                           const transect_line& line, const transect_options& options);

// The line on a map panel whose cells start at (left, top), `pixels_per_cell`
// a cell: a dark line with a light edge, its ends marked A and B.
void draw_transect_on_map(cairo_t* cr, double left, double top, double pixels_per_cell, const map_extent& extent,
                          const transect_line& line, double font_size);

} // namespace tools
