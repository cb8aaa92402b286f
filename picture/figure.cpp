#include "picture/figure.h"

#include <algorithm>
#include <cmath>

#include "model/scenario_rules.h"
#include "picture/dune_overlay.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

constexpr colour INK{30, 30, 30};
constexpr colour GREY_INK{95, 95, 95};
constexpr double MARGIN = 14;
constexpr double HEADER = 26;      // label line above each frame
constexpr double TICK = 4;
constexpr double TICK_FONT = 10;
constexpr double LABEL_FONT = 13;
constexpr double CAPTION_FONT = 11;
constexpr double BOTTOM = TICK + 13 + 16; // ticks, their figures and the axis caption
constexpr double RIGHT_PAD = 16;
constexpr double LEGEND_BAR = 12;
constexpr double HEIGHT_BAR = 300;
constexpr double BARE_SWATCH = 40; // the swatch and the gap to the bar


struct layout {
    int columns = 1;
    int rows = 1;
    int scale = 1;
    int step = 1; // cells a pixel stands for, on grids too large to show whole
    double raster_w = 0, raster_h = 0;
    double gutter = 0; // left of each frame: tick figures and the y caption
    double block_w = 0, block_h = 0;
    double title_h = 0;
    double legend_top = 0, legend_h = 0;
    double width = 0, height = 0;
    height_span span;
    bool vegetation = false;
    bool metres = false;
    double cell_m = 0;  // metres a cell side
    axis_ticks x_ticks, y_ticks;
};

axis_ticks frame_ticks(int cells, double cell_m, double pixels) {
    const int count = std::max(3, static_cast<int>(pixels / 70));
    if (cell_m > 0) return nice_ticks(0, cells * cell_m, count);
    if (cells <= 10) {
        // Every cell edge of a small grid; never a tick between cells.
        axis_ticks ticks;
        for (int i = 0; i <= cells; ++i) ticks.values.push_back(i);
        return ticks;
    }
    return nice_ticks(0, cells, count);
}

std::string light_note(const figure_options& o) {
    return format_message("North up (row 0 at the top); light from %.0f\u00b0, %.0f\u00b0 high%s.", o.cells.light_azimuth,
                          o.cells.light_altitude,
                          o.cells.exaggeration != 1.0 ? format_message(", relief \u00d7%g", o.cells.exaggeration).c_str() : "");
}

// The legend's items, left to right, wrapped to the figure's width.
struct legend_item {
    enum kind_t { heights, plants, shadow } kind;
    double width;
};

std::vector<legend_item> legend_items(cairo_t* cr, const layout& l, const figure_options& o) {
    std::vector<legend_item> items;
    use_font(cr, CAPTION_FONT);
    // Bare ground is a swatch at the left end of the scale of heights.
    items.push_back({legend_item::heights, HEIGHT_BAR + (l.span.any_bare() ? BARE_SWATCH : 0)});
    if (l.vegetation) items.push_back({legend_item::plants, 140});
    if (o.cells.mark_shadow) {
        items.push_back({legend_item::shadow, 16 + text_width(cr, "wind shadow of the " + wind_text(o.cells.shadow_wind))});
    }
    return items;
}

constexpr double LEGEND_ROW = CAPTION_FONT + 6 + LEGEND_BAR + TICK + 13 + 10;
constexpr double LEGEND_GAP = 30;

int legend_rows(const std::vector<legend_item>& items, double width) {
    int rows = items.empty() ? 0 : 1;
    double x = 0;
    for (const legend_item& item : items) {
        if (x > 0 && x + item.width > width) {
            ++rows;
            x = 0;
        }
        x += item.width + LEGEND_GAP;
    }
    return rows;
}

