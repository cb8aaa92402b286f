// Figures of landscapes for papers and talks: panels in a grid, each with a
// label, a north-up frame with ticks in cells or metres and an arrow of the
// wind it shows, under one shared legend of heights, vegetation and shadow.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/model.h"
#include "picture/canvas.h"
#include "picture/render.h"

namespace tools {

struct figure_panel {
    const landscape* land = nullptr;
    std::string label;               // which file, run and iteration, or ensemble member
    std::optional<wind_period> wind; // the wind of the period shown (0,0 a calm); none: not known
};

struct figure_options {
    render_options cells;        // light, relief and shadow of the rasters; scale 0 chooses
    int columns = 0;             // panels a row; 0: all in one row up to 3, else a near-square grid
    double slab_thickness = 0.0; // metres a slab: heights and distances in metres; 0 in slabs and cells
    std::string title;
    std::optional<height_span> span;       // one scale for several figures (animation frames)
    std::optional<bool> vegetation_legend; // default: when any panel holds plants
    bool legend = true;
    // Over the cells, each dune outlined in the colour of its class with its
    // crests, labelled by class or id (picture/dune_overlay.h).
    enum class dune_marks { none, classes, ids } dunes = dune_marks::none;
};

// The wind that blew during `iteration` (1 is the first), or at 0 the first
// period's that lasts: periods of no length are passed over, as the run does.
// (0, 0) is a calm.
wind_period wind_at(const model_record& record, long long iteration);
// "wind 1,0" or "calm".
std::string wind_text(wind_period wind);

struct pixel_rect {
    int x = 0, y = 0, width = 0, height = 0;
};
// The figure's size and where its parts lie, in pixels from the top left.
struct figure_size {
    int width = 0;
    int height = 0;
    std::vector<pixel_rect> cells;  // each panel's raster, `scale` pixels a cell
    std::vector<pixel_rect> labels; // each panel's header line: label, wind and north
    pixel_rect legend;              // empty without a legend
    int scale = 1;
};
figure_size measure_figure(const std::vector<figure_panel>& panels, const figure_options& options);
void draw_figure(cairo_t* cr, const std::vector<figure_panel>& panels, const figure_options& options);

// The figure written as PNG, SVG or PDF by the name's extension; returns its size.
figure_size write_figure(const std::string& file, const std::vector<figure_panel>& panels,
                         const figure_options& options);
rgb_image figure_image(const std::vector<figure_panel>& panels, const figure_options& options);

} // namespace tools
