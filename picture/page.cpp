/*
 * Converts a page's width to design pixels and output units, and shares what the fixed parts leave
 * among the cells.
 */
#include "picture/page.h"

#include <cmath>

#include "rundir/run_directory.h"

namespace tools {

double page_zoom(const page_size& page, picture_format format) {
    if (format == picture_format::svg || format == picture_format::pdf) return 72.0 / DESIGN_DPI;
    return page.dpi / DESIGN_DPI;
}

double design_width(const page_size& page) { return page.width_mm / 25.4 * DESIGN_DPI; }

int output_width(const page_size& page, picture_format format) {
    // At 180 mm and 300 dpi: 680.3 design pixels times 3.125 give 2126 pixels; a PDF gets 510
    // points.
    return static_cast<int>(std::lround(design_width(page) * page_zoom(page, format)));
}

double cells_scale_for(const page_size& page, double fixed, double cells_across) {
    const double room = design_width(page) - fixed;
    // With 200 fixed pixels, less than 20 left is refused and 60 mm suggested; NaN room is refused
    // too.
    if (!(room >= fixed / 10) || cells_across <= 0) {
        const double needed_mm = std::ceil(fixed * 1.1 / DESIGN_DPI * 25.4 + 1);
        throw tool_error(format_message("a figure %g mm wide cannot hold its text and frames beside the cells at a "
                                        "legible size; give a width of at least %g mm",
                                        page.width_mm, needed_mm));
    }
    return room / cells_across;
}

} // namespace tools
