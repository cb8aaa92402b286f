// vegdune-render: the one drawing of every kind of source it takes: height
// grid files, run directories and their grid sets (formats/grid_source; a
// bare DIR is the run's latest state), their snapshots played as an
// animation, and an ensemble as a contact sheet.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "picture/figure.h"

namespace tools {

// A figure's page as vegdune-render's options ask for it.
struct page_request {
    double width_mm = 0; // 0: the figure's own size
    double dpi = 0;      // 0: not given (300)
    std::string colours; // the colour map of the heights; empty: sand
    std::string transect;      // X0,Y0:X1,Y1; empty: none
    std::string transect_file; // the profile's file; empty: beside the figure
    bool no_scale_bar = false;
};

struct render_request {
    std::vector<std::string> panel_names; // grid files, DIR, DIR:input|results|snapshot:K|last, or one ensemble
    std::vector<std::string> labels;      // at most one a panel, in order
    std::vector<std::string> vegetation;  // one grid a panel, or none
    std::string size;                     // N or NXxNY
    std::string parameters;               // a parameter file: size, slab height, shadow angle
    std::string wind;                     // DX,DY drawn on every panel; empty: each run's
    std::string shadow;                   // DX,DY whose wind shadow is marked; empty: none
    std::string dunes;                    // "classes", "ids" or empty
    std::string output;                   // a picture: .png, .svg, .pdf
    std::string animation;                // an animation: .gif, .mp4
    bool no_vegetation = false;
    bool results = false; // a run directory given alone: its results
    bool no_legend = false;
    float slab_height = 0;  // 0: the parameters'
    float shadow_angle = 0; // 0: the parameters'
    double delay = 0.2;     // seconds a frame
    double hold = 1.5;      // seconds the last frame
    figure_options options; // columns, title, slab thickness, light, relief, scale
    page_request page;
};

struct render_written {
    std::string file;
    int width = 0;
    int height = 0;
    const char* unit = "pixels"; // "points" for an SVG or PDF drawn to a page size
    std::size_t frames = 0;      // an animation's; 0 for a picture
    std::optional<std::string> profile; // the transect's profile, written beside the figure
};

// Draws the panels into `output`, or the run directories' snapshots into
// `animation`, or an ensemble's contact sheet into `output`. Refuses
// (tool_error) both or neither of output and animation, an output over one of
// its inputs, an output name of no format it writes, --vegetation or --label
// counts that do not match the panels, a calm or unreadable wind, a panel
// that is no grid file, run directory or ensemble, a run without the part
// named, grids of another size than the run's, --size's or --parameters',
// panels of different sizes, a --slab-thickness the run's declaration
// disagrees with, a page or transect the figure cannot hold, and for an
// animation a directory without snapshots or runs snapshotted at different
// iterations. Nothing is written until every panel has been read.
render_written render_figures(const render_request& request);

} // namespace tools
