/*
 * Turns a line across a landscape into a profile figure, and marks the same line on a map.
 * parse_transect reads the two ends, sample_transect walks between them and copies the cell under
 * each point, and write_transect_figure sizes the page and has draw_profile paint heights above
 * vegetation over a shared distance axis. draw_transect_on_map needs only the line and the extent,
 * not the samples. The samples must come in order of distance and belong to the line passed with
 * them, because the drawing takes the length from the line and the steps from the samples.
 */
#include "picture/transect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <utility>

#include "options/option_rules.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

constexpr colour INK{30, 30, 30};
constexpr colour GREY_INK{95, 95, 95};
constexpr colour SAND{225, 190, 125};
constexpr colour PLANTS{35, 125, 40};
// Sizes in design units, before the page's zoom. draw_profile places the plots by adding these up
// and write_transect_figure adds up the same ones for the height, so a new band has to enter both
// sums.
constexpr double MARGIN = 14, TITLE = 48, GUTTER = 62, RIGHT = 18;
constexpr double HEIGHT_PLOT = 190, GAP = 30, PLANT_PLOT = 70, BOTTOM = 36, NOTE = 30;
constexpr double TICK = 4, TICK_FONT = 10, CAPTION_FONT = 11;

// True when the whole text is one finite number. strtod stops at the first character it can't use,
// so "3x" leaves `end` short of the end; empty text would pass that test and is excluded by
// itself; "inf", "nan" and an overflowing "1e999" fail isfinite. `value` is written even when the
// answer is false.
bool read_number(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

std::string point_text(double x, double y) { return format_message("(%.10g, %.10g)", x, y); }

// A plot's rectangle on the canvas with the range of values it shows. `low` maps to the bottom
// edge and `high` to the top, so the two must differ: with top 62, height 190 and a range of 0 to
// 10, the value 5 lies at y = 157.
struct plot_box {
    double left, top, width, height;
    double low, high; // the values at the bottom and the top
    double y_of(double v) const { return top + height - (v - low) / (high - low) * height; }
};

void frame_with_ticks(cairo_t* cr, const plot_box& box, const axis_ticks& ticks, const std::string& caption) {
    set_colour(cr, INK);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, box.left - 0.5, box.top - 0.5, box.width + 1, box.height + 1);
    cairo_stroke(cr);
    use_font(cr, TICK_FONT);
    for (double v : ticks.values) {
        // Rounding and adding a half puts the one-unit line on the middle of a pixel row, which
        // keeps it sharp when the zoom is 1.
        const double y = std::round(box.y_of(v)) + 0.5;
        cairo_move_to(cr, box.left - 0.5, y);
        cairo_line_to(cr, box.left - 0.5 - TICK, y);
        cairo_stroke(cr);
        draw_text(cr, box.left - TICK - 3, y + 3.5, tick_text(v, ticks.decimals), align::right);
    }
    set_colour(cr, GREY_INK);
    use_font(cr, CAPTION_FONT);
    // Moving the origin first and then turning it makes the caption read upward, centred on the
    // plot's height. The restore undoes both, or what is drawn next would be turned as well.
    cairo_save(cr);
    cairo_translate(cr, MARGIN + 10, box.top + box.height / 2);
    cairo_rotate(cr, -M_PI / 2);
    draw_text(cr, 0, 0, caption, align::centre);
    cairo_restore(cr);
}

