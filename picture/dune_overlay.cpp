/*
 * Draws the dunes found in a landscape over its raster, and maps of erosion and deposition side by
 * side. dune_overlay renders the cells, lays out a key to learn how tall the picture must be, and
 * only then paints raster, marks and key. draw_dune_marks does the marking on any context, with
 * class_key_width and draw_class_key for a key on one line. Class colours all come from
 * class_colour, and the grid is treated as joined at opposite edges.
 */
#include "picture/dune_overlay.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "picture/canvas.h"

namespace tools {

colour class_colour(dune_class kind) {
    switch (kind) {
    case dune_class::barchan: return {210, 30, 150};
    case dune_class::transverse_ridge: return {30, 90, 220};
    case dune_class::parabolic: return {0, 130, 40};
    case dune_class::nebkha: return {110, 50, 0};
    case dune_class::dome: return {0, 170, 190};
    case dune_class::unclassified: break;
    }
    return {90, 90, 90};
}

colour class_colour(const std::string& name) {
    for (int k = 0; k < DUNE_CLASS_COUNT; ++k) {
        if (name == class_name(static_cast<dune_class>(k))) return class_colour(static_cast<dune_class>(k));
    }
    if (name == NO_DUNES) return {200, 200, 200};
    constexpr colour others[] = {{213, 94, 0}, {150, 150, 30}, {120, 80, 160}, {230, 159, 0}};
    // Other names get a colour from their bytes, so a name keeps its colour from picture to
    // picture, though two names may share one. "a" is 97, and 97 % 4 = 1 picks the second.
    std::size_t hash = 0;
    for (char c : name) hash = hash * 31 + static_cast<unsigned char>(c);
    return others[hash % 4];
}

namespace {

const char* short_name(dune_class kind) {
    switch (kind) {
    case dune_class::barchan: return "B";
    case dune_class::transverse_ridge: return "T";
    case dune_class::parabolic: return "P";
    case dune_class::nebkha: return "N";
    case dune_class::dome: return "D";
    case dune_class::unclassified: break;
    }
    return "?";
}

void outlines(cairo_t* cr, const landscape& land, const dune_map& dunes, double left, double top, double scale) {
    const int nx = land.size_x, ny = land.size_y;
    cairo_set_line_width(cr, std::max(1.0, scale / 3.0));
    // Opposite edges are neighbours: adding ny and nx keeps -1 from giving a negative remainder,
    // so on 100 columns x = -1 reads column 99 and x = 100 column 0.
    const auto label = [&](int x, int y) { return dunes.label[static_cast<std::size_t>((y + ny) % ny) * nx + (x + nx) % nx]; };
    for (int y = 0; y < ny; ++y) {
        for (int x = 0; x < nx; ++x) {
            const int here = label(x, y);
            // Label 0 is no dune; label n belongs to dunes.dunes[n - 1].
            if (here == 0) continue;
            set_colour(cr, class_colour(dunes.dunes[static_cast<std::size_t>(here - 1)].kind));
            const double px = left + x * scale, py = top + y * scale;
            // An edge is drawn only where the neighbour's label differs. Two touching dunes both
            // draw their common edge, and the cell visited later covers it with its colour. The
            // comma keeps both calls under the one if.
            if (label(x + 1, y) != here) cairo_move_to(cr, px + scale, py), cairo_line_to(cr, px + scale, py + scale);
            if (label(x - 1, y) != here) cairo_move_to(cr, px, py), cairo_line_to(cr, px, py + scale);
            if (label(x, y + 1) != here) cairo_move_to(cr, px, py + scale), cairo_line_to(cr, px + scale, py + scale);
            if (label(x, y - 1) != here) cairo_move_to(cr, px, py), cairo_line_to(cr, px + scale, py);
            cairo_stroke(cr);
        }
    }
}

// Crest lines through cell centres; a segment that leaves the grid is drawn
// again from the opposite edge.
void crest_lines(cairo_t* cr, const landscape& land, const crest_map& crests, double left, double top, double scale) {
    const int nx = land.size_x, ny = land.size_y;
    set_colour(cr, {220, 20, 20});
    cairo_set_line_width(cr, std::max(1.0, scale / 2.0));
    for (const auto& line : crests.polylines) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            // Origin of the grid copy that holds the segment's first point; subtracting it brings
            // the point inside. With nx = 100, x = 103 has ox = 100 and is drawn at 3.
            const double ox = std::floor(line[i].first / nx) * nx, oy = std::floor(line[i].second / ny) * ny;
            // The other copies lie one grid width to the left, one height up, or both. On 100
            // columns a segment from 99 to 101 also runs from -1 to 1; what falls outside is cut
            // by the clip in draw_dune_marks.
            for (const auto& shift : {std::pair{0, 0}, std::pair{nx, 0}, std::pair{0, ny}, std::pair{nx, ny}}) {
                // Plain names: a lambda may not capture a structured binding in every compiler of the fuzz build.
                const int sx = shift.first, sy = shift.second;
                const auto px = [&](double x) { return left + (x - ox - sx + 0.5) * scale; };
                const auto py = [&](double y) { return top + (y - oy - sy + 0.5) * scale; };
                cairo_move_to(cr, px(line[i].first), py(line[i].second));
                cairo_line_to(cr, px(line[i + 1].first), py(line[i + 1].second));
            }
        }
    }
    cairo_stroke(cr);
}

} // namespace

