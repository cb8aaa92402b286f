/*
 * Lays out a grid of landscape panels over one shared legend and draws it with cairo. lay_out
 * measures text on a cairo context and fixes positions and sizes in design pixels in a layout,
 * which the drawing functions then read. A zoom turns design pixels into output pixels, and page
 * widths make the cells fit what the text leaves. write_figure and figure_image first measure, to
 * learn the picture's size, then draw with the same zoom, so both passes must reach the same
 * layout. wind_at, write_panel_transect and take_declaration prepare or accompany such figures.
 */
#include "picture/figure.h"

#include <algorithm>
#include <cmath>

#include "model/scenario_rules.h"
#include "options/declared_units.h"
#include "options/option_rules.h"
#include "picture/colour_maps.h"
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
// The full length of the bar of heights. lay_out_at shortens it on a narrow page, and
// draw_height_scale then asks for fewer ticks.
constexpr double HEIGHT_BAR = 300;
constexpr double BARE_SWATCH = 40; // the swatch and the gap to the bar
constexpr double SCALE_ITEM = 170;  // the scale bar and its caption
constexpr double NOTE_LINE = 14;


// Everything the drawing needs to know about sizes and places. Lengths are in design pixels, while
// scale and step describe the raster that is rendered and zoom is what carries design pixels to
// the output. The fields depend on one another, so lay_out_at fills them in a fixed order.
struct layout {
    int columns = 1;
    int rows = 1;
    int scale = 1;       // pixels a rendered cell
    int step = 1;        // cells a rendered cell stands for, on grids too large to show whole
    bool paged = false;  // the cells drawn to a page's size
    double cell_px = 1;  // design pixels a cell: scale / step, or what a page leaves the cells
    double zoom = 1;     // output pixels a design pixel
    double height_bar = HEIGHT_BAR;
    bool files = false;  // axes in the files' coordinates
    map_extent extent;
    bool scale_bar = false;
    double raster_w = 0, raster_h = 0;
    double gutter = 0; // left of each frame: tick figures and the y caption
    double block_w = 0, block_h = 0;
    double title_h = 0;
    double legend_top = 0, legend_h = 0;
    double width = 0, height = 0;
    // One span for all the panels, so that a colour means the same height in each of them and a
    // single legend serves them.
    height_span span;
    bool vegetation = false;
    bool metres = false;
    double cell_m = 0;  // metres a cell side
    axis_ticks x_ticks, y_ticks;
};

// Ticks from low to high of the files' coordinates, as many as their figures leave room for.
axis_ticks coordinate_ticks(cairo_t* cr, double low, double high, double pixels, bool cells) {
    // A short range in cells gets a tick a cell, counted from low: 3 to 7 gives 3, 4, 5, 6 and 7.
    if (cells && high - low <= 10) {
        axis_ticks ticks;
        for (double v = low; v <= high; ++v) ticks.values.push_back(v);
        return ticks;
    }
    use_font(cr, TICK_FONT);
    // The end with the larger magnitude stands for the widest figure. Ticks are at least 70 pixels
    // apart, or the figure's width and 24 more: over 300 pixels, figures 30 wide give 300 / 70 = 4
    // ticks, figures 60 wide 300 / 84 = 3. The font has to be set first, since the width is
    // measured in it.
    const double figure_w = text_width(cr, tick_text(std::max(std::fabs(low), std::fabs(high)), 0));
    const int count = std::max(2, static_cast<int>(pixels / std::max(70.0, figure_w + 24)));
    return nice_ticks(low, high, count);
}

// Ticks from 0 at the frame's left or top edge, in metres when the cell's side is known and in
// cells otherwise. About one tick goes to 70 pixels, with at least 3 asked for: 420 pixels ask for
// 6.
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

// lay_out_at measures this text to set the figure's width and draw_legend draws it, so both must
// take it from here. The relief is named only when it is exaggerated. The temporary string behind
// c_str() lives until the outer format_message has returned.
std::string light_note(const figure_options& o) {
    return format_message(o.files_coordinates ? "North up; light from %.0f\u00b0, %.0f\u00b0 high%s."
                                              : "North up (row 0 at the top); light from %.0f\u00b0, %.0f\u00b0 high%s.", o.cells.light_azimuth,
                          o.cells.light_altitude,
                          o.cells.exaggeration != 1.0 ? format_message(", relief \u00d7%g", o.cells.exaggeration).c_str() : "");
}