// The profile as steps: each sample stands for the stretch of line nearest to it.
void fill_steps(cairo_t* cr, const plot_box& box, const std::vector<transect_sample>& samples, double length,
                const std::function<double(const transect_sample&)>& value, double base, colour fill) {
    const double per_unit = box.width / length;
    cairo_move_to(cr, box.left, box.y_of(base));
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // A step runs from the midpoint before its sample to the midpoint after it, and the first
        // and last reach the line's ends. Samples at 0, 0.5 and 1 on a line of length 1 cover 0 to
        // 0.25, 0.25 to 0.75 and 0.75 to 1. Neighbours share a boundary, so the outline has no
        // gaps, and a single sample covers the whole length.
        const double from = k == 0 ? 0 : (samples[k - 1].distance + samples[k].distance) / 2;
        const double to = k + 1 == samples.size() ? length : (samples[k].distance + samples[k + 1].distance) / 2;
        // Values beyond the box's range are drawn at its edge instead of running over the frame.
        const double y = box.y_of(std::clamp(value(samples[k]), box.low, box.high));
        cairo_line_to(cr, box.left + from * per_unit, y);
        cairo_line_to(cr, box.left + to * per_unit, y);
    }
    cairo_line_to(cr, box.left + box.width, box.y_of(base));
    cairo_close_path(cr);
    set_colour(cr, fill);
    cairo_fill_preserve(cr);
    set_colour(cr, mix(fill, INK, 0.6));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
}

void draw_profile(cairo_t* cr, double width, const std::vector<transect_sample>& samples, const transect_line& line,
                  const transect_options& o) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    const double length = line.length();
    const bool metres = o.slab_thickness > 0;
    const double unit = metres ? o.slab_thickness : 1.0;
    // Starting from 0 and 1 keeps the ground level in view and gives bare, flat ground a range of
    // one slab, so y_of does not divide by zero.
    int low = 0, high = 1;
    for (const transect_sample& s : samples) {
        low = std::min(low, s.height);
        high = std::max(high, s.height);
    }
    const axis_ticks h_ticks = nice_ticks(low * unit, high * unit, 5);
    const double plot_w = width - GUTTER - RIGHT - MARGIN;
    const double top = MARGIN + TITLE;
    // The box takes in both the data and the outermost ticks, whichever reach further, so a tick
    // can't fall outside the frame.
    const plot_box heights{MARGIN + GUTTER, top, plot_w, HEIGHT_PLOT, std::min(low * unit, h_ticks.values.front()),
                           std::max(high * unit, h_ticks.values.back())};
    const plot_box plants{MARGIN + GUTTER, top + HEIGHT_PLOT + GAP, plot_w, PLANT_PLOT, 0, 1};

    set_colour(cr, INK);
    use_font(cr, 14, true);
    // The default title does not name the coordinates; they stand in the line of grey text below
    // it, whatever the title.
    const std::string title = o.title.empty() ? "Transect from A to B" : o.title;
    draw_text(cr, MARGIN, MARGIN + 15, fitted_text(cr, title, width - 2 * MARGIN));
    set_colour(cr, GREY_INK);
    use_font(cr, CAPTION_FONT);
    const std::string ends = "A " + point_text(line.x0, line.y0) + ", B " + point_text(line.x1, line.y1) + " (" + o.unit + ")";
    draw_text(cr, MARGIN, MARGIN + 31, fitted_text(cr, ends, width - 2 * MARGIN));

    // Heights are filled from the bottom of the box, not from zero, so a cell below zero still
    // shows as sand above the base.
    fill_steps(cr, heights, samples, length, [&](const transect_sample& s) { return s.height * unit; },
               heights.low, SAND);
    fill_steps(cr, plants, samples, length, [](const transect_sample& s) { return s.vegetation; }, 0, PLANTS);
    frame_with_ticks(cr, heights, h_ticks, metres ? "height of the sand (m)" : "height (slabs)");
    frame_with_ticks(cr, plants, axis_ticks{{0, 0.5, 1}, 1}, "vegetation");

    // The distance along the line, under the lower plot, and A and B at its ends.
    const axis_ticks d_ticks = nice_ticks(0, length, std::max(3, static_cast<int>(plot_w / 80)));
    const double axis_y = plants.top + plants.height;
    set_colour(cr, INK);
    use_font(cr, TICK_FONT);
    for (double v : d_ticks.values) {
        const double x = std::round(plants.left + v / length * plot_w) + 0.5;
        // Both plots share the left edge and the width, so one x serves the ticks of both; the
        // numbers go under the lower one only.
        for (const plot_box* box : {&heights, &plants}) {
            cairo_move_to(cr, x, box->top + box->height + 0.5);
            cairo_line_to(cr, x, box->top + box->height + 0.5 + TICK);
        }
        cairo_stroke(cr);
        draw_text(cr, x, axis_y + TICK + 11, tick_text(v, d_ticks.decimals), align::centre);
    }
    use_font(cr, CAPTION_FONT, true);
    draw_text(cr, heights.left, heights.top - 4, "A");
    draw_text(cr, heights.left + plot_w, heights.top - 4, "B", align::right);
    set_colour(cr, GREY_INK);
    use_font(cr, CAPTION_FONT);
    draw_text(cr, plants.left + plot_w / 2, axis_y + BOTTOM - 4, "distance along the line from A to B (" + o.unit + ")",
              align::centre);
    use_font(cr, TICK_FONT);
    draw_text(cr, MARGIN, axis_y + BOTTOM + NOTE - 18, "Each step is the cell under the line.");
    draw_text(cr, MARGIN, axis_y + BOTTOM + NOTE - 4, "A and B in the grid files' coordinates (x, y), y northward.");
}

} // namespace

