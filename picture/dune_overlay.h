// The dunes and crests of a landscape drawn over its hillshaded cells: each
// dune outlined in the colour of its class and labelled with its class or
// id, the brink lines in red, under a key of the classes.
#pragma once

#include <cairo.h>

#include <string>

#include "analysis/dunes.h"
#include "model/model.h"
#include "picture/render.h"

namespace tools {

struct dune_overlay_options {
    bool ids = false; // label each dune with its id instead of its class
    int scale = 0;    // pixels a cell; 0: as the figures choose, at least 3
};

// The one palette of the classes: the outline colour of a class in overlays
// and figures, its fill in the phase diagram.
colour class_colour(dune_class kind);
// The same by class_name, NO_DUNES a light grey; any other name one of four
// further colours picked by the name.
colour class_colour(const std::string& name);

// The class in plain words for keys: "transverse ridge".
std::string class_words(dune_class kind);

// A key of the classes' outline colours, letters and names and of the red
// crest line, in one row `class_key_width` wide from (left, top) to 12 pixels down.
double class_key_width(cairo_t* cr);
void draw_class_key(cairo_t* cr, double left, double top);

// Draws outlines, crests and labels onto a raster of the landscape drawn
// `scale` pixels a cell (under 1 on a downsampled panel) with its top left at
// (left, top), clipped to that raster.
void draw_dune_marks(cairo_t* cr, const landscape& land, const dune_map& dunes, const crest_map& crests, double left,
                     double top, double scale, bool ids);

// The landscape's raster with the marks and a key of the classes beneath.
rgb_image dune_overlay(const landscape& land, const dune_map& dunes, const crest_map& crests,
                       const dune_overlay_options& options);

// Two maps side by side, `scale` pixels a cell: the slabs each cell lost
// (erosion, white to red) and gained (deposition, white to blue) summed over
// a run's successive landscapes, each on its own scale from 0 to its
// largest value, which the heading gives.
rgb_image change_picture(const change_map& changes, int scale);

} // namespace tools
