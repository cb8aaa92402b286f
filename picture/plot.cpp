/*
 * Draws a grid of small line charts, one for each figure, with a legend in the cell after the
 * last. write_stats_plot finds the iteration range that the panels share, chooses the quantities
 * and sizes the picture. For each quantity draw_panel then has frame_of work out a plot_frame,
 * which draw_axes and draw_lines both use, so that ticks and lines agree. A quantity brings its
 * own function for reading a value, so the panel code is the same whichever figure it draws.
 */
#include "picture/plot.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "picture/canvas.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

constexpr colour INK{30, 30, 30};
constexpr colour GRID{225, 225, 225};

// Searched by column name, so the order of rows is free. The columns that quantities asks for must
// stay, because draw_axes reads title and unit through the pointer it gets from here.
constexpr figure_caption CAPTIONS[] = {
    {"height_sd", "relief", "standard deviation of height, slabs"},
    {"crest_spacing", "crest spacing", "cells along the wind"},
    {"bare_fraction", "ground without sand", "fraction of cells"},
    {"sandless_fraction", "ground without sand", "fraction of cells"},
    {"vegetated_fraction", "vegetated", "fraction of cells (vegetation 0.3 or more)"},
    {"shadow_fraction", "wind shadow", "fraction of cells"},
    {"dunes", "dunes", "count"},
    {"dunes_spacing_along", "dune spacing", "cells along the wind (autocorrelation)"},
    {"dunes_crest_length", "crest length", "cells of crest per cell"},
    {"dunes_defects", "crest defects", "ends and junctions per cell of crest"},
};

struct quantity {
    const figure_caption* caption;
    // Reads the value at index k of a series; k must be below the size of the vector it reads,
    // figures or dunes.
    std::function<double(const stats_series&, std::size_t)> value;
    bool fraction;
};

std::vector<quantity> quantities(bool dunes) {
    std::vector<quantity> list{
        {caption_of("height_sd"), [](const stats_series& r, std::size_t k) { return r.figures[k].height_sd; }, false},
        {caption_of("crest_spacing"), [](const stats_series& r, std::size_t k) { return r.figures[k].crest_spacing; }, false},
        {caption_of("bare_fraction"), [](const stats_series& r, std::size_t k) { return r.figures[k].bare_fraction; }, true},
        {caption_of("vegetated_fraction"), [](const stats_series& r, std::size_t k) { return r.figures[k].vegetated_fraction; }, true},
        {caption_of("shadow_fraction"), [](const stats_series& r, std::size_t k) { return r.figures[k].shadow_fraction; }, true},
    };
    // The entries below index r.dunes with the same k as r.figures, so `dunes` may be true only
    // when each run has as many of one as of the other. write_stats_plot checks this.
    if (!dunes) return list;
    list.push_back({caption_of("dunes"), [](const stats_series& r, std::size_t k) { return double(r.dunes[k].dunes); }, false});
    list.push_back({caption_of("dunes_spacing_along"), [](const stats_series& r, std::size_t k) { return r.dunes[k].spacing_along; }, false});
    list.push_back({caption_of("dunes_crest_length"), [](const stats_series& r, std::size_t k) { return r.dunes[k].crest_length; }, false});
    list.push_back({caption_of("dunes_defects"), [](const stats_series& r, std::size_t k) { return r.dunes[k].defects; }, false});
    return list;
}

constexpr double MARGIN = 16;
constexpr double PLOT_W = 290;
constexpr double PLOT_H = 170;
constexpr double LEFT = 52;   // tick figures and the unit
constexpr double TOP = 38;    // title and unit of a panel
constexpr double BOTTOM = 40; // tick figures and "iteration"
constexpr double RIGHT = 18;
constexpr double CELL_W = LEFT + PLOT_W + RIGHT;
constexpr double CELL_H = TOP + PLOT_H + BOTTOM;
constexpr int COLUMNS = 3;

// Ticks from 0 (or the lowest value, if below) to a round value at or above the highest.
axis_ticks value_axis(double low, double high, bool fraction) {
    low = std::min(low, 0.0);
    // Values that are all zero would give an axis without height; it runs from 0 to 1 instead.
    if (!(high > low)) high = fraction ? 1.0 : low + 1.0;
    axis_ticks ticks = nice_ticks(low, high, 4);
    // Adds one more step when the ticks stop short of the highest value: 0, 20, 40, 60 for a
    // highest of 70 would gain 80. The small tolerance keeps a mere rounding difference from
    // adding a step.
    if (ticks.values.size() >= 2 && ticks.values.back() < high - 1e-12) {
        ticks.values.push_back(ticks.values.back() + (ticks.values[1] - ticks.values[0]));
    }
    return ticks;
}

// The chart's colours for the first runs; after them the lines repeat dashed.
dash_pattern run_dashes(int run) { return run / CHART_LINE_COLOURS % 2 == 1 ? dash_pattern{5.0, 3.0} : dash_pattern{}; }