layout lay_out(cairo_t* cr, const std::vector<figure_panel>& panels, const figure_options& o) {
    if (panels.empty()) throw tool_error("nothing to draw");
    const landscape& first = *panels.front().land;
    for (const figure_panel& p : panels) {
        if (p.land->size_x != first.size_x || p.land->size_y != first.size_y) {
            throw tool_error(format_message("the panels differ in size (%d x %d and %d x %d cells); draw them in "
                                            "separate pictures",
                                            first.size_x, first.size_y, p.land->size_x, p.land->size_y));
        }
    }
    layout l;
    const int n = static_cast<int>(panels.size());
    l.columns = o.columns > 0 ? std::min(o.columns, n)
                              : (n <= 3 ? n : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
    l.rows = (n + l.columns - 1) / l.columns;
    l.scale = o.cells.scale > 0 ? o.cells.scale : auto_scale(first.size_x, first.size_y);
    l.step = o.cells.scale > 0 ? 1 : auto_step(first.size_x, first.size_y);
    l.raster_w = (first.size_x + l.step - 1) / l.step * l.scale;
    l.raster_h = (first.size_y + l.step - 1) / l.step * l.scale;
    std::vector<const landscape*> lands;
    for (const figure_panel& p : panels) lands.push_back(p.land);
    l.span = o.span ? *o.span : height_span_of(lands);
    if (o.vegetation_legend) {
        l.vegetation = *o.vegetation_legend;
    } else {
        for (const landscape* land : lands) {
            for (int x = 0; x < land->size_x && !l.vegetation; ++x) {
                for (int y = 0; y < land->size_y; ++y) {
                    if (land->cells[x][y].vegetation > 0.0f) {
                        l.vegetation = true;
                        break;
                    }
                }
            }
        }
    }
    l.cell_m = cell_side_metres(first, o.slab_thickness);
    l.metres = l.cell_m > 0;
    l.x_ticks = frame_ticks(first.size_x, l.cell_m, l.raster_w);
    l.y_ticks = frame_ticks(first.size_y, l.cell_m, l.raster_h);
    use_font(cr, TICK_FONT);
    double widest = 0;
    for (double v : l.y_ticks.values) widest = std::max(widest, text_width(cr, tick_text(v, l.y_ticks.decimals)));
    l.gutter = std::ceil(16 + widest + 3 + TICK); // whole pixels, so that the cells stay crisp
    // The header holds the label, the wind and the north arrow: never narrower than they need.
    const double frame_w = std::max(l.raster_w, 150.0);
    l.block_w = l.gutter + frame_w + RIGHT_PAD;
    l.block_h = HEADER + l.raster_h + BOTTOM;
    l.title_h = o.title.empty() ? 0 : 28;
    const double grid_w = l.columns * l.block_w;
    double legend_w = 0;
    if (o.legend) {
        use_font(cr, TICK_FONT);
        legend_w = text_width(cr, light_note(o));
        for (const legend_item& item : legend_items(cr, l, o)) legend_w = std::max(legend_w, item.width);
    }
    l.width = std::ceil(std::max(2 * MARGIN + grid_w, 2 * MARGIN + legend_w + 2));
    l.legend_top = MARGIN + l.title_h + l.rows * l.block_h;
    if (o.legend) {
        const auto items = legend_items(cr, l, o);
        l.legend_h = legend_rows(items, l.width - 2 * MARGIN) * LEGEND_ROW + 14; // + the note on the light
    }
    l.height = std::ceil(l.legend_top + l.legend_h + MARGIN);
    return l;
}

void arrow(cairo_t* cr, double cx, double cy, double ux, double uy, double length) {
    const double x0 = cx - ux * length / 2, y0 = cy - uy * length / 2;
    const double x1 = cx + ux * length / 2, y1 = cy + uy * length / 2;
    const double head = std::min(6.0, length * 0.45);
    cairo_set_line_width(cr, 1.6);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1 - ux * head * 0.8, y1 - uy * head * 0.8);
    cairo_stroke(cr);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x1 - ux * head - uy * head * 0.55, y1 - uy * head + ux * head * 0.55);
    cairo_line_to(cr, x1 - ux * head + uy * head * 0.55, y1 - uy * head - ux * head * 0.55);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void draw_panel(cairo_t* cr, const layout& l, const figure_panel& p, const figure_options& o, double left, double top) {
    const double fx = left + l.gutter;
    const double fy = top + HEADER;
    const double frame_right = fx + std::max(l.raster_w, 150.0);

    // Header, right to left: north, the wind, then the label in what is left.
    set_colour(cr, INK);
    double right = frame_right;
    use_font(cr, 9, true);
    draw_text(cr, right - 5, top + 9, "N", align::centre);
    arrow(cr, right - 5, top + 17, 0, -1, 11);
    right -= 18;
    use_font(cr, CAPTION_FONT);
    if (p.wind) {
        const wind_period w = *p.wind;
        if (w.dx != 0 || w.dy != 0) {
            const double length = std::hypot(static_cast<double>(w.dx), static_cast<double>(w.dy));
            arrow(cr, right - 10, top + 13, w.dx / length, w.dy / length, 18);
            right -= 24;
        }
        const std::string text = wind_text(w);
        draw_text(cr, right, top + 17, text, align::right);
        right -= text_width(cr, text) + 10;
    }
    use_font(cr, LABEL_FONT, true);
    draw_text(cr, fx, top + 17, fitted_text(cr, p.label, std::max(20.0, right - fx)));

    // The cells, crisp at any scale.
    const rgb_image raster = render_cells(*p.land, o.cells, l.span, l.scale, l.step);
    cairo_surface_t* cells = image_surface(raster);
    cairo_save(cr);
    cairo_set_source_surface(cr, cells, fx, fy);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, fx, fy, l.raster_w, l.raster_h);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(cells);
    if (o.dunes != figure_options::dune_marks::none) {
        const wind_period w = p.wind && (p.wind->dx != 0 || p.wind->dy != 0) ? *p.wind : wind_period{1, 0, 0};
        const dune_grid grid = grid_of(*p.land);
        const crest_map crests = find_crests(grid, w);
        draw_dune_marks(cr, *p.land, find_dunes(grid, w, crests), crests, fx, fy, l.scale,
                        o.dunes == figure_options::dune_marks::ids);
    }

    // Frame and ticks, outside the cells so that none is covered.
    set_colour(cr, INK);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, fx - 0.5, fy - 0.5, l.raster_w + 1, l.raster_h + 1);
    cairo_stroke(cr);
    const double per_cell = static_cast<double>(l.scale) / l.step; // the axes keep the grid's true extent
    const double per_unit = l.metres ? per_cell / l.cell_m : per_cell; // pixels a tick unit
    use_font(cr, TICK_FONT);
    for (double v : l.x_ticks.values) {
        const double x = std::round(fx + v * per_unit) + 0.5;
        cairo_move_to(cr, x, fy + l.raster_h + 0.5);
        cairo_line_to(cr, x, fy + l.raster_h + 0.5 + TICK);
        cairo_stroke(cr);
        draw_text(cr, x, fy + l.raster_h + TICK + 11, tick_text(v, l.x_ticks.decimals), align::centre);
    }
    for (double v : l.y_ticks.values) {
        const double y = std::round(fy + v * per_unit) + 0.5;
        cairo_move_to(cr, fx - 0.5, y);
        cairo_line_to(cr, fx - 0.5 - TICK, y);
        cairo_stroke(cr);
        draw_text(cr, fx - TICK - 3, y + 3.5, tick_text(v, l.y_ticks.decimals), align::right);
    }
    const char* unit = l.metres ? "m" : "cells";
    set_colour(cr, GREY_INK);
    use_font(cr, CAPTION_FONT);
    draw_text(cr, fx + l.raster_w / 2, fy + l.raster_h + BOTTOM - 3, format_message("x (%s)", unit), align::centre);
    cairo_save(cr);
    cairo_translate(cr, left + 11, fy + l.raster_h / 2);
    cairo_rotate(cr, -M_PI / 2);
    draw_text(cr, 0, 0, format_message("y (%s)", unit), align::centre);
    cairo_restore(cr);
}

