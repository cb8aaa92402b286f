// Figures sized for a page: a width in millimetres at a resolution, with text
// that keeps its size on the page. Figures are laid out in design pixels of
// 1/96 inch, the unit their text sizes are given in (the smallest text, 10 of
// them, is 7.5 pt on paper); a page size turns design pixels into the
// pixels of a PNG at its DPI, or the points of an SVG or PDF, and gives the
// cells whatever width the text and frames leave.
#pragma once

#include "picture/canvas.h"

namespace tools {

constexpr double DESIGN_DPI = 96;

struct page_size {
    double width_mm = 0; // 0: the figure's own size, as figures have always been drawn
    double dpi = 300;    // pixels an inch of a PNG
    bool given() const { return width_mm > 0; }
};

// Output pixels (PNG) or points (SVG, PDF) a design pixel stands for.
double page_zoom(const page_size& page, picture_format format);
// The figure's width in design pixels.
double design_width(const page_size& page);
// The figure's width in the output's pixels or points, rounded to whole ones.
int output_width(const page_size& page, picture_format format);

// The cells' scale (design pixels a cell, a fraction when cells are small on
// the page) that fills a page's width with a layout of `fixed` design pixels
// (frames, labels, margins) beside `cells_across` cells. Refuses (tool_error)
// a width that leaves the cells less than a tenth of the labels' width,
// saying what width would do.
double cells_scale_for(const page_size& page, double fixed, double cells_across);

// The smallest text on the page, in points, of text `design_size` design pixels high.
inline double text_points(double design_size) { return design_size * 72.0 / DESIGN_DPI; }

} // namespace tools
