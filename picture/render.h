// The cells of a landscape as a raster: hillshaded sand, bare ground,
// vegetation in green, optionally the cells in the wind shadow. Figures
// (picture/figure.h) frame, label and explain these rasters.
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

// The colour map of the heights (picture/colour_maps.h); sand is every figure's own.
enum class height_map { sand, grey, viridis, terrain };

struct render_options {
    // Compass direction the light comes from, in degrees: 0 from row 0 (the
    // top of the picture, north), 90 from the last column (the right, east), 315 top left.
    double light_azimuth = 315.0;
    double light_altitude = 45.0; // degrees above the horizon
    double exaggeration = 1.0;    // vertical exaggeration of the relief in the shading
    bool mark_shadow = false;
    wind_period shadow_wind{1, 0, 0};
    int scale = 0; // pixels a cell; 0 chooses one (see auto_scale)
    height_map colours = height_map::sand;
};

// The heights one colour scale spans: the lowest and highest cell of all the
// landscapes drawn on it. Sand (height 1 and up) runs from dark at
// max(low, 1) to pale at high; cells of 0 or less are bare ground.
struct height_span {
    int low = 0;
    int high = 0;
    int sand_low() const { return low > 1 ? low : 1; }
    bool any_bare() const { return low <= 0; }
};
height_span height_span_of(const std::vector<const landscape*>& lands);
// The span that holds both.
height_span widened(height_span a, height_span b);
// Whether any cell of the landscapes holds plants (vegetation above 0).
bool any_plants(const std::vector<const landscape*>& lands);

// Colours, 0 to 255 a channel, as the cells are drawn on level ground.
struct colour {
    double r, g, b;
};
colour bare_colour();
colour sand_colour(int height, height_span span);
colour mix(colour a, colour b, double t);
// A cell's colour over `under` with vegetation v (0 to 1), and in the wind shadow.
colour with_plants(colour under, double vegetation);
colour in_lee(colour under);

// Pixels a cell for a panel of a readable size: as many as bring the longer
// side to about 360 pixels (1 for grids of 360 cells and more), at most 64.
int auto_scale(int size_x, int size_y);
// Cells a pixel stands for along each side of a panel when the scale is chosen:
// 1 up to PANEL_CELLS_MAX cells a side, beyond that as many as bring the
// longer side within it (every step-th cell shown, from the first).
constexpr int PANEL_CELLS_MAX = 1024;
int auto_step(int size_x, int size_y);

// One landscape, `scale` pixels a cell, coloured on the given span. Row y = 0
// is the top row of the raster. With a `step` above 1 a pixel shows every
// step-th cell of each side (the raster is ceil(size / step) * scale wide).
rgb_image render_cells(const landscape& land, const render_options& options, height_span span, int scale,
                       int step = 1);

// The landscapes side by side (PANEL_GAP white pixels apart) on one span: the
// plain raster, without frames or legends. Refuses (tool_error) no panels
// ("nothing to render") and landscapes of different sizes.
constexpr int PANEL_GAP = 4;
rgb_image render_landscapes(const std::vector<const landscape*>& panels, const render_options& options);

// Written to a temporary file beside the target and renamed into place;
// refuses (tool_error, "cannot write the picture FILE: reason") a file that
// cannot be written, leaving nothing under its name.
void write_png(const rgb_image& image, const std::string& file);
// False (and a reason) when the file is not a PNG that reads completely.
bool read_png(const std::string& file, rgb_image& image, std::string& reason);

} // namespace tools