void legend_bar(cairo_t* cr, double x, double y, double width, const std::function<colour(double)>& at) {
    // Drawn one pixel column at a time, as a strip of the cells' own colours.
    const int columns = static_cast<int>(width);
    for (int i = 0; i < columns; ++i) {
        set_colour(cr, at(columns > 1 ? i / (columns - 1.0) : 0.5));
        cairo_rectangle(cr, x + i, y, 1.2, LEGEND_BAR);
        cairo_fill(cr);
    }
    set_colour(cr, INK);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, x - 0.5, y - 0.5, columns + 1, LEGEND_BAR + 1);
    cairo_stroke(cr);
}

void bar_tick(cairo_t* cr, double x, double y, const std::string& text) {
    set_colour(cr, INK);
    cairo_move_to(cr, std::round(x) + 0.5, y + LEGEND_BAR);
    cairo_line_to(cr, std::round(x) + 0.5, y + LEGEND_BAR + TICK);
    cairo_stroke(cr);
    use_font(cr, TICK_FONT);
    draw_text(cr, x, y + LEGEND_BAR + TICK + 11, text, align::centre);
}

void draw_legend(cairo_t* cr, const layout& l, const figure_options& o) {
    const auto items = legend_items(cr, l, o);
    const double available = l.width - 2 * MARGIN;
    double x = MARGIN;
    double y = l.legend_top + 4;
    const double slab_m = o.slab_thickness;
    const colour middle_sand = sand_colour((l.span.sand_low() + std::max(l.span.high, 1)) / 2, l.span);
    for (const legend_item& item : items) {
        if (x > MARGIN && x - MARGIN + item.width > available) {
            x = MARGIN;
            y += LEGEND_ROW;
        }
        const double bar_y = y + CAPTION_FONT + 6;
        use_font(cr, CAPTION_FONT);
        set_colour(cr, INK);
        switch (item.kind) {
        case legend_item::heights: {
            const int low = l.span.sand_low();
            const int high = std::max(l.span.high, low);
            if (l.span.any_bare()) {
                set_colour(cr, bare_colour());
                cairo_rectangle(cr, x, bar_y, 24, LEGEND_BAR);
                cairo_fill(cr);
                set_colour(cr, INK);
                cairo_set_line_width(cr, 1);
                cairo_rectangle(cr, x - 0.5, bar_y - 0.5, 25, LEGEND_BAR + 1);
                cairo_stroke(cr);
                use_font(cr, TICK_FONT);
                draw_text(cr, x + 12, bar_y + LEGEND_BAR + TICK + 11, "bare", align::centre);
                use_font(cr, CAPTION_FONT);
                x += BARE_SWATCH;
            }
            draw_text(cr, x, y + CAPTION_FONT, l.metres ? "height of the sand (m)" : "height of the sand (slabs)");
            const double w = HEIGHT_BAR;
            legend_bar(cr, x, bar_y, w, [&](double t) {
                return sand_colour(static_cast<int>(std::lround(low + t * (high - low))), l.span);
            });
            const double unit = l.metres ? slab_m : 1.0;
            if (high == low) {
                bar_tick(cr, x + w / 2, bar_y, tick_text(low * unit, l.metres ? nice_ticks(low * unit, low * unit, 1).decimals : 0));
            } else {
                const axis_ticks ticks = nice_ticks(low * unit, high * unit, 6);
                for (double v : ticks.values) bar_tick(cr, x + (v / unit - low) / (high - low) * (w - 1), bar_y, tick_text(v, ticks.decimals));
            }
            break;
        }
        case legend_item::plants: {
            draw_text(cr, x, y + CAPTION_FONT, "vegetation");
            const double w = item.width;
            legend_bar(cr, x, bar_y, w, [&](double t) { return with_plants(middle_sand, t); });
            for (double v : {0.0, 0.5, 1.0}) bar_tick(cr, x + v * (w - 1), bar_y, tick_text(v, v == 0.5 ? 1 : 0));
            break;
        }
        case legend_item::shadow: {
            set_colour(cr, in_lee(middle_sand));
            cairo_rectangle(cr, x, bar_y, LEGEND_BAR, LEGEND_BAR);
            cairo_fill(cr);
            set_colour(cr, INK);
            draw_text(cr, x + 16, bar_y + LEGEND_BAR - 2, "wind shadow of the " + wind_text(o.cells.shadow_wind));
            break;
        }
        }
        x += item.width + LEGEND_GAP - (item.kind == legend_item::heights && l.span.any_bare() ? BARE_SWATCH : 0);
    }
    set_colour(cr, GREY_INK);
    use_font(cr, TICK_FONT);
    draw_text(cr, MARGIN, l.legend_top + l.legend_h - 2, light_note(o));
}

} // namespace