// The legend's items, left to right, wrapped to the figure's width.
struct legend_item {
    // The order of drawing is that of the list legend_items builds, not of these names;
    // draw_legend has a case for each.
    enum kind_t { heights, plants, shadow, scale, dunes } kind;
    double width;
};

// Reads height_bar, span, vegetation and scale_bar, which must be set in the layout before the
// call. The layout and the drawing both build the list here, so the space reserved matches what is
// drawn. It leaves the caption font selected, and a caller that measures other text afterwards
// must select its own.
std::vector<legend_item> legend_items(cairo_t* cr, const layout& l, const figure_options& o) {
    std::vector<legend_item> items;
    use_font(cr, CAPTION_FONT);
    // Bare ground is a swatch at the left end of the scale of heights.
    items.push_back({legend_item::heights, l.height_bar + (l.span.any_bare() ? BARE_SWATCH : 0)});
    if (l.vegetation) items.push_back({legend_item::plants, 140});
    if (o.cells.mark_shadow) {
        items.push_back({legend_item::shadow, 16 + text_width(cr, "wind shadow of the " + wind_text(o.cells.shadow_wind))});
    }
    if (l.scale_bar) items.push_back({legend_item::scale, SCALE_ITEM});
    if (o.dunes != figure_options::dune_marks::none) items.push_back({legend_item::dunes, class_key_width(cr)});
    return items;
}

// The height of one row: caption 11, gap 6, bar 12, tick 4, figures 13 and 10 to the next row, 56
// in all.
constexpr double LEGEND_ROW = CAPTION_FONT + 6 + LEGEND_BAR + TICK + 13 + 10;
constexpr double LEGEND_GAP = 30;

// Counts rows by the same rule draw_legend wraps by; if the two differed, the height reserved
// would be wrong. An item that is first in its row stays there however wide it is, so no row is
// empty. In a width of 600, items of 340, 140 and 200 start at 0, 370 and 540; the third would end
// at 740 and opens a second row.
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

// The ticks of both axes and the gutter their figures need.
void lay_out_ticks(cairo_t* cr, layout& l, const landscape& first) {
    // Coordinates in the files' own system start at the extent's west and south edges, while plain
    // frames count from 0. The extent, the raster's size and the cell's side must be known by now.
    if (l.files) {
        l.x_ticks = coordinate_ticks(cr, l.extent.west, l.extent.east, l.raster_w, !l.metres);
        l.y_ticks = coordinate_ticks(cr, l.extent.south, l.extent.north, l.raster_h, !l.metres);
    } else {
        l.x_ticks = frame_ticks(first.size_x, l.cell_m, l.raster_w);
        l.y_ticks = frame_ticks(first.size_y, l.cell_m, l.raster_h);
    }
    use_font(cr, TICK_FONT);
    // Only the y figures stand left of the frame, so they alone decide the gutter.
    double widest = 0;
    for (double v : l.y_ticks.values) widest = std::max(widest, text_width(cr, tick_text(v, l.y_ticks.decimals)));
    l.gutter = std::ceil(16 + widest + 3 + TICK); // whole pixels, so that the cells stay crisp
}

