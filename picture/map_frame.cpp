/*
 * Places a grid in map coordinates and draws the scale bar for it. draw_scale_bar turns the pixels
 * on offer into metres, takes a round length from scale_bar_for and its label from distance_text;
 * no state is kept between calls.
 */
#include "picture/map_frame.h"

#include <cmath>

#include "model/model.h"

namespace tools {

map_extent extent_of(int size_x, int size_y, double cell_m, const georeference* georef) {
    map_extent e;
    // A cell side of 0 or less makes the unit one cell, so the east edge is then simply west plus
    // size_x.
    e.metres = cell_m > 0;
    e.cell = e.metres ? cell_m : 1.0;
    e.west = georef ? georef->x_origin : 0.0;
    e.south = georef ? georef->y_origin : 0.0;
    e.east = e.west + size_x * e.cell;
    e.north = e.south + size_y * e.cell;
    return e;
}

std::string axes_note(const map_extent& extent, bool georeferenced) {
    if (georeferenced) {
        return "x, y: the run's georeference (" + extent.unit() + "), y northward";
    }
    return "x, y: the grid files' coordinates (" + extent.unit() + "), y northward";
}

scale_bar_length scale_bar_for(double at_most) {
    scale_bar_length bar;
    // Written negated so that NaN is caught too; the bar returned has 0 metres, which
    // draw_scale_bar takes as nothing to draw.
    if (!(at_most >= 1)) return bar;
    const double power = std::pow(10.0, std::floor(std::log10(at_most)));
    // The longest candidate comes first and the first that fits wins: 340 m gives a power of 100,
    // 500 is too long, 200 fits in 4 parts of 50 m. The tiny margin keeps an exact fit from being
    // lost to rounding.
    for (double m : {5.0, 2.0, 1.0}) {
        if (m * power <= at_most * (1 + 1e-12)) {
            bar.metres = m * power;
            bar.parts = m == 2.0 ? 4 : m == 5.0 ? 5 : 4;
            break;
        }
    }
    return bar;
}

std::string distance_text(double metres) {
    if (metres >= 1000) return format_message("%g km", metres / 1000);
    return format_message("%g m", metres);
}

double draw_scale_bar(cairo_t* cr, double x, double y, double pixels_per_metre, double max_width, double font_size) {
    const scale_bar_length bar = scale_bar_for(max_width / pixels_per_metre);
    if (bar.metres <= 0) return 0;
    const double width = std::round(bar.metres * pixels_per_metre);
    const double height = std::max(3.0, std::round(font_size * 0.45));
    const double part = width / bar.parts;
    cairo_save(cr);
    for (int k = 0; k < bar.parts; ++k) {
        cairo_rectangle(cr, x + k * part, y, part, height);
        if (k % 2 == 0) {
            cairo_set_source_rgb(cr, 30 / 255.0, 30 / 255.0, 30 / 255.0);
        } else {
            cairo_set_source_rgb(cr, 1, 1, 1);
        }
        cairo_fill(cr);
    }
    cairo_set_source_rgb(cr, 30 / 255.0, 30 / 255.0, 30 / 255.0);
    cairo_set_line_width(cr, std::max(0.8, font_size / 12));
    cairo_rectangle(cr, x, y, width, height);
    cairo_stroke(cr);
    use_font(cr, font_size);
    const double baseline = y + height + font_size * 1.1;
    draw_text(cr, x, baseline, "0", align::centre);
    draw_text(cr, x + width, baseline, distance_text(bar.metres), align::centre);
    cairo_restore(cr);
    return height + font_size * 1.4;
}

} // namespace tools