double transect_line::length() const { return std::hypot(x1 - x0, y1 - y0); }

// Splits at the first colon, then each half at its first comma. Whatever follows must be a
// complete number, so a further comma or colon fails in read_number. "0,0:3,4" fills v with 0, 0,
// 3, 4 and gives a line of length 5.
transect_line parse_transect(const std::string& option, const std::string& text) {
    const std::string form = option + " must be X0,Y0:X1,Y1 (the line's two ends in the figure's coordinates), not \"" +
                             text + "\"";
    const auto colon = text.find(':');
    if (colon == std::string::npos) throw option_error(form);
    double v[4];
    const std::string halves[2] = {text.substr(0, colon), text.substr(colon + 1)};
    for (int h = 0; h < 2; ++h) {
        const auto comma = halves[h].find(',');
        if (comma == std::string::npos || !read_number(halves[h].substr(0, comma), v[2 * h]) ||
            !read_number(halves[h].substr(comma + 1), v[2 * h + 1])) {
            throw option_error(form);
        }
    }
    const transect_line line{v[0], v[1], v[2], v[3]};
    if (!(line.length() > 0)) throw option_error(option + " " + text + " has two ends at one point: a line has length");
    return line;
}

std::vector<transect_sample> sample_transect(const landscape& land, const map_extent& extent,
                                             const transect_line& line) {
    // Checking the two ends is enough: the grid is a rectangle, so a straight line between two
    // points inside it stays inside.
    for (const auto& [x, y] : {std::pair{line.x0, line.y0}, std::pair{line.x1, line.y1}}) {
        if (!extent.holds(x, y)) {
            throw tool_error(format_message("--transect: the point %s lies outside the grid, which spans x %.10g to "
                                            "%.10g and y %.10g to %.10g (%s)",
                                            point_text(x, y).c_str(), extent.west, extent.east, extent.south,
                                            extent.north, extent.unit().c_str()));
        }
    }
    const double length = line.length();
    // Rounding up keeps the spacing at half a cell or less: a length of 5 with cells of 1 gives 10
    // steps and 11 samples. At least one step means that a very short line still yields both ends,
    // and that t is never divided by zero.
    const int steps = std::max(1, static_cast<int>(std::ceil(length / (extent.cell / 2))));
    std::vector<transect_sample> samples;
    for (int k = 0; k <= steps; ++k) {
        // Computed from k and not by adding up a step, so rounding errors don't build up and the
        // last point has t exactly 1. Successive points may fall in the same cell and then repeat
        // its values.
        const double t = static_cast<double>(k) / steps;
        const double x = line.x0 + (line.x1 - line.x0) * t;
        const double y = line.y0 + (line.y1 - line.y0) * t;
        transect_sample s;
        s.distance = length * t;
        // A point on the east or south edge belongs to the last cell.
        s.column = std::clamp(static_cast<int>(std::floor(extent.column_of(x))), 0, land.size_x - 1);
        s.row = std::clamp(static_cast<int>(std::floor(extent.row_of(y))), 0, land.size_y - 1);
        // The cells are indexed by column first, then row.
        const cell& c = land.cells[s.column][s.row];
        s.height = c.height;
        s.vegetation = c.vegetation;
        samples.push_back(s);
    }
    return samples;
}

