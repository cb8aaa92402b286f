// Drawing surfaces for figures and plots: a PNG, SVG or PDF chosen by the
// file name, text in DejaVu Sans, and the tick values of an axis.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "picture/render.h"

namespace tools {

enum class picture_format { png, svg, pdf, gif, mp4 };

// The format a file name asks for, by its extension (any case); refuses
// (tool_error) one that is not among `allowed`, in one line that names them.
picture_format format_of(const std::string& file, const std::vector<picture_format>& allowed);
const char* extension_of(picture_format format);

using drawing = std::function<void(cairo_t*)>;

// Draws on a surface of width x height (pixels, or points in SVG and PDF) and
// writes it to the file in the format its name asks for, through a temporary
// file beside it that is renamed into place. Refuses (tool_error, with
// cairo's reason) a file that cannot be written, leaving nothing under its name.
void write_drawing(const std::string& file, int width, int height, const drawing& draw);
// Draws into an image in memory.
rgb_image draw_image(int width, int height, const drawing& draw);

// Text in DejaVu Sans, `size` pixels high.
void use_font(cairo_t* cr, double size, bool bold = false);
double text_width(cairo_t* cr, const std::string& text);
enum class align { left, centre, right };
// Writes text with its baseline at y.
void draw_text(cairo_t* cr, double x, double y, const std::string& text, align how = align::left);
// The text shortened with "…" in the middle until it fits the width.
std::string fitted_text(cairo_t* cr, const std::string& text, double width);
// A context on a scratch surface, for measuring text before a layout is drawn.
struct text_ruler {
    text_ruler();
    ~text_ruler();
    text_ruler(const text_ruler&) = delete;
    text_ruler& operator=(const text_ruler&) = delete;
    cairo_surface_t* surface;
    cairo_t* cr;
};

void set_colour(cairo_t* cr, colour c);

// The colours of a chart's lines, which stay apart for readers with any
// colour vision: the index-th, the list repeating after its last.
constexpr int CHART_LINE_COLOURS = 8;
colour chart_line_colour(std::size_t index);
// A line's dashes, `on` pixels drawn and `off` left; solid where `on` is 0.
struct dash_pattern {
    double on = 0;
    double off = 0;
};
void set_dashes(cairo_t* cr, dash_pattern dashes);
// A chart line's key in a legend: a stroke of its colour and dashes, 26
// pixels from `left`, 4 above the baseline `y` of the label that follows it
// at left + 34. Leaves the line solid again.
void draw_line_key(cairo_t* cr, colour c, dash_pattern dashes, double left, double y);
// An rgb image as a cairo surface (for painting rasters).
cairo_surface_t* image_surface(const rgb_image& image);

// Round values from low to high for an axis, about `count` of them, and the
// number of decimals that writes them exactly enough.
struct axis_ticks {
    std::vector<double> values;
    int decimals = 0;
};
axis_ticks nice_ticks(double low, double high, int count);
std::string tick_text(double value, int decimals);

} // namespace tools