wind_period wind_at(const model_record& record, long long iteration) {
    long long cycle = 0;
    for (const wind_period& p : record.periods) cycle += std::max(0, p.iterations);
    if (cycle == 0) return record.periods[0];
    long long into = (std::max(iteration, 1LL) - 1) % cycle;
    for (const wind_period& p : record.periods) {
        if (p.iterations <= 0) continue;
        if (into < p.iterations) return p;
        into -= p.iterations;
    }
    return record.periods[0];
}

std::string wind_text(wind_period wind) {
    if (wind.dx == 0 && wind.dy == 0) return "calm";
    return format_message("wind %d,%d", wind.dx, wind.dy);
}

figure_size measure_figure(const std::vector<figure_panel>& panels, const figure_options& options) {
    text_ruler ruler;
    const layout l = lay_out(ruler.cr, panels, options);
    figure_size size;
    size.width = static_cast<int>(l.width);
    size.height = static_cast<int>(l.height);
    size.scale = l.scale;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const double left = MARGIN + static_cast<double>(static_cast<int>(i) % l.columns) * l.block_w;
        const double top = MARGIN + l.title_h + static_cast<double>(static_cast<int>(i) / l.columns) * l.block_h;
        const int fx = static_cast<int>(left + l.gutter);
        size.cells.push_back({fx, static_cast<int>(top + HEADER), static_cast<int>(l.raster_w), static_cast<int>(l.raster_h)});
        size.labels.push_back({fx, static_cast<int>(top), static_cast<int>(std::max(l.raster_w, 150.0)), static_cast<int>(HEADER) - 2});
    }
    if (options.legend) size.legend = {0, static_cast<int>(l.legend_top), size.width, static_cast<int>(l.legend_h)};
    return size;
}