// Where a panel's values stand: its plot's corner and both axes' ticks and scales.
struct plot_frame {
    double px = 0, py = 0;
    axis_ticks x, y;
    // The spans are divisors in at_x and at_y, so they must not be 0; frame_of keeps them
    // positive.
    double first = 0, span_x = 1, y_low = 0, y_high = 1;
    double at_x(double v) const { return px + (v - first) / span_x * PLOT_W; }
    // Turned over, since the drawing's y grows downwards: y_low falls on the plot's bottom edge
    // and y_high on its top. On an axis from 0 to 80, a value of 20 stands 127.5 pixels below the
    // top.
    double at_y(double v) const { return py + PLOT_H - (v - y_low) / (y_high - y_low) * PLOT_H; }
};

plot_frame frame_of(const quantity& q, const std::vector<stats_series>& runs, double left, double top, long long first,
                    long long last) {
    // Starting both at 0 keeps zero on the axis and gives a panel without values a defined range.
    // All runs are scanned together, so their lines share one scale.
    double low = 0, high = 0;
    for (const stats_series& run : runs) {
        for (std::size_t k = 0; k < run.figures.size(); ++k) {
            // With the arguments in this order a NaN value loses the comparison, here and in the
            // next line, and leaves the range as it was.
            low = std::min(low, q.value(run, k));
            high = std::max(high, q.value(run, k));
        }
    }
    plot_frame f;
    f.y = value_axis(low, high, q.fraction);
    f.y_low = f.y.values.front();
    f.y_high = f.y.values.back() > f.y_low ? f.y.values.back() : f.y_low + 1;
    // With a single iteration the span is 1 and the point stands on the plot's left edge.
    f.span_x = last > first ? static_cast<double>(last - first) : 1.0;
    // The range given to the ticks is at least one iteration long; draw_axes leaves out a tick
    // that falls after the last iteration.
    f.x = nice_ticks(static_cast<double>(first), static_cast<double>(std::max(last, first + 1)), 4);
    f.px = left + LEFT;
    f.py = top + TOP;
    f.first = static_cast<double>(first);
    return f;
}

// The panel's title and unit, its grid lines, ticks and frame.
void draw_axes(cairo_t* cr, const quantity& q, const plot_frame& f, double top, long long last) {
    const double px = f.px, py = f.py;
    set_colour(cr, INK);
    use_font(cr, 13, true);
    draw_text(cr, px, top + 15, q.caption->title);
    use_font(cr, 10);
    cairo_set_source_rgb(cr, 0.37, 0.37, 0.37);
    draw_text(cr, px, top + 29, q.caption->unit);

    cairo_set_line_width(cr, 1);
    for (double v : f.y.values) {
        set_colour(cr, GRID);
        // The half pixel centres a line one unit wide on a row of pixels, which keeps it sharp in
        // a PNG.
        cairo_move_to(cr, px, std::round(f.at_y(v)) + 0.5);
        cairo_line_to(cr, px + PLOT_W, std::round(f.at_y(v)) + 0.5);
        cairo_stroke(cr);
        set_colour(cr, INK);
        cairo_move_to(cr, px - 4, std::round(f.at_y(v)) + 0.5);
        cairo_line_to(cr, px, std::round(f.at_y(v)) + 0.5);
        cairo_stroke(cr);
        draw_text(cr, px - 7, f.at_y(v) + 3.5, tick_text(v, f.y.decimals), align::right);
    }
    for (double v : f.x.values) {
        // The horizontal scale ends at the last iteration, so a later tick would stand to the
        // right of the frame.
        if (v > last + 1e-9) continue;
        const double xx = std::round(f.at_x(v)) + 0.5;
        set_colour(cr, INK);
        cairo_move_to(cr, xx, py + PLOT_H);
        cairo_line_to(cr, xx, py + PLOT_H + 4);
        cairo_stroke(cr);
        draw_text(cr, xx, py + PLOT_H + 15, tick_text(v, f.x.decimals), align::centre);
    }
    use_font(cr, 11);
    draw_text(cr, px + PLOT_W / 2, py + PLOT_H + 32, "iteration", align::centre);
    set_colour(cr, INK);
    cairo_rectangle(cr, px + 0.5, py + 0.5, PLOT_W - 1, PLOT_H - 1);
    cairo_stroke(cr);
}

// Each run's line, clipped to the plot, with its points where they are few enough to tell apart.
void draw_lines(cairo_t* cr, const quantity& q, const std::vector<stats_series>& runs, const plot_frame& f) {
    cairo_save(cr);
    // A little beyond the frame, so that points on its edges show whole.
    cairo_rectangle(cr, f.px - 4, f.py - 4, PLOT_W + 8, PLOT_H + 8);
    cairo_clip(cr);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const stats_series& run = runs[r];
        set_colour(cr, chart_line_colour(r));
        set_dashes(cr, run_dashes(static_cast<int>(r)));
        cairo_set_line_width(cr, 1.8);
        // Counts by iterations while the value is read from figures or dunes, so those must be at
        // least as long as iterations.
        for (std::size_t k = 0; k < run.iterations.size(); ++k) {
            const double xx = f.at_x(static_cast<double>(run.iterations[k]));
            const double yy = f.at_y(q.value(run, k));
            if (k == 0) cairo_move_to(cr, xx, yy);
            else cairo_line_to(cr, xx, yy);
        }
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
        // A run with one iteration has no line to stroke; its dot is all that shows it.
        if (run.iterations.size() <= 40) {
            for (std::size_t k = 0; k < run.iterations.size(); ++k) {
                cairo_arc(cr, f.at_x(static_cast<double>(run.iterations[k])), f.at_y(q.value(run, k)), 2.4, 0, 2 * M_PI);
                cairo_fill(cr);
            }
        }
    }
    cairo_restore(cr);
}

