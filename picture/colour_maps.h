// Colour maps for the heights of a figure. "sand", the default, runs
// from dark to pale sand as every figure always has; the others serve a page
// that needs another look: "grey" (dark to light), "viridis" (perceptually
// even, readable in grey and by most colour-blind readers) and "terrain"
// (green lowland through brown to white heights).
#pragma once

#include <string>
#include <vector>

#include "picture/render.h"

namespace tools {

// The names as the command lines take them, in this order.
const std::vector<std::string>& height_map_names();
// The map of a name ("gray" is taken for grey); refuses (option_error, with the
// nearest name) any other.
height_map height_map_named(const std::string& option, const std::string& text);
const char* height_map_name(height_map map);

// The colour of the map at t, from 0 (the lowest sand) to 1 (the highest);
// t outside is held at the ends. The sand map gives the figures' own sand
// colours bit for bit.
colour map_colour(height_map map, double t);

// A height's colour on the span with the map: bare ground (0 or less) stays
// the bare colour under every map.
colour height_colour(height_map map, int height, height_span span);

} // namespace tools