void draw_figure(cairo_t* cr, const std::vector<figure_panel>& panels, const figure_options& options) {
    const layout l = lay_out(cr, panels, options);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (!options.title.empty()) {
        set_colour(cr, INK);
        use_font(cr, 16, true);
        draw_text(cr, MARGIN, MARGIN + 16, fitted_text(cr, options.title, l.width - 2 * MARGIN));
    }
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const int column = static_cast<int>(i) % l.columns;
        const int row = static_cast<int>(i) / l.columns;
        draw_panel(cr, l, panels[i], options, MARGIN + column * l.block_w, MARGIN + l.title_h + row * l.block_h);
    }
    if (options.legend) draw_legend(cr, l, options);
}

figure_size write_figure(const std::string& file, const std::vector<figure_panel>& panels,
                         const figure_options& options) {
    format_of(file, {picture_format::png, picture_format::svg, picture_format::pdf}); // refused before any drawing
    const figure_size size = measure_figure(panels, options);
    write_drawing(file, size.width, size.height, [&](cairo_t* cr) { draw_figure(cr, panels, options); });
    return size;
}

rgb_image figure_image(const std::vector<figure_panel>& panels, const figure_options& options) {
    const figure_size size = measure_figure(panels, options);
    return draw_image(size.width, size.height, [&](cairo_t* cr) { draw_figure(cr, panels, options); });
}

} // namespace tools
