/*
 * Turns a table of figures from an ensemble into a grid over one or two varied settings and draws
 * it. phase_of fills the grid from each member's last row: a count of classes per cell, plus the
 * spread of a figure when one is named. write_phase_diagram finds the range of the cell means,
 * sizes the picture and calls the draw functions, which only read the grid. An empty figure name
 * is the switch between the two kinds: it selects classes, otherwise means are coloured. Cells are
 * stored row after row with the first y value first, and drawn with that row at the bottom.
 */
#include "ensemble/phase_diagram.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "ensemble/plan.h"
#include "picture/canvas.h"

namespace ensemble {

namespace {

using tools::colour;

constexpr colour INK{30, 30, 30};
constexpr colour WHITE{255, 255, 255};
constexpr double MARGIN = 16, CELL_W = 130, CELL_H = 78, GUTTER = 90, FOOT = 52, LEGEND_W = 230;

std::size_t varied_index(const figure_table& t, const std::string& name, const char* axis) {
    const auto at = std::find(t.names.begin(), t.names.end(), name);
    if (at != t.names.end()) return static_cast<std::size_t>(at - t.names.begin());
    std::string varied;
    for (const std::string& n : t.names) varied += (varied.empty() ? "" : ", ") + n;
    throw refusal(std::string("the phase diagram's ") + axis + " " + name + " is not varied in this ensemble" +
                  (varied.empty() ? std::string(" (nothing is)") : "; give one of " + varied));
}

// A name outside the table gets its colour from a hash, so it keeps the same one from one diagram
// to the next, though two such names may share one of the four. The unsigned sum may wrap without
// harm.
colour class_colour(const std::string& name) {
    static const std::map<std::string, colour> known{
        {"barchan", {230, 159, 0}}, {"transverse", {0, 114, 178}}, {"parabolic", {0, 158, 115}},
        {"nebkha", {204, 121, 167}}, {"dome", {86, 180, 233}},     {"unclassified", {165, 165, 165}}};
    const auto at = known.find(name);
    if (at != known.end()) return at->second;
    constexpr colour others[] = {{213, 94, 0}, {150, 150, 30}, {120, 80, 160}, {90, 60, 40}};
    std::size_t hash = 0;
    for (char c : name) hash = hash * 31 + static_cast<unsigned char>(c);
    return others[hash % 4];
}

// A ramp from dark blue through teal to yellow: light reads as high.
colour ramp(double t) {
    constexpr colour stops[] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
    // NaN is set to 0 first, because clamp would let it through and turning it into an int is
    // undefined. For t = 0.6 the scaled value is 2.4: stop 2 and 0.4 of the way to stop 3.
    t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0) * 4;
    // At t = 1 the scaled value is 4; capping the index at 3 keeps i + 1 inside the five stops.
    const int i = std::min(3, static_cast<int>(t));
    return tools::mix(stops[i], stops[i + 1], t - i);
}

// Weighs the channels by perceived brightness. The blue {0, 114, 178} gives about 87 and counts as
// dark, so its cell gets white text; {230, 159, 0} gives about 162 and gets INK.
bool dark(colour c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b < 140; }

void fill_rect(cairo_t* cr, double x, double y, double w, double h, colour c) {
    tools::set_colour(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void draw_axes(cairo_t* cr, const phase_grid& g, double left, double top) {
    using namespace tools;
    set_colour(cr, INK);
    use_font(cr, 11);
    const double h = CELL_H * static_cast<double>(g.y_values.size());
    for (std::size_t x = 0; x < g.x_values.size(); ++x) {
        draw_text(cr, left + (x + 0.5) * CELL_W, top + h + 16, fitted_text(cr, g.x_values[x], CELL_W - 6), align::centre);
    }
    for (std::size_t y = 0; y < g.y_values.size(); ++y) {
        // The first value at the bottom, as on any axis.
        const double cy = top + h - (y + 0.5) * CELL_H;
        draw_text(cr, left - 8, cy + 4, fitted_text(cr, g.y_values[y], GUTTER - 30), align::right);
    }
    use_font(cr, 12, true);
    draw_text(cr, left + CELL_W * g.x_values.size() / 2, top + h + 38, g.x_name, align::centre);
    // The name is drawn at the origin of a shifted and turned coordinate system, reading upwards.
    // Without the restore, the legend drawn next would be turned too.
    cairo_save(cr);
    cairo_translate(cr, MARGIN + 12, top + h / 2);
    cairo_rotate(cr, -M_PI / 2);
    draw_text(cr, 0, 0, g.y_name.empty() ? "" : g.y_name, align::centre);
    cairo_restore(cr);
}

void draw_cells(cairo_t* cr, const phase_grid& g, double left, double top, double low, double high) {
    using namespace tools;
    const double h = CELL_H * static_cast<double>(g.y_values.size());
    for (std::size_t y = 0; y < g.y_values.size(); ++y) {
        for (std::size_t x = 0; x < g.x_values.size(); ++x) {
            const phase_cell& c = g.at(x, y);
            // Rows count up from the bottom while y in the drawing grows downwards: with two rows,
            // row 0 starts at top + 78 and row 1 at top.
            const double cx = left + x * CELL_W, cy = top + h - (y + 1) * CELL_H;
            std::string first, second;
            // This pale grey stays for a cell with no members, and for one whose figure has no
            // samples, which also gets no text.
            colour fill{245, 245, 245};
            if (c.members == 0) {
                first = "no member";
            } else if (g.figure.empty()) {
                // Three of four agreeing gives a weight of 0.75 towards the class colour; the cast
                // prevents an integer division that would give 0.
                fill = mix(WHITE, class_colour(c.dominant), static_cast<double>(c.agreeing) / c.members);
                first = c.dominant;
                second = std::to_string(c.agreeing) + " of " + std::to_string(c.members) + " agree";
            } else if (c.figure.n > 0) {
                // When the means are all equal there is no range to divide by, so the middle of
                // the ramp is used. With low 2 and high 6 a mean of 3 sits at 0.25.
                fill = ramp(high > low ? (c.figure.mean - low) / (high - low) : 0.5);
                first = format_message("%.4g", c.figure.mean);
                second = c.figure.n > 1 ? format_message("sd %.2g, n = %d", c.figure.sd, c.figure.n) : "n = 1";
            }
            fill_rect(cr, cx, cy, CELL_W, CELL_H, fill);
            set_colour(cr, dark(fill) ? WHITE : INK);
            use_font(cr, 13, true);
            draw_text(cr, cx + CELL_W / 2, cy + CELL_H / 2 - 2, fitted_text(cr, first, CELL_W - 8), align::centre);
            use_font(cr, 10);
            draw_text(cr, cx + CELL_W / 2, cy + CELL_H / 2 + 14, fitted_text(cr, second, CELL_W - 8), align::centre);
        }
    }
    // Lines come after the fills, which would otherwise cover them. The half-unit offset centres a
    // line one wide on a pixel row or column, so it stays sharp in a raster picture.
    set_colour(cr, INK);
    cairo_set_line_width(cr, 1);
    for (std::size_t x = 0; x <= g.x_values.size(); ++x) {
        cairo_move_to(cr, std::round(left + x * CELL_W) + 0.5, top);
        cairo_line_to(cr, std::round(left + x * CELL_W) + 0.5, top + h);
    }
    for (std::size_t y = 0; y <= g.y_values.size(); ++y) {
        cairo_move_to(cr, left, std::round(top + y * CELL_H) + 0.5);
        cairo_line_to(cr, left + CELL_W * g.x_values.size(), std::round(top + y * CELL_H) + 0.5);
    }
    cairo_stroke(cr);
}

void draw_class_legend(cairo_t* cr, const phase_grid& g, double left, double top) {
    using namespace tools;
    std::vector<std::string> shown;
    for (const phase_cell& c : g.cells) {
        if (c.members > 0 && std::find(shown.begin(), shown.end(), c.dominant) == shown.end()) shown.push_back(c.dominant);
    }
    set_colour(cr, INK);
    use_font(cr, 12, true);
    draw_text(cr, left, top + 12, "dominant class");
    use_font(cr, 11);
    double y = top + 24;
    for (const std::string& name : shown) {
        // The class at full agreement and at a half.
        fill_rect(cr, left, y, 16, 14, class_colour(name));
        fill_rect(cr, left + 18, y, 16, 14, mix(WHITE, class_colour(name), 0.5));
        set_colour(cr, INK);
        draw_text(cr, left + 42, y + 11, name);
        y += 20;
    }
    use_font(cr, 10);
    cairo_set_source_rgb(cr, 0.37, 0.37, 0.37);
    draw_text(cr, left, y + 10, "shade: the share of members that agree");
    draw_text(cr, left, y + 24, "(full colour: all; paler: fewer)");
}

void draw_bar_legend(cairo_t* cr, const phase_grid& g, double left, double top, double low, double high) {
    using namespace tools;
    set_colour(cr, INK);
    use_font(cr, 12, true);
    draw_text(cr, left, top + 12, fitted_text(cr, g.figure, LEGEND_W - 10));
    use_font(cr, 10);
    draw_text(cr, left, top + 26, "mean over the members of a cell");
    const double bar_top = top + 36, bar_h = std::max(60.0, CELL_H * g.y_values.size() - 50);
    for (int i = 0; i < static_cast<int>(bar_h); ++i) fill_rect(cr, left, bar_top + bar_h - i - 1, 16, 1, ramp(i / bar_h));
    // Equal means would make the scale empty, so it then runs from low to low + 1, here and in the
    // division below.
    const axis_ticks ticks = nice_ticks(low, high > low ? high : low + 1, 4);
    set_colour(cr, INK);
    for (double v : ticks.values) {
        if (v < low - 1e-12 || v > std::max(high, low + 1) + 1e-12) continue;
        const double y = bar_top + bar_h - (v - low) / ((high > low ? high : low + 1) - low) * bar_h;
        draw_text(cr, left + 22, y + 4, tick_text(v, ticks.decimals));
    }
}

} // namespace

// The order doubles as the ranking that settles ties in phase_of.
const std::vector<std::string>& class_order() {
    static const std::vector<std::string> order{"barchan", "transverse", "parabolic", "nebkha", "dome", "unclassified"};
    return order;
}

phase_grid phase_of(const figure_table& table, const std::string& x, const std::string& y, const std::string& figure) {
    phase_grid g;
    g.x_name = x;
    g.y_name = y;
    g.figure = figure;
    const std::size_t xi = varied_index(table, x, "x");
    // Without a second setting yi repeats xi, so the loop below pools everything but x, and the
    // members fall in a single row named "all".
    const std::size_t yi = y.empty() ? xi : varied_index(table, y, "y");
    if (!y.empty() && xi == yi) throw refusal("the phase diagram needs two different settings, not " + x + " twice");
    const std::size_t fi = figure.empty() ? 0 : figure_index(table, figure);
    for (std::size_t i = 0; i < table.names.size(); ++i) {
        if (i != xi && i != yi) g.pooled.push_back(table.names[i]);
    }
    const std::vector<const figure_table::row*> last = last_rows(table);
    // Values are compared as text and kept in order of first appearance, so "0.1" and "0.10" would
    // make two columns.
    const auto add = [](std::vector<std::string>& list, const std::string& v) {
        if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    };
    for (const figure_table::row* r : last) {
        add(g.x_values, r->values[xi]);
        add(g.y_values, y.empty() ? std::string("all") : r->values[yi]);
    }
    // The sizes of both axes must be final before a cell's index can be computed, hence the second
    // pass over the same rows.
    g.cells.resize(g.x_values.size() * g.y_values.size());
    std::vector<std::map<std::string, int>> counts(g.cells.size());
    std::vector<std::vector<double>> samples(g.cells.size());
    for (const figure_table::row* r : last) {
        const auto place = [](const std::vector<std::string>& list, const std::string& v) {
            return static_cast<std::size_t>(std::find(list.begin(), list.end(), v) - list.begin());
        };
        const std::size_t cx = place(g.x_values, r->values[xi]);
        const std::size_t cy = y.empty() ? 0 : place(g.y_values, r->values[yi]);
        // With three x values, column 2 of row 1 is cell 5.
        const std::size_t k = cy * g.x_values.size() + cx;
        const std::map<std::string, std::string> figures = figures_of(table, *r);
        const auto given = figures.find(CLASS_COLUMN);
        // One member without a class is enough to mark the whole grid.
        if (given == figures.end() || given->second.empty()) g.stand_in = true;
        ++counts[k][member_class(figures)];
        ++g.cells[k].members;
        if (!figure.empty()) samples[k].push_back(r->numbers[fi]);
    }
    const auto rank = [](const std::string& name) {
        const auto& order = class_order();
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), name) - order.begin());
    };
    for (std::size_t k = 0; k < g.cells.size(); ++k) {
        for (const auto& [name, count] : counts[k]) {
            phase_cell& c = g.cells[k];
            // Settles equal counts by place in class_order, then by name; names not in it share
            // the last rank. With dome 2 and transverse 2, the map gives dome first, and
            // transverse, ranked 1 against 4, then replaces it.
            const bool tie_won = std::make_pair(rank(name), name) < std::make_pair(rank(c.dominant), c.dominant);
            const bool better = count > c.agreeing || (count == c.agreeing && tie_won);
            if (better) {
                c.dominant = name;
                c.agreeing = count;
            }
        }
        if (!figure.empty()) g.cells[k].figure = spread_of(samples[k]);
    }
    return g;
}