// The layout with cells of `cell_px` design pixels; `page_w` the page's width (0: the figure's own).
layout lay_out_at(cairo_t* cr, const std::vector<figure_panel>& panels, const figure_options& o, double cell_px,
                  double page_w, int scale, int step) {
    // The first panel stands for all: lay_out has checked that there is one and that the others
    // have its size.
    const landscape& first = *panels.front().land;
    layout l;
    const int n = static_cast<int>(panels.size());
    // A requested number of columns is cut to the number of panels. Otherwise up to 3 panels share
    // a row and more form a near-square: 5 panels give ceil(2.24) = 3 columns, and the rows round
    // up to (5 + 3 - 1) / 3 = 2.
    l.columns = o.columns > 0 ? std::min(o.columns, n)
                              : (n <= 3 ? n : static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
    l.rows = (n + l.columns - 1) / l.columns;
    l.cell_px = cell_px;
    l.scale = scale;
    l.step = step;
    l.paged = page_w > 0;
    // Unpaged, every step-th cell is shown, `scale` pixels each; the axes keep the grid's true extent.
    l.raster_w = l.paged ? first.size_x * cell_px : (first.size_x + step - 1) / step * scale;
    // Rounded up, so the cells left over at the edge still get a rendered cell: 1001 cells at step
    // 2 give 501.
    l.raster_h = l.paged ? first.size_y * cell_px : (first.size_y + step - 1) / step * scale;
    std::vector<const landscape*> lands;
    for (const figure_panel& p : panels) lands.push_back(p.land);
    l.span = o.span ? *o.span : height_span_of(lands);
    l.vegetation = o.vegetation_legend ? *o.vegetation_legend : any_plants(lands);
    l.cell_m = o.cell_size > 0 ? o.cell_size : cell_side_metres(first, o.slab_thickness);
    l.metres = l.cell_m > 0;
    l.files = o.files_coordinates;
    l.extent = extent_of(first.size_x, first.size_y, l.cell_m, o.georef ? &*o.georef : nullptr);
    // Asking for a scale bar is not enough without metres, because draw_legend divides by cell_m
    // to size it.
    l.scale_bar = o.scale_bar.value_or(l.files) && l.metres;
    // After the raster's size, cell_m, metres and extent, which it reads, and before block_w,
    // which needs the gutter it sets.
    lay_out_ticks(cr, l, first);
    // The header holds the label, the wind and the north arrow: never narrower than they need.
    const double frame_w = std::max(l.raster_w, 150.0);
    l.block_w = l.gutter + frame_w + RIGHT_PAD;
    l.block_h = HEADER + l.raster_h + BOTTOM;
    l.title_h = o.title.empty() ? 0 : 28;
    const double grid_w = l.columns * l.block_w;
    // Before legend_items is called, which takes the bar's length into its widths. Room for the
    // bare swatch is kept whether or not there is one: a page of 240 leaves 240 - 28 - 40 - 4 =
    // 168.
    if (page_w > 0) l.height_bar = std::min(HEIGHT_BAR, page_w - 2 * MARGIN - BARE_SWATCH - 4);
    // The least width the legend can do with is its widest single line or item, not their sum,
    // since the items wrap.
    double legend_w = 0;
    if (o.legend) {
        use_font(cr, TICK_FONT);
        legend_w = text_width(cr, light_note(o));
        if (l.files) legend_w = std::max(legend_w, text_width(cr, axes_note(l.extent, o.georef.has_value())));
        for (const legend_item& item : legend_items(cr, l, o)) legend_w = std::max(legend_w, item.width);
    }
    l.width = page_w > 0 ? page_w : std::ceil(std::max(2 * MARGIN + grid_w, 2 * MARGIN + legend_w + 2));
    // Text is not shrunk to fit a page; a page narrower than the widest piece of the legend is
    // refused. The message turns design pixels into millimetres through inches of 25.4 mm and adds
    // one to be on the wide side.
    if (page_w > 0 && legend_w + 2 * MARGIN > page_w) {
        throw tool_error(format_message("a figure %g mm wide cannot hold its legend at a legible size; give a width of "
                                        "at least %g mm",
                                        o.page.width_mm, std::ceil((legend_w + 2 * MARGIN) / DESIGN_DPI * 25.4 + 1)));
    }
    l.legend_top = MARGIN + l.title_h + l.rows * l.block_h;
    if (o.legend) {
        // The number of rows depends on the figure's width, so this comes after l.width is set.
        const auto items = legend_items(cr, l, o);
        // + the note on the light, and on the axes in the files' coordinates
        l.legend_h = legend_rows(items, l.width - 2 * MARGIN) * LEGEND_ROW + NOTE_LINE * (l.files ? 2 : 1);
    }
    l.height = std::ceil(l.legend_top + l.legend_h + MARGIN);
    return l;
}

// Checks the panels, picks the raster's scale and step, and calls lay_out_at once for a figure of
// its own width or three times for a page. The context only measures text here; nothing is drawn
// on it.
layout lay_out(cairo_t* cr, const std::vector<figure_panel>& panels, const figure_options& o, double zoom) {
    if (panels.empty()) throw tool_error("nothing to draw");
    const landscape& first = *panels.front().land;
    for (const figure_panel& p : panels) {
        if (p.land->size_x != first.size_x || p.land->size_y != first.size_y) {
            throw tool_error(format_message("the panels differ in size (%d x %d and %d x %d cells); draw them in "
                                            "separate pictures",
                                            first.size_x, first.size_y, p.land->size_x, p.land->size_y));
        }
    }
    const int scale = o.cells.scale > 0 ? o.cells.scale : auto_scale(first.size_x, first.size_y);
    // A scale the caller gives shows every cell, however large the grid; steps are only chosen
    // along with an automatic scale.
    const int step = o.cells.scale > 0 ? 1 : auto_step(first.size_x, first.size_y);
    if (!o.page.given()) return lay_out_at(cr, panels, o, static_cast<double>(scale) / step, 0, scale, step);
    // The cells take what the text and frames leave of the page's width; the
    // gutter follows the ticks, which follow the cells' size: twice settles it.
    const double page_w = design_width(o.page);
    // A first guess at the cells' size, made to learn the gutter; its cells need not fit the page.
    layout l = lay_out_at(cr, panels, o, static_cast<double>(scale) / step, page_w, scale, step);
    for (int pass = 0; pass < 2; ++pass) {
        // The part of the page's width that cells cannot have: with two columns and a gutter of 40
        // it is 28 + 2 * (40 + 16) = 140. The scale and step of 1 passed below are placeholders,
        // set properly after the loop.
        const double fixed = 2 * MARGIN + l.columns * (l.gutter + RIGHT_PAD);
        l = lay_out_at(cr, panels, o, cells_scale_for(o.page, fixed, l.columns * first.size_x), page_w, 1, 1);
    }
    // Rendered at the output's resolution: whole pixels a cell, or every step-th cell when a pixel holds several.
    l.zoom = zoom;
    // A cell of 0.8 design pixels at zoom 4 covers 3.2 output pixels and is rendered 4 wide; one
    // of 0.1 covers 0.4, so every third cell is rendered, as 1 / 0.4 = 2.5 rounds up. paint_cells
    // then fits the raster to its exact size. The 1e-9 keeps a rounding error just above a whole
    // number from adding a pixel or a step.
    const double out_px = l.cell_px * zoom;
    l.scale = out_px >= 1 ? static_cast<int>(std::ceil(out_px - 1e-9)) : 1;
    l.step = out_px >= 1 ? 1 : static_cast<int>(std::ceil(1 / out_px - 1e-9));
    return l;
}

// An arrow centred on (cx, cy), drawn in the current colour. (ux, uy) must have length 1, with y
// pointing down, so north is (0, -1). The shaft stops short of the tip, where its thickness would
// show beside the point. The head is at most 6 long and shrinks with short arrows: 4.95 for a
// length of 11.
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

// The cells, crisp at any scale.
void paint_cells(cairo_t* cr, const layout& l, const figure_panel& p, const figure_options& o, double fx, double fy) {
    const rgb_image raster = render_cells(*p.land, o.cells, l.span, l.scale, l.step);
    cairo_surface_t* cells = image_surface(raster);
    cairo_save(cr);
    if (!l.paged) {
        cairo_set_source_surface(cr, cells, fx, fy);
        // Set on the pattern the line above has just made, as a new source brings its own filter.
        // Cairo's default would blend neighbouring cells at their edges.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, fx, fy, l.raster_w, l.raster_h);
    } else {
        // Cells to which a page leaves no whole number of design pixels: rendered
        // at the output's resolution and drawn to their size.
        cairo_translate(cr, fx, fy);
        // From here a unit is one pixel of the raster, so the rectangle below is given in the
        // raster's size and comes out raster_w by raster_h.
        cairo_scale(cr, l.raster_w / raster.width, l.raster_h / raster.height);
        cairo_set_source_surface(cr, cells, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, 0, 0, raster.width, raster.height);
    }
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(cells);
}

// The header, right to left: north, the wind, then the label in what is left.
void draw_header(cairo_t* cr, const layout& l, const figure_panel& p, double fx, double top) {
    // The same least width as in lay_out_at, so the header can reach beyond the frame of a narrow
    // grid.
    const double frame_right = fx + std::max(l.raster_w, 150.0);
    set_colour(cr, INK);
    // The right edge of the space still free; each thing drawn moves it left.
    double right = frame_right;
    use_font(cr, 9, true);
    draw_text(cr, right - 5, top + 9, "N", align::centre);
    arrow(cr, right - 5, top + 17, 0, -1, 11);
    right -= 18;
    use_font(cr, CAPTION_FONT);
    if (p.wind) {
        const wind_period w = *p.wind;
        // A calm has no direction and gets its text alone, which also keeps the division by the
        // length from meeting zero. Dividing makes the arrow as long for a strong wind as for a
        // weak one: 3,4 becomes 0.6, 0.8.
        if (w.dx != 0 || w.dy != 0) {
            const double length = std::hypot(static_cast<double>(w.dx), static_cast<double>(w.dy));
            arrow(cr, right - 10, top + 13, w.dx / length, w.dy / length, 18);
            right -= 24;
        }
        const std::string text = wind_text(w);
        draw_text(cr, right, top + 17, text, align::right);
        right -= text_width(cr, text) + 10;
    }
    // Selected before the label is fitted, since the fit depends on the font. The label is offered
    // at least 20 pixels even when the wind's text has used up the line.
    use_font(cr, LABEL_FONT, true);
    draw_text(cr, fx, top + 17, fitted_text(cr, p.label, std::max(20.0, right - fx)));
}

// Each dune outlined in the colour of its class, its crests and its label, clipped to the cells.
void draw_dunes(cairo_t* cr, const layout& l, const figure_panel& p, const figure_options& o, double fx, double fy) {
    // Crests and dunes are found relative to a wind, so a calm or an unknown one is replaced by
    // 1,0 here. The header still shows the panel's own wind.
    const wind_period w = p.wind && (p.wind->dx != 0 || p.wind->dy != 0) ? *p.wind : wind_period{1, 0, 0};
    const dune_grid grid = grid_of(*p.land);
    // The crests come first because find_dunes takes them as input. Both are worked out afresh for
    // each panel drawn.
    const crest_map crests = find_crests(grid, w);
    const dune_map dunes = find_dunes(grid, w, crests);
    const bool ids = o.dunes == figure_options::dune_marks::ids;
    // Saved so that the restore at the end lifts the clip, and on a page the scaling, before the
    // frame is drawn outside the cells.
    cairo_save(cr);
    cairo_rectangle(cr, fx, fy, l.raster_w, l.raster_h);
    cairo_clip(cr);
    if (!l.paged) {
        // A downsampled panel shows `step` cells in `scale` pixels.
        draw_dune_marks(cr, *p.land, dunes, crests, fx, fy, static_cast<double>(l.scale) / l.step, ids);
    } else {
        // On a page the cells take a fraction of design pixels: the marks drawn a pixel a cell, to size.
        cairo_translate(cr, fx, fy);
        cairo_scale(cr, l.cell_px, l.cell_px);
        draw_dune_marks(cr, *p.land, dunes, crests, 0, 0, 1, ids);
    }
    cairo_restore(cr);
}

// The frame, its ticks and the axes' captions, outside the cells so that none is covered.
void draw_frame(cairo_t* cr, const layout& l, double left, double fx, double fy) {
    set_colour(cr, INK);
    cairo_set_line_width(cr, 1);
    // A line of width 1 centred half a pixel out fills the pixels just outside the raster, when fx
    // and fy are whole, and hides no cell.
    cairo_rectangle(cr, fx - 0.5, fy - 0.5, l.raster_w + 1, l.raster_h + 1);
    cairo_stroke(cr);
    // Turns a tick's value into a distance: cells of 4 pixels and 2 m give 2 pixels a metre, so 50
    // m lies 100 pixels along.
    const double per_unit = l.metres ? l.cell_px / l.cell_m : l.cell_px; // pixels a tick unit
    // In the files' coordinates x counts from the west edge and y from the north edge down to the south.
    const double x_from = l.files ? l.extent.west : 0.0;
    // Northings grow upwards and pixels downwards, hence the subtraction: with the north edge at
    // 100 and 2 pixels a unit, 80 lies 40 pixels below the top. Without the files' coordinates y
    // grows downwards from row 0.
    const auto y_pixel = [&](double v) { return l.files ? fy + (l.extent.north - v) * per_unit : fy + v * per_unit; };
    use_font(cr, TICK_FONT);
    for (double v : l.x_ticks.values) {
        // Rounded to a pixel and moved to its middle, so that a one-pixel tick is not smeared over
        // two columns.
        const double x = std::round(fx + (v - x_from) * per_unit) + 0.5;
        cairo_move_to(cr, x, fy + l.raster_h + 0.5);
        cairo_line_to(cr, x, fy + l.raster_h + 0.5 + TICK);
        cairo_stroke(cr);
        draw_text(cr, x, fy + l.raster_h + TICK + 11, tick_text(v, l.x_ticks.decimals), align::centre);
    }
    for (double v : l.y_ticks.values) {
        const double y = std::round(y_pixel(v)) + 0.5;
        cairo_move_to(cr, fx - 0.5, y);
        cairo_line_to(cr, fx - 0.5 - TICK, y);
        cairo_stroke(cr);
        draw_text(cr, fx - TICK - 3, y + 3.5, tick_text(v, l.y_ticks.decimals), align::right);
    }
    const char* unit = l.metres ? "m" : "cells";
    set_colour(cr, GREY_INK);
    use_font(cr, CAPTION_FONT);
    draw_text(cr, fx + l.raster_w / 2, fy + l.raster_h + BOTTOM - 3, format_message("x (%s)", unit), align::centre);
    // The turn is about the point translated to, so the text at 0, 0 is centred beside the frame
    // and reads upwards. The restore puts the axes back for the next panel.
    cairo_save(cr);
    cairo_translate(cr, left + 11, fy + l.raster_h / 2);
    cairo_rotate(cr, -M_PI / 2);
    draw_text(cr, 0, 0, format_message("y (%s)", unit), align::centre);
    cairo_restore(cr);
}

// Places the frame inside the block at (left, top), right of the gutter and below the header. The
// cells must be painted before the dunes and the transect, which lie over them. measure_figure
// repeats these offsets to report where the cells are.
void draw_panel(cairo_t* cr, const layout& l, const figure_panel& p, const figure_options& o, double left, double top) {
    const double fx = left + l.gutter;
    const double fy = top + HEADER;
    draw_header(cr, l, p, fx, top);
    paint_cells(cr, l, p, o, fx, fy);
    if (o.dunes != figure_options::dune_marks::none) draw_dunes(cr, l, p, o, fx, fy);
    if (o.transect) draw_transect_on_map(cr, fx, fy, l.cell_px, l.extent, *o.transect, TICK_FONT);
    draw_frame(cr, l, left, fx, fy);
}

// `at` is called with 0 at the left end and 1 at the right: of 300 columns the last has 299 / 299.
// A single column takes the middle, 0.5, instead of dividing by zero. Each strip is 1.2 wide so
// that the next overlaps it and no seam shows when a zoom puts edges between output pixels.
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

// Leaves the ink colour and the tick font selected; text drawn after it needs its own font set
// again.
void bar_tick(cairo_t* cr, double x, double y, const std::string& text) {
    set_colour(cr, INK);
    cairo_move_to(cr, std::round(x) + 0.5, y + LEGEND_BAR);
    cairo_line_to(cr, std::round(x) + 0.5, y + LEGEND_BAR + TICK);
    cairo_stroke(cr);
    use_font(cr, TICK_FONT);
    draw_text(cr, x, y + LEGEND_BAR + TICK + 11, text, align::centre);
}

// The scale of heights, after a swatch of bare ground when there is any; returns where the bar starts.
double draw_height_scale(cairo_t* cr, const layout& l, const figure_options& o, double x, double y, double bar_y) {
    const int low = l.span.sand_low();
    // Kept from falling below low, so the range is never negative.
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
        // Moves this function's own x past the swatch; returning it tells draw_legend where the
        // bar began.
        x += BARE_SWATCH;
    }
    draw_text(cr, x, y + CAPTION_FONT, l.metres ? "height of the sand (m)" : "height of the sand (slabs)");
    const double w = l.height_bar;
    legend_bar(cr, x, bar_y, w, [&](double t) {
        return height_colour(o.cells.colours, static_cast<int>(std::lround(low + t * (high - low))), l.span);
    });
    // The span and the colours count in slabs while the ticks may be in metres; unit takes one to
    // the other.
    const double unit = l.metres ? o.slab_thickness : 1.0;
    // With a single height there is no range to divide by, so one tick stands in the middle of the
    // bar.
    if (high == low) {
        bar_tick(cr, x + w / 2, bar_y, tick_text(low * unit, l.metres ? nice_ticks(low * unit, low * unit, 1).decimals : 0));
    } else {
        const axis_ticks ticks = nice_ticks(low * unit, high * unit, w < HEIGHT_BAR ? 4 : 6);
        // The tick goes back to slabs and then to a share of the bar, whose last column is at w -
        // 1. From 0 to 20 slabs of 0.1 m, the tick for 1 m is slab 10, at 10 / 20 * 299 = 149.5.
        for (double v : ticks.values) bar_tick(cr, x + (v / unit - low) / (high - low) * (w - 1), bar_y, tick_text(v, ticks.decimals));
    }
    return x;
}

