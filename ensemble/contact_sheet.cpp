/*
 * Draws an ensemble as one sheet in several passes over its members. It first decides which
 * landscape each member shows, then loads them all to find the common height span and a cell
 * scale, measures the panels with those settings, lays out rows and columns, and finally draws.
 * Each pass loads the landscapes again into one shared buffer, so memory holds a single landscape
 * however many members there are. The span and scale must be settled before anything is measured,
 * and the measures before the layout.
 */
#include "ensemble/contact_sheet.h"

#include <cairo.h>

#include <algorithm>
#include <map>
#include <memory>

#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "formats/run_snapshots.h"
#include "picture/canvas.h"
#include "picture/figure.h"
#include "rundir/run_directory.h"

namespace ensemble {

namespace {

constexpr int MARGIN = 12;
constexpr int GAP = 10;         // between the axis of values and the panels
constexpr int HEAD = 40;        // the title line and the axis of seeds
constexpr int MAX_WIDTH = 1800; // the sheet's width that the automatic scale keeps to
constexpr tools::colour INK{30, 30, 30};

struct panel {
    const member* row = nullptr;
    tools::grid_set grids;
    std::string what; // which landscape: results, snapshot N, input
    long long iteration = 0;
    tools::figure_size block; // the panel drawn alone: frame, ticks, label and wind
};

// Falls back step by step: results if both grids exist, else the last snapshot listed, else the
// input, which is set first and stays when nothing better is found. Only the choice is recorded
// here; the grids themselves are read by load_panel.
panel find_panel(const std::string& dir, const member& row, bool inputs) {
    panel p;
    p.row = &row;
    const std::string path = dir + "/" + row.dir;
    tools::run_directory run = tools::open_run_directory(path);
    tools::grid_set set = run.input;
    p.what = "input";
    if (!inputs) {
        if (tools::is_file(run.output.heights) && tools::is_file(run.output.vegetation)) {
            set = run.output;
            // Results are the normal case, so they get no remark in the label.
            p.what = "";
            p.iteration = run.record->total_iterations;
        } else {
            const std::vector<tools::grid_set> snapshots = formats::run_snapshots(path);
            if (!snapshots.empty()) {
                formats::refuse_twin_snapshots(snapshots, snapshots.back().iteration);
                set = snapshots.back();
                // The remark tells the reader that this panel is from an earlier moment than those
                // that show results.
                p.what = "at " + std::to_string(set.iteration);
                p.iteration = set.iteration;
            }
        }
    }
    p.grids = set;
    return p;
}

// The member's landscape of the panel, and the wind that blew then.
wind_period load_panel(landscape& land, const std::string& dir, const panel& p) {
    // The run is opened again for its record: the landscape is first a copy of the record's, with
    // its sizes and settings, and then takes the grids chosen for the panel. What `land` held
    // before is overwritten.
    tools::run_directory run = tools::open_run_directory(dir + "/" + p.row->dir);
    land = run.record->land;
    formats::read_grid_set(p.grids, land);
    return tools::wind_at(*run.record, p.iteration);
}

std::string panel_label(const panel& p) {
    std::string label = p.row->id;
    if (!p.what.empty()) label.append(" (").append(p.what).append(")");
    // A member that is not done carries its manifest state after the label, except over an input
    // landscape, which looks the same whatever became of the run.
    if (!is_done(p.row->state) && p.what != "input") label.append(" ").append(state_name(p.row->state));
    return label;
}

// Copies a horizontal band of the image, from row `src_y` for `height` rows (to the image's full
// height when negative), with the band's top left corner at x, y.
void paste(cairo_t* cr, const tools::rgb_image& image, int x, int y, int src_y = 0, int height = -1) {
    cairo_surface_t* s = tools::image_surface(image);
    cairo_save(cr);
    // The image is shifted up so that row src_y falls on y: for src_y 300 and y 500 its top lies
    // at 200, and the rectangle below lets through only what starts at 500.
    cairo_set_source_surface(cr, s, x, y - src_y);
    // Takes pixels as they are, without blending neighbours.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, x, y, image.width, height < 0 ? image.height : height);
    cairo_fill(cr);
    cairo_restore(cr);
    // Drops this function's own reference, after the fill that needed it.
    cairo_surface_destroy(s);
}

// Rows: each combination of varied values, in manifest order; columns: the seeds.
struct sheet_layout {
    // Pointers into the manifest given to lay_out, which must outlive the layout.
    std::vector<const member*> row_first; // the first member of each row
    std::vector<int> seeds;
    std::map<std::vector<std::string>, int> row_of;
    std::map<int, int> column_of;
    std::vector<double> name_widths; // the axis of values: a column for each varied setting
    int left = 0, slot_w = 0, slot_h = 0, width = 0, height = 0, legend_top = 0;
    int raster_centre = 0; // of the first panel's cells, from the left of its slot
};

void draw_value_axes(cairo_t* cr, const manifest& m, const sheet_layout& l, const std::string& caption) {
    using namespace tools;
    set_colour(cr, INK);
    use_font(cr, 13, true);
    draw_text(cr, MARGIN, MARGIN + 13, fitted_text(cr, caption, l.width - 2 * MARGIN));
    use_font(cr, 12, true);
    for (std::size_t c = 0; c < l.seeds.size(); ++c) {
        // Centred over the cells of the panel rather than over its slot, which also holds ticks
        // and legend space.
        draw_text(cr, l.left + c * l.slot_w + l.raster_centre, HEAD + MARGIN - 4, "seed " + std::to_string(l.seeds[c]), align::centre);
    }
    double x = MARGIN;
    for (std::size_t i = 0; i < m.names.size(); ++i) {
        use_font(cr, 12, true);
        draw_text(cr, x, HEAD + MARGIN - 4, m.names[i]);
        use_font(cr, 12);
        for (std::size_t r = 0; r < l.row_first.size(); ++r) {
            const double y = HEAD + MARGIN + r * l.slot_h + l.slot_h / 2.0;
            // A value is written where it changes, so that the slower settings read as groups.
            if (r == 0 || l.row_first[r - 1]->values[i] != l.row_first[r]->values[i]) {
                draw_text(cr, x, y, fitted_text(cr, l.row_first[r]->values[i], l.name_widths[i]));
            }
        }
        x += l.name_widths[i] + GAP;
    }
    cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
    cairo_set_line_width(cr, 1);
    for (std::size_t r = 1; r < l.row_first.size(); ++r) {
        // The half pixel puts a line of width 1 on one row of pixels instead of smearing it over
        // two.
        const double y = HEAD + MARGIN + r * l.slot_h + 0.5;
        cairo_move_to(cr, MARGIN, y);
        cairo_line_to(cr, l.width - MARGIN, y);
    }
    cairo_stroke(cr);
}

sheet_layout lay_out(const manifest& m, const std::vector<panel>& panels, int legend_w, int legend_h) {
    sheet_layout l;
    for (const member& row : m.members) {
        // emplace succeeds only for a combination not met before, and the size before the push is
        // its index. Members that differ in seed alone therefore share a row. The seeds get their
        // columns in the same way.
        if (l.row_of.emplace(row.values, static_cast<int>(l.row_first.size())).second) l.row_first.push_back(&row);
        if (l.column_of.emplace(row.seed, static_cast<int>(l.seeds.size())).second) l.seeds.push_back(row.seed);
    }
    tools::text_ruler ruler;
    double axis_w = 0;
    for (std::size_t i = 0; i < m.names.size(); ++i) {
        tools::use_font(ruler.cr, 12, true);
        double w = tools::text_width(ruler.cr, m.names[i]);
        tools::use_font(ruler.cr, 12);
        for (const member* row : l.row_first) w = std::max(w, tools::text_width(ruler.cr, row->values[i]));
        // A column is as wide as its name or longest value, but at most 200 pixels; longer values
        // are shortened to fit when drawn.
        l.name_widths.push_back(std::min(w, 200.0));
        axis_w += l.name_widths.back() + GAP;
    }
    l.left = MARGIN + static_cast<int>(axis_w);
    // One centre serves every column, taken from the first panel.
    const tools::pixel_rect& cells = panels.front().block.cells.front();
    l.raster_centre = cells.x + cells.width / 2;
    for (const panel& p : panels) {
        // Slots take the largest panel's size, so landscapes of different sizes still line up in a
        // grid.
        l.slot_w = std::max(l.slot_w, p.block.width);
        l.slot_h = std::max(l.slot_h, p.block.height);
    }
    // Wide enough for the panels and for the legend, which is pasted 14 pixels left of the first
    // slot.
    l.width = std::max(l.left + static_cast<int>(l.seeds.size()) * l.slot_w + MARGIN, l.left - 14 + legend_w);
    l.legend_top = HEAD + MARGIN + static_cast<int>(l.row_first.size()) * l.slot_h;
    l.height = l.legend_top + legend_h + MARGIN;
    return l;
}

} // namespace

tools::rgb_image contact_sheet(const std::string& dir, const sheet_options& options) {
    const manifest m = read_manifest(dir);
    if (m.members.empty()) throw refusal(dir + "/" + MANIFEST_NAME + " lists no member");
    std::vector<panel> panels;
    int cell_x = 1;
    for (const member& row : m.members) panels.push_back(find_panel(dir, row, options.inputs));

    // One scale of heights for every panel, so that members can be compared; one landscape at a time.
    auto land = tools::new_landscape();
    // Starts inside out, so that the first landscape's heights replace both ends.
    tools::height_span span{32767, -32768};
    bool plants = false;
    std::map<int, bool> seeds;
    for (const panel& p : panels) {
        load_panel(*land, dir, p);
        span = tools::widened(span, tools::height_span_of({land.get()}));
        // Both loops end at the first cell with vegetation, and later landscapes are not searched,
        // since one such cell decides on the legend.
        for (int x = 0; x < land->size_x && !plants; ++x) {
            for (int y = 0; y < land->size_y && !plants; ++y) plants = land->cells[x][y].vegetation > 0.0f;
        }
        cell_x = std::max(cell_x, land->size_x);
        // The map serves as a set: its size is the number of columns.
        seeds[p.row->seed] = true;
    }
    tools::figure_options figure;
    figure.cells = options.render;
    figure.span = span;
    figure.vegetation_legend = plants;
    figure.legend = false;
    figure.columns = 1;
    if (figure.cells.scale <= 0) {
        // Shares the width among the seeds, less 90 pixels a panel for what surrounds the cells.
        // Three seeds of 100 cells give 1800 / 3 - 90 = 510, so a scale of 5. From 20 seeds on
        // nothing is left, and the clamp gives 1.
        const int per_panel = MAX_WIDTH / std::max<int>(1, static_cast<int>(seeds.size())) - 90;
        figure.cells.scale = std::clamp(per_panel / cell_x, 1, 8);
    }
    for (panel& p : panels) {
        const wind_period wind = load_panel(*land, dir, p);
        p.block = tools::measure_figure({{land.get(), panel_label(p), wind}}, figure);
    }
    // The legend of heights and vegetation, as the figures draw it, under the panels.
    tools::figure_options with_legend = figure;
    // The legend is obtained by drawing the first panel a second time with its legend on; later
    // only the legend's band of that picture is pasted.
    with_legend.legend = true;
    // Loaded again, because the buffer still holds the last member measured.
    const wind_period first_wind = load_panel(*land, dir, panels.front());
    const std::vector<tools::figure_panel> first{{land.get(), panel_label(panels.front()), first_wind}};
    const tools::figure_size legend_size = tools::measure_figure(first, with_legend);
    const tools::rgb_image legend = tools::figure_image(first, with_legend);
    const sheet_layout l = lay_out(m, panels, legend_size.width, legend_size.legend.height);
    // Multiplied in 64 bits and checked before the sheet is drawn, so an oversized sheet ends in a
    // refusal with advice.
    if (static_cast<long long>(l.width) * l.height > 400LL * 1000 * 1000) {
        throw refusal("the contact sheet would be " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                      " pixels; give a smaller --scale");
    }
    const std::string caption = dir + ": " + std::to_string(m.members.size()) + " members" +
                                (options.inputs ? ", input landscapes" : ", last landscapes") + ", heights " +
                                std::to_string(span.low) + " to " + std::to_string(span.high) + " slabs on one scale";
    return tools::draw_image(l.width, l.height, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const panel& p : panels) {
            const wind_period wind = load_panel(*land, dir, p);
            const tools::rgb_image image = tools::figure_image({{land.get(), panel_label(p), wind}}, figure);
            // The lookups cannot miss, as lay_out entered every member's seed and values.
            paste(cr, image, l.left + l.column_of.at(p.row->seed) * l.slot_w,
                  HEAD + MARGIN + l.row_of.at(p.row->values) * l.slot_h);
        }
        paste(cr, legend, l.left - 14, l.legend_top, legend_size.legend.y, legend_size.legend.height);
        // Drawn last, so the lines between rows lie over the panels.
        draw_value_axes(cr, m, l, caption);
    });
}

} // namespace ensemble
