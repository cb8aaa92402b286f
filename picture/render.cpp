#include "picture/render.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "rundir/run_directory.h"
#include "dynamics/run_context.h"
#include "dynamics/shadow.h"

namespace tools {

namespace {

struct rgb {
    double r, g, b;
};

constexpr rgb BARE{150, 140, 128};      // substrate without sand
constexpr rgb SAND_LOW{150, 105, 55};   // the lowest sand of the picture
constexpr rgb SAND_MID{225, 190, 125};
constexpr rgb SAND_HIGH{250, 240, 215}; // the highest
constexpr rgb PLANTS{35, 125, 40};
constexpr rgb SHADOW{55, 85, 205};
constexpr rgb PAPER{255, 255, 255};
constexpr rgb INK{30, 30, 30};

rgb mix(rgb a, rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

rgb sand_colour(double t) { return t < 0.5 ? mix(SAND_LOW, SAND_MID, t * 2.0) : mix(SAND_MID, SAND_HIGH, t * 2.0 - 1.0); }

unsigned char channel(double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0))); }

void put(rgb_image& image, int x, int y, rgb colour) {
    unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
    p[0] = channel(colour.r);
    p[1] = channel(colour.g);
    p[2] = channel(colour.b);
}

// 3 x 5 digits for the scale's figures; bit 2 is the left column.
const unsigned char GLYPHS[11][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7},
    {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}, {0, 0, 7, 0, 0},
};

int text_width(const std::string& text) { return static_cast<int>(text.size()) * 4 - 1; }

void draw_text(rgb_image& image, int left, int top, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int glyph = text[i] == '-' ? 10 : text[i] - '0';
        if (glyph < 0 || glyph > 10) continue;
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                const int x = left + static_cast<int>(i) * 4 + col;
                if ((GLYPHS[glyph][row] >> (2 - col) & 1) && x >= 0 && x < image.width) put(image, x, top + row, INK);
            }
        }
    }
}

} // namespace

int auto_scale(int panels, int size_x, int size_y) {
    const int widest = std::max(panels * size_x, size_y);
    return std::clamp(600 / std::max(widest, 1), 1, 8);
}