void draw_panel(cairo_t* cr, const quantity& q, const std::vector<stats_series>& runs, double left, double top,
                long long first, long long last) {
    const plot_frame f = frame_of(q, runs, left, top, first, last);
    draw_axes(cr, q, f, top, last);
    draw_lines(cr, q, runs, f);
}

} // namespace

// The pointer leads into the constant table, so it stays valid and the caller must not free it.
const figure_caption* caption_of(const std::string& column) {
    for (const figure_caption& c : CAPTIONS) {
        if (column == c.column) return &c;
    }
    return nullptr;
}

plot_size write_stats_plot(const std::string& file, const std::vector<stats_series>& runs, const std::string& title) {
    // Called for its refusal alone: a name with an unsupported extension fails before any work is
    // done.
    format_of(file, {picture_format::png, picture_format::svg, picture_format::pdf});
    if (runs.empty()) throw tool_error("nothing to plot");
    long long first = 0, last = 0;
    bool any = false;
    for (const stats_series& run : runs) {
        for (long long it : run.iterations) {
            // The first iteration met sets both ends, so runs that begin at 5000 are not stretched
            // back to 0. With no iterations at all both ends stay 0.
            first = any ? std::min(first, it) : it;
            last = any ? std::max(last, it) : it;
            any = true;
        }
    }
    // One run without dune figures, or with a different number of them, drops the dune panels for
    // all runs.
    const bool dunes = !runs.empty() && std::all_of(runs.begin(), runs.end(), [](const stats_series& r) {
        return !r.figures.empty() && r.dunes.size() == r.figures.size();
    });
    const std::vector<quantity> list = quantities(dunes);
    const int cells = static_cast<int>(list.size()) + 1; // and the legend
    // Rounded up: 5 quantities and the legend fill 2 rows, 9 and the legend need 4.
    const int rows = (cells + COLUMNS - 1) / COLUMNS;
    const double title_h = title.empty() ? 0 : 28;
    // The legend may need more rows than one cell of the grid holds.
    const double legend_line = 18;
    const double legend_h = 24 + legend_line * static_cast<double>(runs.size());
    const double grid_h = rows * CELL_H;
    // The legend stands in the last row, so it can grow downwards without meeting a panel. A cell
    // is 248 high, enough for 12 runs; 13 need 258 and add 10 to the picture.
    const double extra = std::max(0.0, legend_h - CELL_H);
    plot_size size{static_cast<int>(2 * MARGIN + COLUMNS * CELL_W), static_cast<int>(std::ceil(2 * MARGIN + title_h + grid_h + extra))};
    write_drawing(file, size.width, size.height, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (!title.empty()) {
            set_colour(cr, INK);
            use_font(cr, 16, true);
            draw_text(cr, MARGIN, MARGIN + 16, fitted_text(cr, title, size.width - 2 * MARGIN));
        }
        for (std::size_t k = 0; k < list.size(); ++k) {
            const double left = MARGIN + static_cast<double>(k % COLUMNS) * CELL_W;
            const double top = MARGIN + title_h + static_cast<double>(k / COLUMNS) * CELL_H;
            draw_panel(cr, list[k], runs, left, top, first, last);
        }
        // The legend in the last cell: a stroke of each run's line and its label.
        const std::size_t slot = list.size();
        const double left = MARGIN + static_cast<double>(slot % COLUMNS) * CELL_W + LEFT;
        double top = MARGIN + title_h + static_cast<double>(slot / COLUMNS) * CELL_H + TOP;
        set_colour(cr, INK);
        use_font(cr, 13, true);
        // The baseline is 15 below the cell's top (38 - 23), level with the panels' titles.
        draw_text(cr, left, top - 23, runs.size() == 1 ? "run" : "runs");
        use_font(cr, 11);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            // Colour and dashes must come from the same calls as in draw_lines, or the key would
            // not match the lines.
            draw_line_key(cr, chart_line_colour(r), run_dashes(static_cast<int>(r)), left, top);
            set_colour(cr, INK);
            // The key takes the first 34 pixels; the label is fitted to the rest of the plot's
            // width.
            draw_text(cr, left + 34, top, fitted_text(cr, runs[r].label, PLOT_W - 34));
            top += legend_line;
        }
    });
    return size;
}

} // namespace tools
