/*
 * Draws a picture of small panels, one for each chosen figure, with the mean over the seeds as a
 * line through the iterations and one standard deviation as a band. write_summary_plot checks the
 * request, has summarise pool the rows, and lines_of strings the groups into lines. Colour and
 * dashes are settled there once, so the panels and the legend agree. The picture's size is worked
 * out from the number of figures and lines before drawing starts. Lines hold pointers into the
 * groups, so the groups have to stay in place until the drawing is done.
 */
#include "ensemble/summary_plot.h"

#include <algorithm>
#include <cmath>

#include "ensemble/plan.h"
#include "picture/canvas.h"
#include "picture/plot.h"

namespace ensemble {

namespace {

using tools::colour;

constexpr colour INK{30, 30, 30};
constexpr colour GRID{225, 225, 225};
constexpr double DASHES[][2] = {{1, 0}, {6, 3}, {2, 2.5}, {9, 3}};
// Has to equal the number of rows in DASHES, since dashes_of indexes them modulo this count.
constexpr int DASH_KINDS = 4;

constexpr double MARGIN = 16, PLOT_W = 290, PLOT_H = 170, LEFT = 52, TOP = 38, BOTTOM = 40, RIGHT = 18;
// A cell is 52 + 290 + 18 = 360 wide and 38 + 170 + 40 = 248 high. draw_axes puts the title, tick
// labels and axis name at fixed offsets in the room around the plot, so smaller margins would make
// them run into the neighbouring cells.
constexpr double CELL_W = LEFT + PLOT_W + RIGHT, CELL_H = TOP + PLOT_H + BOTTOM;
constexpr int COLUMNS = 3;

// One line: a combination of varied values through the iterations.
struct line_data {
    std::vector<std::string> values;
    int colour_index = 0; // the value of the grouping setting
    int dash_index = 0;   // the values of the others
    // x and at grow together: x[k] is the iteration at which the group at[k] is drawn.
    std::vector<double> x;
    std::vector<const summary_group*> at;
};

// The varied values apart from the grouping one: for rate=1 and depth=5 grouped by rate it gives
// "depth=5". It is both the legend's text and the key by which lines_of hands out dashes; with a
// single varied setting it is empty.
std::string others_text(const figure_table& t, const std::vector<std::string>& values, std::size_t group) {
    std::string text;
    for (std::size_t i = 0; i < t.names.size(); ++i) {
        if (i != group) text += (text.empty() ? "" : ", ") + t.names[i] + "=" + values[i];
    }
    return text;
}

std::vector<line_data> lines_of(const figure_table& t, const std::vector<summary_group>& groups, std::size_t group) {
    // One snapshot row anywhere in the table switches the whole plot to snapshots; otherwise the
    // other sets are drawn.
    const bool snapshots = std::any_of(t.rows.begin(), t.rows.end(), [](const auto& r) { return r.set == "snapshot"; });
    // The longest run among the members that share the same varied values, which is where their
    // results are placed on the iteration axis.
    std::map<std::vector<std::string>, long long> length;
    for (const figure_table::row& r : t.rows) {
        const auto run = t.run_length.find(r.member);
        if (run != t.run_length.end()) length[r.values] = std::max(length[r.values], run->second);
    }
    std::vector<line_data> lines;
    std::map<std::string, int> colour_of, dash_of;
    for (const summary_group& g : groups) {
        if (snapshots ? g.set != "snapshot" : g.set == "snapshot") continue;
        auto at = std::find_if(lines.begin(), lines.end(), [&](const line_data& l) { return l.values == g.values; });
        if (at == lines.end()) {
            line_data fresh;
            fresh.values = g.values;
            // emplace keeps an entry that is already there, and the size is read before the
            // insertion, so values met in the order 1, 2, 1 get the colours 0, 1, 0. Without
            // varied settings g.values is empty and must not be indexed.
            if (!t.names.empty()) fresh.colour_index = colour_of.emplace(g.values[group], colour_of.size()).first->second;
            const std::string rest = others_text(t, g.values, group);
            fresh.dash_index = dash_of.emplace(rest, dash_of.size()).first->second;
            lines.push_back(fresh);
            // push_back may move the vector's storage, so the iterator has to be taken anew.
            at = lines.end() - 1;
        }
        // A blank iteration marks results, which go to the run length, or to 0 when no length is
        // known. Points keep the order of the groups and are not sorted by iteration.
        at->x.push_back(g.iteration.empty() ? static_cast<double>(length[g.values]) : std::stod(g.iteration));
        at->at.push_back(&g);
    }
    return lines;
}

// The dashes that tell apart the lines of one colour; the first solid.
tools::dash_pattern dashes_of(int kind) {
    // The kinds repeat after four, so the fifth combination of other values is solid again.
    const double* d = DASHES[kind % DASH_KINDS];
    return kind % DASH_KINDS == 0 ? tools::dash_pattern{} : tools::dash_pattern{d[0], d[1]};
}

struct frame {
    double px, py, x_low, x_high, y_low, y_high;
    // Needs x_high above x_low, which draw_panel ensures before it builds the frame. With px = 68
    // and iterations 0 to 1000, 500 lands at 68 + 145 = 213.
    double at_x(double v) const { return px + (v - x_low) / (x_high - x_low) * PLOT_W; }
    // Subtracted from the bottom edge because y grows downwards in the picture: with py = 38 and a
    // range of 0 to 2, the value 1 lands at 38 + 170 - 85 = 123.
    double at_y(double v) const { return py + PLOT_H - (v - y_low) / (y_high - y_low) * PLOT_H; }
};

// The panel's title and unit as the run plot gives them (the column's name
// where it has none), its grid lines, ticks and frame.
void draw_axes(cairo_t* cr, const frame& f, const tools::axis_ticks& xt, const tools::axis_ticks& yt, const std::string& name) {
    using namespace tools;
    const figure_caption* caption = caption_of(name);
    set_colour(cr, INK);
    use_font(cr, 13, true);
    draw_text(cr, f.px, f.py - 23, caption ? caption->title : name);
    use_font(cr, 10);
    if (caption) {
        cairo_set_source_rgb(cr, 0.37, 0.37, 0.37);
        draw_text(cr, f.px, f.py - 9, caption->unit);
        set_colour(cr, INK);
    }
    cairo_set_line_width(cr, 1);
    for (double v : yt.values) {
        // The half pixel centres a stroke of width 1 on a pixel row; on a whole coordinate it
        // would blur over two.
        const double y = std::round(f.at_y(v)) + 0.5;
        set_colour(cr, GRID);
        cairo_move_to(cr, f.px, y);
        cairo_line_to(cr, f.px + PLOT_W, y);
        cairo_stroke(cr);
        set_colour(cr, INK);
        draw_text(cr, f.px - 6, y + 3.5, tick_text(v, yt.decimals), align::right);
    }
    for (double v : xt.values) {
        // The axis ends at the last iteration and not at a round tick, so a tick beyond it would
        // fall outside the frame.
        if (v > f.x_high + 1e-9) continue;
        const double x = std::round(f.at_x(v)) + 0.5;
        cairo_move_to(cr, x, f.py + PLOT_H);
        cairo_line_to(cr, x, f.py + PLOT_H + 4);
        cairo_stroke(cr);
        draw_text(cr, x, f.py + PLOT_H + 15, tick_text(v, xt.decimals), align::centre);
    }
    use_font(cr, 11);
    draw_text(cr, f.px + PLOT_W / 2, f.py + PLOT_H + 32, "iteration", align::centre);
    cairo_rectangle(cr, f.px + 0.5, f.py + 0.5, PLOT_W - 1, PLOT_H - 1);
    cairo_stroke(cr);
}

void draw_panel(cairo_t* cr, const std::vector<line_data>& lines, std::size_t figure, const std::string& name,
                double left, double top) {
    // Starting from 0 keeps zero within the value range, whatever the data: means from 3 to 5
    // still give an axis from 0. The iterations 0 to 1 stand only when no point has a mean.
    double low = 0, high = 0, first = 0, last = 1;
    bool any = false;
    for (const line_data& l : lines) {
        for (std::size_t k = 0; k < l.x.size(); ++k) {
            const spread& s = l.at[k]->figures[figure];
            // With one seed sd is NaN; taking it as 0 narrows the band to the line, where NaN
            // would spoil the range and the coordinates.
            const double sd = std::isnan(s.sd) ? 0 : s.sd;
            if (std::isnan(s.mean)) continue;
            low = std::min(low, s.mean - sd);
            high = std::max(high, s.mean + sd);
            // The first valid point replaces the starting values, so the iteration axis, unlike
            // the value axis, is not stretched to include 0.
            first = any ? std::min(first, l.x[k]) : l.x[k];
            last = any ? std::max(last, l.x[k]) : l.x[k];
            any = true;
        }
    }
    if (!(high > low)) high = low + 1;
    // Results alone may all stand at one iteration, say 1000; the range 1000 to 1001 keeps at_x
    // from dividing by zero.
    if (!(last > first)) last = first + 1;
    tools::axis_ticks yt = tools::nice_ticks(low, high, 4);
    // When the ticks stop short of the data, one more step is added, as the last tick becomes the
    // top of the plot: ticks 0, 2, 4 with a high of 5 gain a 6.
    if (yt.values.size() >= 2 && yt.values.back() < high - 1e-12) {
        yt.values.push_back(yt.values.back() + yt.values[1] - yt.values[0]);
    }
    const tools::axis_ticks xt = tools::nice_ticks(first, last, 4);
    const double y_low = yt.values.front(), y_high = std::max(yt.values.back(), y_low + 1e-9);
    const frame f{left + LEFT, top + TOP, first, last, y_low, y_high};
    // Drawn before the clip is set, since the title and the labels lie outside the clipped area.
    draw_axes(cr, f, xt, yt, name);
    cairo_save(cr);
    // Four pixels wider than the plot on each side, so that a line running along the frame is not
    // cut to half its width.
    cairo_rectangle(cr, f.px - 4, f.py - 4, PLOT_W + 8, PLOT_H + 8);
    cairo_clip(cr);
    for (const line_data& l : lines) {
        const colour c = tools::chart_line_colour(static_cast<std::size_t>(l.colour_index));
        // The band of one standard deviation, under the line.
        cairo_set_source_rgba(cr, c.r / 255, c.g / 255, c.b / 255, 0.18);
        // The band is one closed outline: along mean + sd from left to right, then back along mean
        // - sd. Points without a mean are left out, so band and line run straight from one
        // neighbour to the next across the gap.
        bool started = false;
        for (std::size_t k = 0; k < l.x.size(); ++k) {
            const spread& s = l.at[k]->figures[figure];
            if (std::isnan(s.mean)) continue;
            const double sd = std::isnan(s.sd) ? 0 : s.sd;
            (started ? cairo_line_to : cairo_move_to)(cr, f.at_x(l.x[k]), f.at_y(s.mean + sd));
            started = true;
        }
        // Testing before the decrement lets the unsigned index run down to 0 and stop there, and
        // skips the loop for a line without points.
        for (std::size_t k = l.x.size(); k-- > 0;) {
            const spread& s = l.at[k]->figures[figure];
            if (!std::isnan(s.mean)) cairo_line_to(cr, f.at_x(l.x[k]), f.at_y(s.mean - (std::isnan(s.sd) ? 0 : s.sd)));
        }
        cairo_close_path(cr);
        cairo_fill(cr);
        tools::set_colour(cr, c);
        tools::set_dashes(cr, dashes_of(l.dash_index));
        cairo_set_line_width(cr, 1.8);
        started = false;
        for (std::size_t k = 0; k < l.x.size(); ++k) {
            const spread& s = l.at[k]->figures[figure];
            if (std::isnan(s.mean)) continue;
            (started ? cairo_line_to : cairo_move_to)(cr, f.at_x(l.x[k]), f.at_y(s.mean));
            started = true;
        }
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    cairo_restore(cr);
}

// The legend: a stroke for each line, and what the bands are.
void draw_legend(cairo_t* cr, const figure_table& t, const std::vector<line_data>& lines, std::size_t group,
                 double left, double top, int seeds) {
    using namespace tools;
    set_colour(cr, INK);
    use_font(cr, 13, true);
    draw_text(cr, left, top + 15, t.names.empty() ? "all members" : "by " + t.names[group]);
    use_font(cr, 11);
    double y = top + 36;
    for (const line_data& l : lines) {
        draw_line_key(cr, chart_line_colour(static_cast<std::size_t>(l.colour_index)), dashes_of(l.dash_index), left, y);
        set_colour(cr, INK);
        // Without varied settings l.values is empty, so there is nothing to index and the one line
        // is labelled as the mean.
        std::string label = t.names.empty() ? "mean" : t.names[group] + "=" + l.values[group];
        const std::string rest = others_text(t, l.values, group);
        if (!rest.empty()) label += " (" + rest + ")";
        draw_text(cr, left + 34, y, fitted_text(cr, label, CELL_W - 50));
        // The step of 18 is also the height write_summary_plot reserves for each line; change both
        // together.
        y += 18;
    }
    use_font(cr, 10);
    cairo_set_source_rgb(cr, 0.37, 0.37, 0.37);
    draw_text(cr, left, y + 8, "lines: the mean over " + std::to_string(seeds) + (seeds == 1 ? " seed" : " seeds"));
    draw_text(cr, left, y + 22, "bands: \u00b1 one standard deviation over the seeds");
}

} // namespace

std::size_t figure_index(const figure_table& table, const std::string& name) {
    // Only numeric figures have an index. A categorical name is looked up separately, just to tell
    // the user why it was refused.
    const auto at = std::find(table.figures.begin(), table.figures.end(), name);
    if (at != table.figures.end()) return static_cast<std::size_t>(at - table.figures.begin());
    std::string known;
    for (const std::string& f : table.figures) known += (known.empty() ? "" : ", ") + f;
    const bool categorical = std::find(table.categories.begin(), table.categories.end(), name) != table.categories.end();
    throw refusal(categorical ? "the figure " + name + " is not a number; give one of " + known
                              : "the statistics have no figure " + name + "; give one of " + known);
}

std::vector<std::string> default_plot_figures(const figure_table& table) {
    std::vector<std::string> chosen;
    for (const char* name : {"height_sd", "crest_spacing", "bare_fraction", "vegetated_fraction", "shadow_fraction"}) {
        // Names that are absent or categorical are passed over, so the list can come out empty,
        // which write_summary_plot refuses.
        if (std::find(table.figures.begin(), table.figures.end(), name) != table.figures.end()) chosen.push_back(name);
    }
    return chosen;
}

picture_size write_summary_plot(const std::string& file, const figure_table& table, const summary_plot_options& o) {
    tools::format_of(file, {tools::picture_format::png, tools::picture_format::svg, tools::picture_format::pdf});
    if (table.rows.empty()) throw refusal("the ensemble has no member to plot");
    // Without group_by the first varied setting gives the colours.
    std::size_t group = 0;
    if (!o.group_by.empty()) {
        const auto at = std::find(table.names.begin(), table.names.end(), o.group_by);
        if (at == table.names.end()) {
            std::string varied;
            for (const std::string& n : table.names) varied += (varied.empty() ? "" : ", ") + n;
            throw refusal("--group-by " + o.group_by + " is not varied in this ensemble" +
                          (varied.empty() ? std::string(" (nothing is)") : "; give one of " + varied));
        }
        group = static_cast<std::size_t>(at - table.names.begin());
    }
    const std::vector<std::string> names = o.figures.empty() ? default_plot_figures(table) : o.figures;
    std::vector<std::size_t> figures;
    // Resolving the names here refuses an unknown figure before anything is drawn. figures and
    // names stay in step, as the panels take the index from one and the title from the other.
    for (const std::string& name : names) figures.push_back(figure_index(table, name));
    if (figures.empty()) throw refusal("the statistics have no figure to plot");
    const std::vector<summary_group> groups = summarise(table);
    // lines points into groups, which therefore must not be changed or go out of scope before
    // write_drawing returns.
    const std::vector<line_data> lines = lines_of(table, groups, group);
    // Counts distinct seeds over the whole table: three rates with the same four seeds are twelve
    // members but 4 seeds.
    std::map<int, int> seeds;
    for (const figure_table::row& r : table.rows) seeds[r.seed] = 1;
    // One cell more than the figures, for the legend. Five figures make 6 cells and (6 + 2) / 3 =
    // 2 rows; six make 7 cells and 3 rows.
    const int cells = static_cast<int>(figures.size()) + 1;
    const int rows = (cells + COLUMNS - 1) / COLUMNS;
    const double title_h = o.title.empty() ? 0 : 28;
    // Follows the spacing in draw_legend: its last text stands at 8 + 36 + 18n + 22 = 66 + 18n for
    // n lines, within the 80 + 18n reserved.
    const double legend_h = 80 + 18.0 * static_cast<double>(lines.size());
    // Only the part of the legend that exceeds its cell is added. Nine lines need 242 of 248 and
    // add nothing; ten need 260 and add 12. Two rows without a title and with a short legend give
    // 32 + 496 = 528.
    const double height = 2 * MARGIN + title_h + rows * CELL_H + std::max(0.0, legend_h - CELL_H);
    const picture_size size{static_cast<int>(2 * MARGIN + COLUMNS * CELL_W), static_cast<int>(std::ceil(height))};
    tools::write_drawing(file, size.width, size.height, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (!o.title.empty()) {
            tools::set_colour(cr, INK);
            tools::use_font(cr, 16, true);
            tools::draw_text(cr, MARGIN, MARGIN + 16, tools::fitted_text(cr, o.title, size.width - 2 * MARGIN));
        }
        // Runs one past the last figure, and that final step draws the legend. Cells fill row by
        // row: k = 5 goes to column 5 % 3 = 2 of row 5 / 3 = 1, so the division has to stay an
        // integer one.
        for (std::size_t k = 0; k <= figures.size(); ++k) {
            const double left = MARGIN + static_cast<double>(k % COLUMNS) * CELL_W;
            const double top = MARGIN + title_h + static_cast<double>(k / COLUMNS) * CELL_H;
            if (k < figures.size()) draw_panel(cr, lines, figures[k], names[k], left, top);
            else draw_legend(cr, table, lines, group, left + LEFT, top + 8, static_cast<int>(seeds.size()));
        }
    });
    return size;
}

} // namespace ensemble