void draw_legend(cairo_t* cr, const layout& l, const figure_options& o) {
    const auto items = legend_items(cr, l, o);
    const double available = l.width - 2 * MARGIN;
    double x = MARGIN;
    double y = l.legend_top + 4;
    // One sand colour from the middle of the scale serves as the ground on which the vegetation
    // and shadow samples are shown.
    const colour middle_sand = height_colour(o.cells.colours, (l.span.sand_low() + std::max(l.span.high, 1)) / 2, l.span);
    for (const legend_item& item : items) {
        // The test of legend_rows moved right by the margin; change them together.
        if (x > MARGIN && x - MARGIN + item.width > available) {
            x = MARGIN;
            y += LEGEND_ROW;
        }
        const double bar_y = y + CAPTION_FONT + 6;
        // Set again for each item, since the one before may have left another font or colour.
        use_font(cr, CAPTION_FONT);
        set_colour(cr, INK);
        switch (item.kind) {
        case legend_item::heights: x = draw_height_scale(cr, l, o, x, y, bar_y); break;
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
        case legend_item::scale:
            draw_text(cr, x, y + CAPTION_FONT, "scale");
            // This item is listed only when l.scale_bar holds, and that requires a cell side above
            // zero. The bar is offered 150 of the item's 170 pixels, leaving the rest for its
            // caption.
            draw_scale_bar(cr, x, bar_y, l.cell_px / l.cell_m, item.width - 20, TICK_FONT);
            break;
        case legend_item::dunes: {
            draw_text(cr, x, y + CAPTION_FONT, o.dunes == figure_options::dune_marks::ids ? "dunes (labelled by id)" : "dunes");
            draw_class_key(cr, x, bar_y);
            break;
        }
        }
        // The item's width counts the swatch, and draw_height_scale has already moved x past it,
        // so it is taken off once. From 14, a bar of 300 starts at 54, and 54 + 340 + 30 - 40 =
        // 384, the same as 14 + 340 + 30.
        x += item.width + LEGEND_GAP - (item.kind == legend_item::heights && l.span.any_bare() ? BARE_SWATCH : 0);
    }
    set_colour(cr, GREY_INK);
    use_font(cr, TICK_FONT);
    // The notes are placed up from the legend's bottom, in the lines lay_out_at added for them:
    // the light's note is last, or one line higher when the axes' note takes the last.
    const double last_line = l.legend_top + l.legend_h - 2;
    if (l.files) draw_text(cr, MARGIN, last_line, axes_note(l.extent, o.georef.has_value()));
    draw_text(cr, MARGIN, l.files ? last_line - NOTE_LINE : last_line, light_note(o));
}

} // namespace

