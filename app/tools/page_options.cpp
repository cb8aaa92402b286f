/*
 * Declares the options that fit a figure to a page and binds each to a field of page_request.
 * vegdune-render adds them to its own CLI::App, so they share one help text and one parse; nothing
 * is drawn here.
 */
#include "app/tools/page_options.h"

#include "picture/colour_maps.h"

namespace tools {

void declare_page_options(CLI::App& app, page_request& page) {
    // Values reach page only during the later parse, so the caller's page_request must stay alive,
    // at the same address, until then.
    add_real(app, "--width-mm", page.width_mm, range_rule(20, 2000, "millimetres"),
             "the figure's width on the page; the cells take what the text leaves, and the text keeps its size "
             "(7.5 pt the smallest)");
    add_real(app, "--dpi", page.dpi, range_rule(50, 2400, "dots an inch"),
             "the resolution of a PNG --width-mm wide (default 300; SVG and PDF are drawn in points)");
    add_choice(app, "--colours", page.colours, height_map_names(),
               "the colour map of the heights: sand (default), grey, viridis or terrain");
    app.add_flag("--no-scale-bar", page.no_scale_bar, "no scale bar (drawn in metres in the files' coordinates)");
    app.add_option("--transect", page.transect,
                   "X0,Y0:X1,Y1: a line across the first panel, in the axes' coordinates (the files': y northward); "
                   "marked on every panel, its profile of heights and vegetation drawn beside the figure");
    app.add_option("--transect-to", page.transect_file,
                   "the profile's file (default: the figure's name with _transect before the extension)");
}

} // namespace tools
