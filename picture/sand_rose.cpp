/*
 * Draws a rose of sand drift into a PNG, SVG or PDF and returns the size it was laid out at.
 * write_sand_rose prepares the text first, because the number of lines sets the height, then picks
 * one scale from vector units to canvas units that the rings, the arms and the resultant arrow
 * share. The drawing callback paints from back to front: rings and compass, arms, arrow, then the
 * text beneath. Directions are bearings in degrees, which `at` turns into canvas points. Cairo's
 * colour, font and line width carry over from one helper to the next, so a step that needs its own
 * sets it first.
 */
#include "picture/sand_rose.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/model.h"
#include "picture/canvas.h"

namespace tools {

namespace {

constexpr colour INK{30, 30, 30};
constexpr colour GREY{150, 150, 150};
constexpr colour ARM{214, 170, 96};
constexpr colour ARM_EDGE{140, 100, 40};
constexpr colour RESULTANT{170, 30, 30};
constexpr double WIDTH = 560;
constexpr double MARGIN = 16;
constexpr double RADIUS = 200;
constexpr double DEGREES = std::numbers::pi / 180.0;

// The point at `r` from the centre toward the bearing (clockwise from north, north up).
void at(double cx, double cy, double bearing, double r, double& x, double& y) {
    // Canvas y grows downward, so the cosine is subtracted: bearing 0 gives (cx, cy - r) and
    // bearing 90 gives (cx + r, cy).
    x = cx + r * std::sin(bearing * DEGREES);
    y = cy - r * std::cos(bearing * DEGREES);
}

void draw_rings(cairo_t* cr, double cx, double cy, double scale, const axis_ticks& rings) {
    cairo_set_line_width(cr, 0.8);
    use_font(cr, 10);
    for (double value : rings.values) {
        if (value <= 0) continue;
        set_colour(cr, GREY);
        // cairo_arc joins a line from the current point to the start of its arc, so a point left
        // by the label before must be dropped first.
        cairo_new_path(cr);
        cairo_arc(cr, cx, cy, value * scale, 0, 2 * std::numbers::pi);
        cairo_stroke(cr);
        set_colour(cr, INK);
        double x = 0, y = 0;
        // The ring's value stands just outside the ring on the south-east spoke, clear of the
        // letters of the compass.
        at(cx, cy, 135, value * scale, x, y);
        draw_text(cr, x + 3, y + 10, tick_text(value, rings.decimals));
    }
    set_colour(cr, GREY);
    for (int k = 0; k < 8; ++k) {
        double x = 0, y = 0;
        // The spokes reach 6 units past the outermost circle and the names stand 14 further out.
        // The eight lines gather in one path, stroked once after the loop.
        at(cx, cy, k * 45.0, RADIUS + 6, x, y);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
    set_colour(cr, INK);
    use_font(cr, 13, true);
    const char* names[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    for (int k = 0; k < 8; ++k) {
        double x = 0, y = 0;
        at(cx, cy, k * 45.0, RADIUS + 20, x, y);
        draw_text(cr, x, y + 5, names[k], align::centre);
    }
}

void draw_arms(cairo_t* cr, double cx, double cy, double scale, const std::vector<double>& dp) {
    const int n = static_cast<int>(dp.size());
    // Half the arm's angle. With 16 sectors it is 22.5 * 0.32 = 7.2 degrees, so an arm fills 64%
    // of its sector and leaves a gap to its neighbours.
    const double half = 360.0 / n * 0.32;
    for (int k = 0; k < n; ++k) {
        // Written as a negation so that a NaN is skipped along with zero.
        if (!(dp[k] > 0)) continue;
        const double centre = sector_centre(k, n);
        double x = 0, y = 0;
        cairo_move_to(cr, cx, cy);
        at(cx, cy, centre - half, dp[k] * scale, x, y);
        cairo_line_to(cr, x, y);
        at(cx, cy, centre + half, dp[k] * scale, x, y);
        cairo_line_to(cr, x, y);
        cairo_close_path(cr);
        set_colour(cr, ARM);
        // The path is kept after the fill so that the stroke below outlines the same triangle.
        cairo_fill_preserve(cr);
        set_colour(cr, ARM_EDGE);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
}

void draw_resultant(cairo_t* cr, double cx, double cy, double rdd, double length) {
    double x = 0, y = 0, l = 0, r = 0, lx = 0, ly = 0, rx = 0, ry = 0;
    at(cx, cy, rdd, length, x, y);
    // A short arrow gets a smaller head: a length of 18 gives 7.2, and from a length of 40 on the
    // head stays at 16.
    const double head = std::min(16.0, length * 0.4);
    at(x, y, rdd + 180 - 22, head, lx, ly);
    at(x, y, rdd + 180 + 22, head, rx, ry);
    set_colour(cr, RESULTANT);
    cairo_set_line_width(cr, 3);
    // The shaft (its end in l, r) stops inside the head: the wide stroke would otherwise blunt the
    // tip, and a shorter one would leave a gap before the head's base.
    at(cx, cy, rdd, length - head * 0.7, l, r);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, l, r);
    cairo_stroke(cr);
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, lx, ly);
    cairo_line_to(cr, rx, ry);
    cairo_close_path(cr);
    cairo_fill(cr);
}

std::vector<std::string> figure_lines(const drift_report& d, const std::string& source) {
    const double ratio = d.whole.ratio();
    const double rdd = d.whole.rdd();
    std::vector<std::string> lines;
    lines.push_back(source);
    // The text made for the ratio is a temporary that lives until the whole push_back statement
    // ends, so its c_str() is still valid while the line is formatted. It must not be moved into a
    // pointer declared beforehand.
    lines.push_back(format_message("DP %.0f VU (%s energy)    RDP %.0f VU    RDP/DP %s", d.whole.dp,
                                   energy_class(d.whole.dp), d.whole.rdp(),
                                   std::isnan(ratio) ? "-" : format_message("%.2f", ratio).c_str()));
    lines.push_back(std::isnan(rdd) ? std::string("RDD: none (no resultant drift)")
                                    : format_message("RDD %.0f\u00b0 (%s); directional variability %s (%s)", rdd,
                                                     compass_name(rdd), variability_class(ratio),
                                                     variability_winds(ratio)));
    lines.push_back(format_message("Arms: DP of the winds from each of %d directions, pointing where they come from;",
                                   d.options.sectors));
    lines.push_back("the red arrow: the resultant drift (RDP), toward where the sand goes.");
    // Times are in seconds: 1800 calm of 7200 observed reads as 25.0% of 2 hours.
    lines.push_back(format_message("Threshold %g knots; calms %.1f%% of the %.0f hours observed.",
                                   d.options.threshold_knots, 100.0 * d.time.calm_seconds / d.time.observed,
                                   d.time.observed / 3600.0));
    return lines;
}

} // namespace

rose_size write_sand_rose(const std::string& file, const drift_report& drift, const std::string& title,
                          const std::string& source) {
    // Called for its refusal alone, before any other work; the format it returns is not needed
    // here.
    format_of(file, {picture_format::png, picture_format::svg, picture_format::pdf});
    const double title_h = title.empty() ? 0 : 28;
    const double top = MARGIN + title_h + 30;
    const double cx = WIDTH / 2, cy = top + RADIUS;
    const std::vector<std::string> lines = figure_lines(drift, source);
    // The room below the rose is 34 for the ring note, 18 a text line and the margin. With a title
    // and six lines: cy is 274, so the height is 274 + 200 + 34 + 108 + 16 = 632.
    const rose_size size{static_cast<int>(WIDTH),
                         static_cast<int>(std::ceil(cy + RADIUS + 34 + 18 * lines.size() + MARGIN))};
    // The resultant counts too, since winds from neighbouring sectors can add up to more than the
    // longest arm. by_sector must hold at least one value, as the iterator is dereferenced.
    const double largest = std::max(*std::max_element(drift.by_sector.begin(), drift.by_sector.end()), drift.whole.rdp());
    const axis_ticks rings = nice_ticks(0, largest > 0 ? largest : 1, 4);
    // The larger of the last ring and the longest arm or arrow meets RADIUS, so neither leaves the
    // rose. A largest value of 230 with a last ring at 200 gives a scale of 200 / 230. Without
    // drift, 1 stands in and the division stays defined.
    const double outer = std::max(rings.values.empty() ? 1.0 : rings.values.back(), largest > 0 ? largest : 1.0);
    const double scale = RADIUS / outer;
    write_drawing(file, size.width, size.height, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        set_colour(cr, INK);
        if (!title.empty()) {
            use_font(cr, 16, true);
            draw_text(cr, MARGIN, MARGIN + 16, fitted_text(cr, title, WIDTH - 2 * MARGIN));
        }
        draw_rings(cr, cx, cy, scale, rings);
        draw_arms(cr, cx, cy, scale, drift.by_sector);
        const double rdd = drift.whole.rdd();
        if (!std::isnan(rdd)) {
            // A weak resultant is drawn at 18 units so that its direction can be read; below that
            // its length is no longer to scale, and the figures beneath give the value.
            const double length = std::max(18.0, drift.whole.rdp() * scale);
            draw_resultant(cr, cx, cy, rdd, length);
            double x = 0, y = 0;
            at(cx, cy, rdd, length + 14, x, y);
            use_font(cr, 11, true);
            draw_text(cr, x, y + 4, "RDP", align::centre);
        }
        set_colour(cr, INK);
        use_font(cr, 10);
        draw_text(cr, WIDTH - MARGIN, cy + RADIUS + 16, "rings: vector units (VU)", align::right);
        double y = cy + RADIUS + 38;
        for (std::size_t k = 0; k < lines.size(); ++k, y += 18) {
            use_font(cr, 12, k == 1 || k == 2);
            draw_text(cr, MARGIN, y, fitted_text(cr, lines[k], WIDTH - 2 * MARGIN));
        }
    });
    return size;
}

} // namespace tools
