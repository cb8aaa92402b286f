// The dunes and crests of a landscape drawn over its hillshaded cells: each
// dune outlined in the colour of its class and labelled with its class or
// id, the brink lines in red, under a key of the classes.
#pragma once

#include <cairo.h>

#include "analysis/dunes.h"
#include "model/model.h"
#include "picture/render.h"

namespace tools {

struct dune_overlay_options {
    bool ids = false; // label each dune with its id instead of its class
    int scale = 0;    // pixels a cell; 0: as the figures choose, at least 3
};

// The outline colour of a class.
colour class_colour(dune_class kind);

// Draws outlines, crests and labels onto a raster of the landscape drawn
// `scale` pixels a cell with its top left at (left, top).
void draw_dune_marks(cairo_t* cr, const landscape& land, const dune_map& dunes, const crest_map& crests, double left,
                     double top, int scale, bool ids);

// The landscape's raster with the marks and a key of the classes beneath.
rgb_image dune_overlay(const landscape& land, const dune_map& dunes, const crest_map& crests,
                       const dune_overlay_options& options);

// Two maps side by side, `scale` pixels a cell: the slabs each cell lost
// (erosion, white to red) and gained (deposition, white to blue) summed over
// a run's successive landscapes, each on its own scale from 0 to its
// largest value, which the heading gives.
rgb_image change_picture(const change_map& changes, int scale);

} // namespace tools
