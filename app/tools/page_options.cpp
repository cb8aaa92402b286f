#include "app/tools/page_options.h"

#include "picture/colour_maps.h"

namespace tools {

void page_request::apply(figure_options& options) const {
    if (dpi > 0 && width_mm <= 0) throw tool_error("--dpi is the resolution of a figure --width-mm wide: give it");
    if (width_mm > 0) {
        options.page = page_size{width_mm, dpi > 0 ? dpi : 300};
        options.files_coordinates = true;
    }
    if (!colours.empty()) options.cells.colours = height_map_named("--colours", colours);
    if (no_scale_bar) options.scale_bar = false;
    if (!transect_file.empty() && transect.empty()) throw tool_error("--transect-to names the profile of --transect: give it");
    if (!transect.empty()) {
        options.transect = parse_transect("--transect", transect);
        options.files_coordinates = true;
    }
}

void declare_page_options(CLI::App& app, page_request& page) {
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