std::string class_words(dune_class kind) {
    std::string words = class_name(kind);
    std::replace(words.begin(), words.end(), '_', ' ');
    return words;
}

namespace {

// The same red stands as a literal in crest_lines and dune_overlay; change all three together, or
// the keys no longer match the lines.
constexpr colour CREST_RED{220, 20, 20};

// k runs over the classes by value, and one past them is the crest entry, which is why the loops
// include DUNE_CLASS_COUNT.
std::string key_text(int k) {
    if (k == DUNE_CLASS_COUNT) return "crest";
    const auto kind = static_cast<dune_class>(k);
    return std::string(short_name(kind)) + " " + class_words(kind);
}

} // namespace

double class_key_width(cairo_t* cr) {
    use_font(cr, 10);
    double wide = 0;
    // Must stay in step with the advance in draw_class_key: 15 for the sign, the text, and a gap
    // of 6 that the last entry does not count. A text 40 wide takes 61, or 55 at the end.
    for (int k = 0; k <= DUNE_CLASS_COUNT; ++k) wide += 15 + text_width(cr, key_text(k)) + (k < DUNE_CLASS_COUNT ? 6 : 0);
    return wide;
}

void draw_class_key(cairo_t* cr, double left, double top) {
    use_font(cr, 10);
    double x = left;
    for (int k = 0; k <= DUNE_CLASS_COUNT; ++k) {
        const bool crest = k == DUNE_CLASS_COUNT;
        set_colour(cr, crest ? CREST_RED : class_colour(static_cast<dune_class>(k)));
        cairo_set_line_width(cr, 2);
        if (crest) {
            cairo_move_to(cr, x, top + 6), cairo_line_to(cr, x + 10, top + 6);
        } else {
            cairo_rectangle(cr, x + 1, top + 1, 9, 9);
        }
        cairo_stroke(cr);
        set_colour(cr, {30, 30, 30});
        draw_text(cr, x + 14, top + 10, key_text(k));
        x += 15 + text_width(cr, key_text(k)) + 6;
    }
}

void draw_dune_marks(cairo_t* cr, const landscape& land, const dune_map& dunes, const crest_map& crests, double left,
                     double top, double scale, bool ids) {
    // Saving and restoring confines the clip, font and colours to this call. The clip keeps wide
    // strokes, crest copies and labels off whatever surrounds the raster.
    cairo_save(cr);
    cairo_rectangle(cr, left, top, land.size_x * scale, land.size_y * scale);
    cairo_clip(cr);
    outlines(cr, land, dunes, left, top, scale);
    crest_lines(cr, land, crests, left, top, scale);
    // Follows the cells within limits: scale 4 gives 12, scale 2 is raised to 9 and scale 6 cut to
    // 14.
    use_font(cr, std::clamp(scale * 3.0, 9.0, 14.0), true);
    for (const dune& d : dunes.dunes) {
        const std::string text = ids ? std::to_string(d.id) : short_name(d.kind);
        const double x = left + (d.x + 0.5) * scale, y = top + (d.y + 0.5) * scale;
        // A white copy one pixel down and right goes first, so that the coloured text stands out
        // from the sand.
        set_colour(cr, {255, 255, 255});
        draw_text(cr, x + 1, y + 1, text, align::centre);
        set_colour(cr, class_colour(d.kind));
        draw_text(cr, x, y, text, align::centre);
    }
    cairo_restore(cr);
}

