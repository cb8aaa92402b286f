/*
 * Turns landscapes into RGB rasters, and writes and reads such rasters as PNG files.
 * render_landscapes checks that the sizes agree, settles one scale, step and height span for all
 * panels, and copies what render_cells returns for each into one wide image. render_cells takes a
 * cell's colour from its height, then applies the light, the plants and the wind shadow, in that
 * order.
 */
#include "picture/render.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "picture/colour_maps.h"
#include "rundir/run_directory.h"
#include "dynamics/run_context.h"
#include "dynamics/shadow.h"

namespace tools {

namespace {

constexpr colour BARE{150, 140, 128};      // substrate without sand
constexpr colour SAND_LOW{150, 105, 55};   // the lowest sand of the span
constexpr colour SAND_MID{225, 190, 125};
constexpr colour SAND_HIGH{250, 240, 215}; // the highest
constexpr colour PLANTS{35, 125, 40};
constexpr colour SHADOW{55, 85, 205};

// Clamped before the conversion because the light factor reaches 1.25: a channel of 250 can become
// 312.5, which a byte cannot hold.
unsigned char channel(double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0))); }

void put(rgb_image& image, int x, int y, colour c) {
    // x and y must lie inside the image. In an image 10 wide, pixel (2, 1) starts at byte 36.
    unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
    p[0] = channel(c.r);
    p[1] = channel(c.g);
    p[2] = channel(c.b);
}

} // namespace

height_span height_span_of(const std::vector<const landscape*>& lands) {
    // Starts with the ends reversed, so that the first cell's height replaces both.
    height_span span{32767, -32768};
    for (const landscape* land : lands) {
        for (int x = 0; x < land->size_x; ++x) {
            for (int y = 0; y < land->size_y; ++y) {
                span.low = std::min<int>(span.low, land->cells[x][y].height);
                span.high = std::max<int>(span.high, land->cells[x][y].height);
            }
        }
    }
    // Without landscapes the reversed ends would remain; the span becomes 0 to 0.
    if (lands.empty()) span = height_span{};
    return span;
}

height_span widened(height_span a, height_span b) { return {std::min(a.low, b.low), std::max(a.high, b.high)}; }

bool any_plants(const std::vector<const landscape*>& lands) {
    for (const landscape* land : lands) {
        for (int x = 0; x < land->size_x; ++x) {
            for (int y = 0; y < land->size_y; ++y) {
                if (land->cells[x][y].vegetation > 0.0f) return true;
            }
        }
    }
    return false;
}

