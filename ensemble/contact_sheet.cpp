#include "ensemble/contact_sheet.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "formats/run_snapshots.h"
#include "rundir/run_directory.h"

namespace ensemble {

namespace {

constexpr int MARGIN = 8;
constexpr int GAP = 6;
constexpr double FONT_SIZE = 11.0;
constexpr int LINE = 14;     // pixels a line of labels takes
constexpr int MAX_WIDTH = 1800; // the sheet's width that the automatic scale keeps to

struct panel {
    const member* row = nullptr;
    tools::grid_set grids;
    std::string what; // which landscape: results, snapshot N, input
    int size_x = 0;
    int size_y = 0;
};

panel find_panel(const std::string& dir, const member& row, bool inputs) {
    panel p;
    p.row = &row;
    const std::string path = dir + "/" + row.dir;
    tools::run_directory run = tools::open_run_directory(path);
    p.size_x = run.record->land.size_x;
    p.size_y = run.record->land.size_y;
    tools::grid_set set = run.input;
    p.what = "input";
    if (!inputs) {
        if (tools::is_file(run.output.heights) && tools::is_file(run.output.vegetation)) {
            set = run.output;
            p.what = "";
        } else {
            const std::vector<tools::grid_set> snapshots = formats::run_snapshots(path);
            if (!snapshots.empty()) {
                formats::refuse_twin_snapshots(snapshots, snapshots.back().iteration);
                set = snapshots.back();
                p.what = "at " + std::to_string(set.iteration);
            }
        }
    }
    p.grids = set;
    return p;
}

void load_panel(landscape& land, const std::string& dir, const panel& p) {
    tools::run_directory run = tools::open_run_directory(dir + "/" + p.row->dir);
    land = run.record->land;
    formats::read_grid_set(p.grids, land);
}

std::string values_label(const manifest& m, const member& row) {
    std::string label;
    for (std::size_t i = 0; i < m.names.size(); ++i) {
        label += (label.empty() ? "" : ", ") + m.names[i] + "=" + row.values[i];
    }
    return label.empty() ? "all members" : label;
}

double text_width(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

void text_at(cairo_t* cr, double x, double baseline, const std::string& text) {
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text.c_str());
}

} // namespace

tools::rgb_image contact_sheet(const std::string& dir, const sheet_options& options) {
    const manifest m = read_manifest(dir);
    if (m.members.empty()) throw refusal(dir + "/" + MANIFEST_NAME + " lists no member");

    // Rows: each combination of varied values, in manifest order; columns: the seeds.
    std::vector<std::string> row_keys;
    std::vector<int> seeds;
    std::map<std::string, std::size_t> row_of;
    std::map<int, std::size_t> column_of;
    std::vector<panel> panels;
    int cell_x = 1, cell_y = 1;
    for (const member& row : m.members) {
        const std::string key = values_label(m, row);
        if (row_of.emplace(key, row_keys.size()).second) row_keys.push_back(key);
        if (column_of.emplace(row.seed, seeds.size()).second) seeds.push_back(row.seed);
        panels.push_back(find_panel(dir, row, options.inputs));
        cell_x = std::max(cell_x, panels.back().size_x);
        cell_y = std::max(cell_y, panels.back().size_y);
    }

    // One scale of heights for every panel, so that members can be compared.
    auto land = tools::new_landscape();
    int low = 32767, high = -32768;
    for (const panel& p : panels) {
        load_panel(*land, dir, p);
        for (int x = 0; x < land->size_x; ++x) {
            for (int y = 0; y < land->size_y; ++y) {
                low = std::min<int>(low, land->cells[x][y].height);
                high = std::max<int>(high, land->cells[x][y].height);
            }
        }
    }

    const int columns = static_cast<int>(seeds.size());
    const int rows = static_cast<int>(row_keys.size());
    // Labels are measured with the sheet's own font before the layout is fixed.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* measure = cairo_create(probe);
    cairo_select_font_face(measure, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(measure, FONT_SIZE);
    double label_width = 0;
    for (const std::string& key : row_keys) label_width = std::max(label_width, text_width(measure, key));
    cairo_destroy(measure);
    cairo_surface_destroy(probe);
    const int left = MARGIN + static_cast<int>(std::min(label_width, 400.0)) + GAP;

    int scale = options.render.scale;
    // Members of grids beyond PANEL_CELLS_MAX a side show every step-th cell, so
    // that the sheet keeps its width.
    int cell_step = 1;
    if (scale <= 0) {
        const int room = std::max(1, MAX_WIDTH - left - MARGIN);
        const long long wanted = static_cast<long long>(columns) * (cell_x + GAP);
        scale = std::clamp(static_cast<int>(std::min<long long>(room / std::max(1LL, wanted), 8)), 1, 8);
        // (grids within tools::PANEL_CELLS_MAX a side are drawn whole, however wide the sheet)
        if (std::max(cell_x, cell_y) > tools::PANEL_CELLS_MAX && wanted > room) {
            cell_step = static_cast<int>((wanted + room - 1) / room);
        }
    }
    const int panel_w = (cell_x + cell_step - 1) / cell_step * scale;
    const int panel_h = (cell_y + cell_step - 1) / cell_step * scale;
    const int top = MARGIN + 2 * LINE;
    const int step_x = std::max(panel_w, 60) + GAP;
    const int step_y = panel_h + LINE + GAP;
    const int width = left + columns * step_x + MARGIN;
    const int height = top + rows * step_y + MARGIN;
    if (static_cast<long long>(width) * height > 400LL * 1000 * 1000) {
        throw refusal("the contact sheet would be " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels; give a smaller --scale");
    }

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw refusal("no memory for a " + std::to_string(width) + " x " + std::to_string(height) + " picture");
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_surface_flush(surface);

    tools::render_options render = options.render;
    render.scale = scale;
    tools::height_span span;
    span.low = low;
    span.high = high;
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<std::pair<int, int>> corners;
    for (const panel& p : panels) {
        load_panel(*land, dir, p);
        const tools::rgb_image picture = tools::render_cells(*land, render, span, scale, cell_step);
        const int px = left + static_cast<int>(column_of[p.row->seed]) * step_x;
        const int py = top + static_cast<int>(row_of[values_label(m, *p.row)]) * step_y;
        corners.emplace_back(px, py);
        for (int y = 0; y < picture.height && py + y < height; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(py + y) * stride);
            for (int x = 0; x < picture.width && px + x < width; ++x) {
                const unsigned char* rgb = &picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * 3];
                line[px + x] = static_cast<std::uint32_t>(rgb[0]) << 16 | static_cast<std::uint32_t>(rgb[1]) << 8 | rgb[2];
            }
        }
    }
    cairo_surface_mark_dirty(surface);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, FONT_SIZE);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    text_at(cr, MARGIN, MARGIN + FONT_SIZE,
            dir + ": " + std::to_string(m.members.size()) + " members" +
                (options.inputs ? ", input landscapes" : ", last landscapes") + "; heights " + std::to_string(low) +
                " to " + std::to_string(high) + " slabs on one scale");
    for (int c = 0; c < columns; ++c) text_at(cr, left + c * step_x, top - 4, "seed " + std::to_string(seeds[c]));
    for (int r = 0; r < rows; ++r) text_at(cr, MARGIN, top + r * step_y + FONT_SIZE, row_keys[r]);
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const panel& p = panels[i];
        std::string label = p.row->id;
        if (!p.what.empty()) label += " (" + p.what + ")";
        if (!is_done(p.row->state) && p.what != "input") label += " " + std::string(state_name(p.row->state));
        text_at(cr, corners[i].first, corners[i].second + panel_h + FONT_SIZE + 1, label);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    tools::rgb_image sheet;
    sheet.width = width;
    sheet.height = height;
    sheet.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            unsigned char* rgb = &sheet.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            rgb[0] = static_cast<unsigned char>(line[x] >> 16);
            rgb[1] = static_cast<unsigned char>(line[x] >> 8);
            rgb[2] = static_cast<unsigned char>(line[x]);
        }
    }
    cairo_surface_destroy(surface);
    return sheet;
}

} // namespace ensemble
