// Pictures of a landscape: hillshaded sand, bare ground, vegetation in green,
// optionally the cells in the wind shadow, and a colour scale of heights.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"

namespace tools {

struct rgb_image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels; // rows from the top, 3 bytes a pixel
};

struct render_options {
    // Compass direction the light comes from, in degrees: 0 from row 0 (the
    // top of the picture), 90 from the last column (the right), 315 top left.
    double light_azimuth = 315.0;
    double light_altitude = 45.0; // degrees above the horizon
    double exaggeration = 1.0;    // vertical exaggeration of the relief in the shading
    bool mark_shadow = false;
    wind_period shadow_wind{1, 0, 0};
    int scale = 0;               // pixels a cell; 0 chooses one (see auto_scale)
    bool legend = true;          // colour scale under the picture, when it is wide enough
};

constexpr int LEGEND_HEIGHT = 18;
constexpr int LEGEND_MIN_WIDTH = 48;
constexpr int PANEL_GAP = 4;

// The largest whole number of pixels a cell, from 1 to 8, that keeps the
// picture within 600 pixels each way.
int auto_scale(int panels, int size_x, int size_y);

// One panel per landscape, side by side with a common height scale. All
// landscapes have the same size.
rgb_image render_landscapes(const std::vector<const landscape*>& panels, const render_options& options);

// Written to a temporary file beside the target and renamed into place.
void write_png(const rgb_image& image, const std::string& file);
// False (and a reason) when the file is not a PNG that reads completely.
bool read_png(const std::string& file, rgb_image& image, std::string& reason);

} // namespace tools