// The periods repeat in a cycle, so the iteration is reduced to its place within one. With periods
// of 10, 0 and 5, iteration 12 is place 11: past the first 10 it leaves 1, which falls in the
// third. Iteration 16 is place 0 again, the first. The record must hold at least one period; when
// none lasts, the first is returned.
wind_period wind_at(const model_record& record, long long iteration) {
    long long cycle = 0;
    for (const wind_period& p : record.periods) cycle += std::max(0, p.iterations);
    if (cycle == 0) return record.periods[0];
    // Iterations count from 1 and places from 0; anything below 1 is treated as 1.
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

namespace {

// Without a page, design pixels are output pixels and the format makes no difference.
double zoom_for(const figure_options& options, picture_format format) {
    return options.page.given() ? page_zoom(options.page, format) : 1.0;
}

// At zoom 1 the fraction is cut off; otherwise the size is rounded up, so the picture is not
// smaller than its contents: 100.2 at zoom 2 is 200.4 and gives 201.
int zoomed(double design, double zoom) { return static_cast<int>(zoom == 1.0 ? design : std::ceil(design * zoom - 1e-9)); }

void draw_zoomed(cairo_t* cr, const std::vector<figure_panel>& panels, const figure_options& options, double zoom) {
    // Laid out before the context is scaled, so text is measured in design pixels as in
    // measure_figure. The zoom given here must be the one the surface was sized with.
    const layout l = lay_out(cr, panels, options, zoom);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    if (zoom != 1.0) cairo_scale(cr, zoom, zoom);
    if (!options.title.empty()) {
        set_colour(cr, INK);
        use_font(cr, 16, true);
        draw_text(cr, MARGIN, MARGIN + 16, fitted_text(cr, options.title, l.width - 2 * MARGIN));
    }
    for (std::size_t i = 0; i < panels.size(); ++i) {
        // Panels fill the grid row by row: with 3 columns, index 4 goes to column 1 of row 1.
        const int column = static_cast<int>(i) % l.columns;
        const int row = static_cast<int>(i) / l.columns;
        draw_panel(cr, l, panels[i], options, MARGIN + column * l.block_w, MARGIN + l.title_h + row * l.block_h);
    }
    if (options.legend) draw_legend(cr, l, options);
}

} // namespace

std::string write_panel_transect(const landscape& land, const figure_options& options, const std::string& figure_file,
                                 const std::string& file) {
    // The cell side and the extent are derived as in lay_out_at, so the profile is sampled along
    // the line drawn on the map. options.transect must be set, as it is dereferenced below.
    const double cell_m = options.cell_size > 0 ? options.cell_size : cell_side_metres(land, options.slab_thickness);
    const map_extent extent = extent_of(land.size_x, land.size_y, cell_m, options.georef ? &*options.georef : nullptr);
    std::string target = file;
    if (target.empty()) {
        const auto dot = figure_file.rfind('.');
        const auto slash = figure_file.rfind('/');
        // A dot counts only within the last part of the path: "out/fig.pdf" gives
        // "out/fig_transect.pdf", while "run.1/fig" has no extension and gives
        // "run.1/fig_transect.png".
        const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        target = has_extension ? figure_file.substr(0, dot) + "_transect" + figure_file.substr(dot)
                               : figure_file + "_transect.png";
    }
    transect_options o;
    // A thickness counts only when the extent is in metres; otherwise 0 is passed.
    o.slab_thickness = extent.metres ? options.slab_thickness : 0;
    o.unit = extent.unit();
    o.page = options.page;
    write_transect_figure(target, sample_transect(land, extent, *options.transect), *options.transect, o);
    return target;
}

// Carries what a run's settings declare into the options and changes nothing when they declare
// neither units nor a georeference. A georeference alone switches the axes to the files'
// coordinates but leaves the cell size and slab thickness as they were.
void take_declaration(figure_options& options, const run_settings& declared, const std::string& settings_file) {
    if (!declared.units && !declared.georef) return;
    // Reads the slab thickness already in the options, so it must run before that field is
    // overwritten below.
    const working_units units = units_for_tool(declared.units, settings_file, 0, options.slab_thickness);
    options.files_coordinates = true;
    options.georef = declared.georef;
    if (units.declared) {
        options.slab_thickness = units.slab_thickness_m;
        options.cell_size = units.cell_size_m;
    }
}

// Runs the same layout as the drawing on a context used only as a ruler, then reports the parts in
// output pixels. The panel positions repeat the sums in draw_zoomed and draw_panel, and a change
// to one must be made in the other.
figure_size measure_figure(const std::vector<figure_panel>& panels, const figure_options& options,
                           picture_format format) {
    text_ruler ruler;
    const double zoom = zoom_for(options, format);
    const layout l = lay_out(ruler.cr, panels, options, zoom);
    figure_size size;
    size.width = zoomed(l.width, zoom);
    size.height = zoomed(l.height, zoom);
    size.scale = l.scale;
    size.zoom = zoom;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const double left = MARGIN + static_cast<double>(static_cast<int>(i) % l.columns) * l.block_w;
        const double top = MARGIN + l.title_h + static_cast<double>(static_cast<int>(i) / l.columns) * l.block_h;
        const double fx = static_cast<int>(left + l.gutter);
        size.cells.push_back({zoomed(fx, zoom), zoomed(top + HEADER, zoom), zoomed(l.raster_w, zoom), zoomed(l.raster_h, zoom)});
        size.labels.push_back({zoomed(fx, zoom), zoomed(top, zoom), zoomed(std::max(l.raster_w, 150.0), zoom),
                               zoomed(HEADER - 2, zoom)});
    }
    if (options.legend) {
        size.legend = {0, zoomed(l.legend_top, zoom), size.width, zoomed(l.legend_h, zoom)};
    }
    return size;
}

// Draws at zoom 1 even when the options give a page, so the caller's context receives design
// pixels and any scaling is the caller's.
void draw_figure(cairo_t* cr, const std::vector<figure_panel>& panels, const figure_options& options) {
    draw_zoomed(cr, panels, options, 1.0);
}

figure_size write_figure(const std::string& file, const std::vector<figure_panel>& panels,
                         const figure_options& options) {
    // refused before any drawing
    const picture_format format = format_of(file, {picture_format::png, picture_format::svg, picture_format::pdf});
    // The surface needs its size before it can be drawn on, so the layout is made once here and
    // again inside the callback. Passing on size.zoom makes the two agree.
    const figure_size size = measure_figure(panels, options, format);
    write_drawing(file, size.width, size.height, [&](cairo_t* cr) { draw_zoomed(cr, panels, options, size.zoom); });
    return size;
}

rgb_image figure_image(const std::vector<figure_panel>& panels, const figure_options& options) {
    const figure_size size = measure_figure(panels, options);
    return draw_image(size.width, size.height, [&](cairo_t* cr) { draw_zoomed(cr, panels, options, size.zoom); });
}

} // namespace tools