rgb_image render_landscapes(const std::vector<const landscape*>& panels, const render_options& options) {
    if (panels.empty()) throw tool_error("nothing to render");
    const int sx = panels.front()->size_x;
    const int sy = panels.front()->size_y;
    for (const landscape* land : panels) {
        if (land->size_x != sx || land->size_y != sy) throw tool_error("the landscapes to compare differ in size");
    }
    const int n = static_cast<int>(panels.size());
    const int scale = options.scale > 0 ? options.scale : auto_scale(n, sx, sy);
    const int map_width = n * sx * scale + (n - 1) * PANEL_GAP;
    const int map_height = sy * scale;
    const bool legend = options.legend && map_width >= LEGEND_MIN_WIDTH;

    // One scale of heights for every panel, so that they can be compared.
    int low = 32767;
    int high = -32768;
    for (const landscape* land : panels) {
        for (int x = 0; x < sx; ++x) {
            for (int y = 0; y < sy; ++y) {
                low = std::min<int>(low, land->cells[x][y].height);
                high = std::max<int>(high, land->cells[x][y].height);
            }
        }
    }
    const int sand_low = std::max(low, 1);
    const auto height_fraction = [&](int h) {
        return high > sand_low ? static_cast<double>(h - sand_low) / (high - sand_low) : 0.5;
    };

    rgb_image image;
    image.width = map_width;
    image.height = map_height + (legend ? LEGEND_HEIGHT : 0);
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 3, 255);

    const double azimuth = options.light_azimuth * M_PI / 180.0;
    const double altitude = options.light_altitude * M_PI / 180.0;
    // Towards the light; the picture's y grows downwards, as the grid's rows do.
    const double lx = std::sin(azimuth) * std::cos(altitude);
    const double ly = -std::cos(azimuth) * std::cos(altitude);
    const double lz = std::sin(altitude);
    const double flat = std::max(lz, 1e-6);

    for (int p = 0; p < n; ++p) {
        const landscape& land = *panels[p];
        // The lee table of the marked wind, built once for the whole picture.
        run_context context;
        if (options.mark_shadow) {
            begin_run(context, land);
            begin_period(context, land, options.shadow_wind);
        }
        const double rise = static_cast<double>(land.slab_height) * options.exaggeration;
        const int left = p * (sx * scale + PANEL_GAP);
        for (int y = 0; y < sy; ++y) {
            for (int x = 0; x < sx; ++x) {
                const cell& here = land.cells[x][y];
                const auto h = [&](int cx, int cy) {
                    cell_pos pos{cx, cy};
                    wrap_pos(pos, sx, sy);
                    return static_cast<double>(land.cells[pos.x][pos.y].height);
                };
                // Slopes by central differences across the periodic edges, in cell units.
                const double gx = (h(x + 1, y) - h(x - 1, y)) * 0.5 * rise;
                const double gy = (h(x, y + 1) - h(x, y - 1)) * 0.5 * rise;
                const double shade = std::max(0.0, (-gx * lx - gy * ly + lz) / std::sqrt(gx * gx + gy * gy + 1.0));
                const double light = std::clamp(0.25 + 0.75 * shade / flat, 0.0, 1.25);
                rgb colour = here.height <= 0 ? BARE : sand_colour(height_fraction(here.height));
                colour = {colour.r * light, colour.g * light, colour.b * light};
                const double plants = std::clamp(static_cast<double>(here.vegetation), 0.0, 1.0);
                if (plants > 0.0) colour = mix(colour, PLANTS, 0.8 * plants);
                if (options.mark_shadow && in_shadow(land, options.shadow_wind, cell_pos{x, y}, context)) {
                    colour = mix(colour, SHADOW, 0.5);
                }
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) put(image, left + x * scale + dx, y * scale + dy, colour);
                }
            }
        }
        for (int gap = 0; p + 1 < n && gap < PANEL_GAP; ++gap) {
            for (int y = 0; y < map_height; ++y) put(image, left + sx * scale + gap, y, PAPER);
        }
    }

    if (legend) {
        // The scale: bare ground at the left end when there is any, then sand from low to high.
        const int top = map_height + 2;
        const bool any_bare = low <= 0;
        const int bare_width = any_bare ? std::max(4, map_width / 16) : 0;
        for (int x = 0; x < map_width; ++x) {
            rgb colour;
            if (x < bare_width) {
                colour = BARE;
            } else {
                const double t = map_width - bare_width > 1 ? static_cast<double>(x - bare_width) / (map_width - bare_width - 1) : 0.5;
                colour = sand_colour(t);
            }
            for (int y = top; y < top + 6; ++y) put(image, x, y, colour);
        }
        const std::string low_text = std::to_string(any_bare ? low : sand_low);
        const std::string high_text = std::to_string(high);
        draw_text(image, 1, top + 9, low_text);
        if (text_width(low_text) + text_width(high_text) + 6 < map_width) {
            draw_text(image, map_width - 1 - text_width(high_text), top + 9, high_text);
        }
    }
    return image;
}

void write_png(const rgb_image& image, const std::string& file) {
    const std::string temp = file + ".partial";
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, temp.c_str(), 0, image.pixels.data(), image.width * 3, nullptr)) {
        const std::string reason = png.message;
        png_image_free(&png);
        std::remove(temp.c_str());
        throw tool_error("cannot write the picture " + file + ": " + reason);
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        throw tool_error("cannot write the picture " + file);
    }
}

bool read_png(const std::string& file, rgb_image& image, std::string& reason) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str())) {
        reason = png.message;
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        reason = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

} // namespace tools