picture_size write_phase_diagram(const std::string& file, const phase_grid& g, const std::string& title) {
    tools::format_of(file, {tools::picture_format::png, tools::picture_format::svg, tools::picture_format::pdf});
    // The flag makes the first mean set both ends; starting from 0, means of 5 and 8 would give a
    // range from 0.
    double low = 0, high = 0;
    bool any = false;
    for (const phase_cell& c : g.cells) {
        if (g.figure.empty() || c.figure.n == 0) continue;
        low = any ? std::min(low, c.figure.mean) : c.figure.mean;
        high = any ? std::max(high, c.figure.mean) : c.figure.mean;
        any = true;
    }
    const double title_h = 62;
    const double grid_w = CELL_W * g.x_values.size(), grid_h = CELL_H * g.y_values.size();
    // The floor of 170 leaves room for the legend beside a low grid: six classes end at 144 and
    // the last note sits at 168. Three columns and two rows give 766 by 316.
    const picture_size size{static_cast<int>(2 * MARGIN + GUTTER + grid_w + 24 + LEGEND_W),
                            static_cast<int>(2 * MARGIN + title_h + std::max(grid_h, 170.0) + FOOT)};
    std::string subtitle = g.figure.empty() ? "each member by its last landscape; cells: the class most members have"
                                            : "each member by its last landscape; cells: the mean and sd of " + g.figure;
    if (!g.pooled.empty()) {
        std::string pooled;
        for (const std::string& p : g.pooled) pooled += (pooled.empty() ? "" : ", ") + p;
        subtitle += "; over every " + pooled;
    }
    tools::write_drawing(file, size.width, size.height, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        tools::set_colour(cr, INK);
        tools::use_font(cr, 15, true);
        const std::string heading = !title.empty() ? title : g.figure.empty() ? "Dune classes" : g.figure;
        tools::draw_text(cr, MARGIN, MARGIN + 15, tools::fitted_text(cr, heading, size.width - 2 * MARGIN));
        tools::use_font(cr, 10);
        tools::draw_text(cr, MARGIN, MARGIN + 32, tools::fitted_text(cr, subtitle, size.width - 2 * MARGIN));
        // phase_of sets the flag for figure grids too, but the note concerns class colours only.
        if (g.figure.empty() && g.stand_in) {
            tools::draw_text(cr, MARGIN, MARGIN + 45,
                             tools::fitted_text(cr, "classes: a stand-in reading of relief, bare and vegetated ground, "
                                                    "until the statistics give a dune class",
                                                size.width - 2 * MARGIN));
        }
        const double left = MARGIN + GUTTER, top = MARGIN + title_h;
        draw_cells(cr, g, left, top, low, high);
        draw_axes(cr, g, left, top);
        if (g.figure.empty()) draw_class_legend(cr, g, left + grid_w + 24, top);
        else draw_bar_legend(cr, g, left + grid_w + 24, top, low, high);
    });
    return size;
}

} // namespace ensemble
