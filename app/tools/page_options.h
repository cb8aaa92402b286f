// vegdune-render's options of a figure for a page: its width in millimetres
// at a DPI, the colour map of the heights, the scale bar and a transect.
#pragma once

#include "app/tools/cli.h"
#include "ensemble/render_figures.h"

namespace tools {

void declare_page_options(CLI::App& app, page_request& page);

} // namespace tools