rgb_image dune_overlay(const landscape& land, const dune_map& dunes, const crest_map& crests,
                       const dune_overlay_options& options) {
    const int scale = options.scale > 0 ? options.scale : std::max(3, auto_scale(land.size_x, land.size_y));
    const rgb_image cells = render_cells(land, render_options{}, height_span_of({&land}), scale);
    // The key in as many rows of 16 pixels as the width needs.
    std::vector<std::string> names;
    for (int k = 0; k <= DUNE_CLASS_COUNT; ++k) {
        // DUNE_CLASS_COUNT is no class, so the crest entry borrows class 0, which its name then
        // ignores. With ids the map shows numbers, and the letters are left out of the key.
        const dune_class kind = static_cast<dune_class>(k == DUNE_CLASS_COUNT ? 0 : k);
        names.push_back(k == DUNE_CLASS_COUNT ? "crest" : options.ids ? class_name(kind) : std::string(short_name(kind)) + " " + class_name(kind));
    }
    std::vector<std::pair<double, int>> places;
    {
        // Measured on a scratch context, because the picture's height depends on the rows and
        // draw_image needs it before there is a context to draw on.
        text_ruler ruler;
        use_font(ruler.cr, 10);
        double x = 4;
        int row = 0;
        for (const std::string& name : names) {
            const double wide = 15 + text_width(ruler.cr, name);
            // x > 4 keeps an entry wider than the picture from leaving an empty row before it. At
            // width 200, entries of 90 and 80 reach x = 174, so one of 70 starts the next row.
            if (x > 4 && x + wide > cells.width) x = 4, ++row;
            places.push_back({x, row});
            x += wide;
        }
    }
    const int key_height = 6 + 16 * (places.back().second + 1);
    return draw_image(cells.width, cells.height + key_height, [&](cairo_t* cr) {
        set_colour(cr, {255, 255, 255});
        cairo_paint(cr);
        cairo_surface_t* raster = image_surface(cells);
        cairo_set_source_surface(cr, raster, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(raster);
        draw_dune_marks(cr, land, dunes, crests, 0, 0, scale, options.ids);
        use_font(cr, 10);
        for (int k = 0; k <= DUNE_CLASS_COUNT; ++k) {
            const bool crest = k == DUNE_CLASS_COUNT;
            const double x = places[static_cast<std::size_t>(k)].first;
            const double y = cells.height + 15 + 16 * places[static_cast<std::size_t>(k)].second;
            set_colour(cr, crest ? colour{220, 20, 20} : class_colour(static_cast<dune_class>(k)));
            cairo_rectangle(cr, x, y - 8, 8, 8);
            cairo_fill(cr);
            set_colour(cr, {0, 0, 0});
            draw_text(cr, x + 11, y, names[static_cast<std::size_t>(k)]);
        }
    });
}

rgb_image change_picture(const change_map& changes, int scale) {
    if (scale < 1) scale = std::max(2, auto_scale(changes.nx, changes.ny));
    const int w = changes.nx * scale, h = changes.ny * scale, head = 22, foot = 34;
    const auto most = [](const std::vector<long>& v) { return v.empty() ? 0L : *std::max_element(v.begin(), v.end()); };
    const long eroded = most(changes.erosion), deposited = most(changes.deposition);
    // The 2 extra pixels hold the outer frame lines: the panels start at 1 and at w + PANEL_GAP +
    // 1.
    return draw_image(2 * w + PANEL_GAP + 2, h + head + foot, [&](cairo_t* cr) {
        set_colour(cr, {255, 255, 255});
        cairo_paint(cr);
        // Each panel is scaled to its own largest value, so equal shades in the two may stand for
        // different amounts. Where top is 0, the share is 0 and the cells stay white.
        const auto panel = [&](const std::vector<long>& v, long top, colour full, double left, const std::string& title) {
            for (int y = 0; y < changes.ny; ++y) {
                for (int x = 0; x < changes.nx; ++x) {
                    const double t = top > 0 ? static_cast<double>(v[static_cast<std::size_t>(y) * changes.nx + x]) / top : 0.0;
                    set_colour(cr, mix({255, 255, 255}, full, t));
                    cairo_rectangle(cr, left + x * scale, head + y * scale, scale, scale);
                    cairo_fill(cr);
                }
            }
            set_colour(cr, {0, 0, 0});
            cairo_set_line_width(cr, 1);
            cairo_rectangle(cr, left - 0.5, head - 0.5, w + 1, h + 1); // a frame: white is no change, not margin
            cairo_stroke(cr);
            use_font(cr, 11, true);
            draw_text(cr, left + 2, 15, title);
            // The colour bar of the map's scale, 0 to its largest value.
            const double bar = std::min(160.0, static_cast<double>(w)), bar_y = head + h + 8;
            for (int i = 0; i < static_cast<int>(bar); ++i) {
                // Dividing by bar - 1 brings the last column to the full colour: 159 / 159 for a
                // bar of 160.
                set_colour(cr, mix({255, 255, 255}, full, i / (bar - 1)));
                cairo_rectangle(cr, left + i, bar_y, 1, 8);
                cairo_fill(cr);
            }
            set_colour(cr, {0, 0, 0});
            cairo_rectangle(cr, left - 0.5, bar_y - 0.5, bar + 1, 9);
            cairo_stroke(cr);
            use_font(cr, 9);
            draw_text(cr, left, bar_y + 19, "0");
            draw_text(cr, left + bar, bar_y + 19, format_message("%ld slabs", top), align::right);
        };
        panel(changes.erosion, eroded, {200, 20, 20}, 1, format_message("erosion, 0 to %ld slabs", eroded));
        panel(changes.deposition, deposited, {20, 60, 200}, w + PANEL_GAP + 1,
              format_message("deposition, 0 to %ld slabs", deposited));
    });
}

} // namespace tools