colour mix(colour a, colour b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

colour bare_colour() { return BARE; }

colour sand_colour(int height, height_span span) {
    if (height <= 0) return BARE;
    const int low = span.sand_low();
    // On a span from 1 to 21, height 6 gives 0.25, halfway between SAND_LOW and SAND_MID. When all
    // sand has one height there is nothing to divide by, and it gets SAND_MID.
    const double t = span.high > low ? std::clamp(static_cast<double>(height - low) / (span.high - low), 0.0, 1.0) : 0.5;
    return t < 0.5 ? mix(SAND_LOW, SAND_MID, t * 2.0) : mix(SAND_MID, SAND_HIGH, t * 2.0 - 1.0);
}

colour with_plants(colour under, double vegetation) {
    const double plants = std::clamp(vegetation, 0.0, 1.0);
    // Even full vegetation lets a fifth of the ground's colour through, so the relief still shows
    // beneath it.
    return plants > 0.0 ? mix(under, PLANTS, 0.8 * plants) : under;
}

colour in_lee(colour under) { return mix(under, SHADOW, 0.5); }

int auto_scale(int size_x, int size_y) {
    // The 1 keeps the division below defined for an empty grid.
    const int longer = std::max({size_x, size_y, 1});
    // Rounded up, then limited: 100 cells get 4 pixels each, 5 cells would get 72 and are held to
    // 64.
    return std::clamp((360 + longer - 1) / longer, 1, 64);
}

int auto_step(int size_x, int size_y) {
    const int longer = std::max({size_x, size_y, 1});
    // Rounded up: 1024 cells give a step of 1, 1025 a step of 2.
    return (longer + PANEL_CELLS_MAX - 1) / PANEL_CELLS_MAX;
}

rgb_image render_cells(const landscape& land, const render_options& options, height_span span, int scale,
                       int step) {
    const int sx = land.size_x;
    const int sy = land.size_y;
    if (scale < 1) scale = 1;
    if (step < 1) step = 1;
    rgb_image image;
    // The division comes before the multiplication so that only whole cells count: 10 cells at
    // step 4 show cells 0, 4 and 8, so 3 times scale pixels.
    image.width = (sx + step - 1) / step * scale;
    image.height = (sy + step - 1) / step * scale;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 3, 255);

    const double azimuth = options.light_azimuth * M_PI / 180.0;
    const double altitude = options.light_altitude * M_PI / 180.0;
    // Towards the light; the picture's y grows downwards, as the grid's rows do.
    const double lx = std::sin(azimuth) * std::cos(altitude);
    const double ly = -std::cos(azimuth) * std::cos(altitude);
    const double lz = std::sin(altitude);
    // The shade of level ground, by which each cell's shade is divided; the floor avoids dividing
    // by 0 when the light lies on the horizon.
    const double flat = std::max(lz, 1e-6);

    // The lee table of the marked wind, built once for the whole raster.
    run_context context;
    if (options.mark_shadow) {
        // in_shadow is handed this context, so both calls must come before the loops, the run
        // before the period.
        begin_run(context, land);
        begin_period(context, land, options.shadow_wind);
    }
    const double rise = static_cast<double>(land.slab_height) * options.exaggeration;
    for (int y = 0; y < sy; y += step) {
        for (int x = 0; x < sx; x += step) {
            const cell& here = land.cells[x][y];
            // Neighbours are one cell away even when step is larger, so the shading follows the
            // true slope and not that between the cells shown.
            const auto h = [&](int cx, int cy) {
                cell_pos pos{cx, cy};
                wrap_pos(pos, sx, sy);
                return static_cast<double>(land.cells[pos.x][pos.y].height);
            };
            // Slopes by central differences across the periodic edges, in cell units.
            const double gx = (h(x + 1, y) - h(x - 1, y)) * 0.5 * rise;
            const double gy = (h(x, y + 1) - h(x, y - 1)) * 0.5 * rise;
            // The cosine between the surface's normal and the light; slopes turned away from the
            // light get 0.
            const double shade = std::max(0.0, (-gx * lx - gy * ly + lz) / std::sqrt(gx * gx + gy * gy + 1.0));
            // Level ground keeps the legend's colour exactly (light 1).
            const double light = std::clamp(0.25 + 0.75 * shade / flat, 0.0, 1.25);
            colour c = height_colour(options.colours, here.height, span);
            c = {c.r * light, c.g * light, c.b * light};
            c = with_plants(c, static_cast<double>(here.vegetation));
            if (options.mark_shadow && in_shadow(land, options.shadow_wind, cell_pos{x, y}, context)) c = in_lee(c);
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) put(image, x / step * scale + dx, y / step * scale + dy, c);
            }
        }
    }
    return image;
}

rgb_image render_landscapes(const std::vector<const landscape*>& panels, const render_options& options) {
    if (panels.empty()) throw tool_error("nothing to render");
    const int sx = panels.front()->size_x;
    const int sy = panels.front()->size_y;
    for (const landscape* land : panels) {
        if (land->size_x != sx || land->size_y != sy) throw tool_error("the landscapes to compare differ in size");
    }
    const int n = static_cast<int>(panels.size());
    const int scale = options.scale > 0 ? options.scale : auto_scale(sx, sy);
    // A scale that was asked for shows each cell, however large the raster becomes; cells are
    // skipped only when the scale is chosen here.
    const int step = options.scale > 0 ? 1 : auto_step(sx, sy);
    const int wide = (sx + step - 1) / step * scale;
    // One span for all panels, so that the same colour means the same height in each.
    const height_span span = height_span_of(panels);
    rgb_image image;
    image.width = n * wide + (n - 1) * PANEL_GAP;
    image.height = (sy + step - 1) / step * scale;
    // The white fill is what shows in the gaps, which the copying below leaves untouched.
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 3, 255);
    for (int p = 0; p < n; ++p) {
        const rgb_image one = render_cells(*panels[p], options, span, scale, step);
        const int left = p * (wide + PANEL_GAP);
        for (int y = 0; y < one.height; ++y) {
            // Copied row by row, because a row of the whole image is longer than a row of one
            // panel.
            std::copy_n(&one.pixels[static_cast<std::size_t>(y) * one.width * 3], one.width * 3,
                        &image.pixels[(static_cast<std::size_t>(y) * image.width + left) * 3]);
        }
    }
    return image;
}

void write_png(const rgb_image& image, const std::string& file) {
    // Beside the target, so that the rename stays within one file system.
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
    // Set after the header is read, which fills in the file's own format, and before the buffer is
    // sized, since PNG_IMAGE_SIZE depends on it. libpng then converts grey or palette pictures to
    // 3 bytes a pixel.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    // On failure here the image has already been resized, so callers must not use it after false.
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        reason = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

} // namespace tools