void write_transect_figure(const std::string& file, const std::vector<transect_sample>& samples,
                           const transect_line& line, const transect_options& options) {
    // The name is checked before the samples, so a wrong extension is the refusal reported when
    // both are at fault.
    const picture_format format = format_of(file, {picture_format::png, picture_format::svg, picture_format::pdf});
    if (samples.empty()) throw tool_error("nothing to draw: the transect has no cells");
    // Without a page width the figure is 640 units wide at a zoom of 1. That passes the check
    // below, so the refusal's width_mm is one the caller gave.
    const double width = options.page.given() ? design_width(options.page) : 640;
    if (width < 320) {
        throw tool_error(format_message("a transect %g mm wide cannot hold its text and plots at a legible size; give "
                                        "a width of at least 85 mm",
                                        options.page.width_mm));
    }
    // 14 + 48 + 190 + 30 + 70 + 36 + 30 + 14 = 432 design units, whatever the width: a wider page
    // stretches the plots sideways only.
    const double height = MARGIN + TITLE + HEIGHT_PLOT + GAP + PLANT_PLOT + BOTTOM + NOTE + MARGIN;
    const double zoom = options.page.given() ? page_zoom(options.page, format) : 1.0;
    write_drawing(file, static_cast<int>(std::lround(width * zoom)), static_cast<int>(std::lround(height * zoom)),
                  [&](cairo_t* cr) {
                      // draw_profile works in design units throughout; this one scale carries its
                      // text, lines and plots to the output size computed above with the same
                      // zoom.
                      cairo_scale(cr, zoom, zoom);
                      draw_profile(cr, width, samples, line, options);
                  });
}

void draw_transect_on_map(cairo_t* cr, double left, double top, double pixels_per_cell, const map_extent& extent,
                          const transect_line& line, double font_size) {
    // The extent gives fractional columns and rows, left unrounded here, so the ends lie where the
    // coordinates say and not at cell centres.
    const double ax = left + extent.column_of(line.x0) * pixels_per_cell;
    const double ay = top + extent.row_of(line.y0) * pixels_per_cell;
    const double bx = left + extent.column_of(line.x1) * pixels_per_cell;
    const double by = top + extent.row_of(line.y1) * pixels_per_cell;
    cairo_save(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The wide white stroke goes first and the narrow dark one over it, leaving a light edge of
    // 1.1 units on either side that shows on dark ground.
    for (const auto& [width, shade] : {std::pair{4.0, 1.0}, std::pair{1.8, 0.1}}) {
        cairo_set_source_rgb(cr, shade, shade, shade);
        cairo_set_line_width(cr, width);
        cairo_move_to(cr, ax, ay);
        cairo_line_to(cr, bx, by);
        cairo_stroke(cr);
    }
    use_font(cr, font_size, true);
    const double dx = bx - ax, dy = by - ay;
    const double d = std::hypot(dx, dy);
    // A vector of 0.8 font sizes pointing from B back to A. Adding it at A and subtracting it at B
    // moves both marks outward, off the line: for a line running right and a font of 10, A moves 8
    // left and B 8 right. Ends that coincide get no shift, which avoids 0 / 0.
    const double ox = d > 0 ? -dx / d * font_size * 0.8 : 0, oy = d > 0 ? -dy / d * font_size * 0.8 : 0;
    for (const auto& [x, y, name] : {std::tuple{ax + ox, ay + oy, "A"}, std::tuple{bx - ox, by - oy, "B"}}) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, x, y, font_size * 0.62, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        draw_text(cr, x, y + font_size * 0.36, name, align::centre);
    }
    cairo_restore(cr);
}

} // namespace tools
