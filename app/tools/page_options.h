// vegdune-render's options of a figure for a page: its width in millimetres
// at a DPI, the colour map of the heights, the scale bar and a transect.
#pragma once

#include <string>

#include "app/tools/cli.h"
#include "picture/figure.h"

namespace tools {

struct page_request {
    double width_mm = 0;
    double dpi = 0; // 0: not given (300)
    std::string colours;
    std::string transect;
    std::string transect_file;
    bool no_scale_bar = false;

    // Into the figure's options; a page size and a transect draw in the files'
    // coordinates. Refuses (tool_error) --dpi without --width-mm and a transect
    // that is no line.
    void apply(figure_options& options) const;
};

void declare_page_options(CLI::App& app, page_request& page);

} // namespace tools
