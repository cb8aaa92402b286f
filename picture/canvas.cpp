/*
 * Hands a caller's drawing function a cairo context and turns the result into a finished file or
 * an image in memory. write_drawing settles the format first, writes to a temporary file and
 * renames it last; draw_image unpacks cairo's pixel words into rgb bytes, and image_surface packs
 * them back. The text helpers measure with whatever font the context holds, so use_font must come
 * before them. The axis helpers pick a round step and the decimals that tick_text prints with.
 */
#include "picture/canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "options/option_rules.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

std::string lower_extension(const std::string& file) {
    const auto slash = file.rfind('/');
    const auto dot = file.rfind('.');
    // A dot counts only after the last slash, so "runs.v2/plot" has no extension. "plot." also
    // yields an empty string, as nothing follows its dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = file.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// A surface that writes the picture as it is finished; throws on cairo's error.
void check(cairo_status_t status, const std::string& file) {
    if (status != CAIRO_STATUS_SUCCESS) {
        throw tool_error("cannot write the picture " + file + ": " + cairo_status_to_string(status));
    }
}

} // namespace

const char* extension_of(picture_format format) {
    switch (format) {
    case picture_format::png: return "png";
    case picture_format::svg: return "svg";
    case picture_format::pdf: return "pdf";
    case picture_format::gif: return "gif";
    case picture_format::mp4: return "mp4";
    }
    return "";
}

picture_format format_of(const std::string& file, const std::vector<picture_format>& allowed) {
    const std::string ext = lower_extension(file);
    std::vector<std::string> names;
    for (picture_format f : allowed) {
        if (ext == extension_of(f)) return f;
        names.push_back(std::string(".") + extension_of(f));
    }
    throw tool_error("cannot write " + file + ": " +
                     (ext.empty() ? std::string("the name has no extension") : "." + ext + " files are not written here") +
                     "; give a name ending in " + word_list(names));
}

void write_drawing(const std::string& file, int width, int height, const drawing& draw) {
    const picture_format format = format_of(file, {picture_format::png, picture_format::svg, picture_format::pdf});
    // Beside the target, so that the rename at the end stays within one file system and an older
    // picture under the name survives a failed drawing.
    const std::string temp = file + ".partial";
    cairo_surface_t* surface = nullptr;
    if (format == picture_format::svg) {
        surface = cairo_svg_surface_create(temp.c_str(), width, height);
    } else if (format == picture_format::pdf) {
        surface = cairo_pdf_surface_create(temp.c_str(), width, height);
    } else {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    }
    try {
        check(cairo_surface_status(surface), file);
        cairo_t* cr = cairo_create(surface);
        draw(cr);
        // An error in a cairo context sticks, so one look after draw finds a failure of any
        // earlier call. It must be read before cairo_destroy gives the context up.
        const cairo_status_t drawn = cairo_status(cr);
        cairo_destroy(cr);
        check(drawn, file);
        if (format == picture_format::png) {
            check(cairo_surface_write_to_png(surface, temp.c_str()), file);
        } else {
            // Finishing writes out the rest of the SVG or PDF, so the status is asked afterwards;
            // a full disk may not show before.
            cairo_surface_finish(surface);
            check(cairo_surface_status(surface), file);
        }
    } catch (...) {
        cairo_surface_destroy(surface);
        // Removed only after the surface is destroyed, since destroying an unfinished SVG or PDF
        // surface may still write to the file.
        std::remove(temp.c_str());
        throw;
    }
    cairo_surface_destroy(surface);
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        throw tool_error("cannot write the picture " + file);
    }
}

rgb_image draw_image(int width, int height, const drawing& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    rgb_image image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by cairo's stride, which may be more than width * 4. Each pixel is one
        // 32-bit word in the machine's byte order with red in bits 16 to 23, so shifts fit any
        // machine: 0x00D55E00 gives 213, 94, 0.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(row[x] >> 16);
            p[1] = static_cast<unsigned char>(row[x] >> 8);
            p[2] = static_cast<unsigned char>(row[x]);
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

void use_font(cairo_t* cr, double size, bool bold) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

double text_width(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

void draw_text(cairo_t* cr, double x, double y, const std::string& text, align how) {
    const double w = text_width(cr, text);
    const double left = how == align::left ? x : how == align::centre ? x - w / 2 : x - w;
    cairo_move_to(cr, left, y);
    cairo_show_text(cr, text.c_str());
}

std::string fitted_text(cairo_t* cr, const std::string& text, double width) {
    if (text_width(cr, text) <= width) return text;
    // Cut whole UTF-8 characters from the middle.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    for (std::size_t keep = starts.size(); keep-- > 1;) {
        // keep is the number of characters left, one fewer each round, and the head gets the odd
        // one. Of "abcdef", keep = 5 gives head 3 and tail 2, so "abc…ef".
        const std::size_t head = (keep + 1) / 2;
        const std::size_t tail = keep - head;
        const std::string cut = text.substr(0, starts[head]) + "\u2026" + text.substr(starts[starts.size() - tail]);
        if (text_width(cr, cut) <= width || keep == 1) return cut;
    }
    // Text of fewer than two characters never enters the loop, so a single one that is too wide
    // becomes the ellipsis alone.
    return "\u2026";
}

text_ruler::text_ruler() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cr = cairo_create(surface);
}

text_ruler::~text_ruler() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void set_colour(cairo_t* cr, colour c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

colour chart_line_colour(std::size_t index) {
    static constexpr colour LINES[CHART_LINE_COLOURS] = {{0, 114, 178},  {213, 94, 0},  {0, 158, 115}, {204, 121, 167},
                                                         {230, 159, 0}, {86, 180, 233}, {0, 0, 0},     {150, 150, 30}};
    // The index wraps: 8 gives the first colour again.
    return LINES[index % CHART_LINE_COLOURS];
}

void set_dashes(cairo_t* cr, dash_pattern dashes) {
    if (dashes.on == 0) {
        cairo_set_dash(cr, nullptr, 0, 0);
    } else {
        const double d[] = {dashes.on, dashes.off};
        cairo_set_dash(cr, d, 2, 0);
    }
}

void draw_line_key(cairo_t* cr, colour c, dash_pattern dashes, double left, double y) {
    set_colour(cr, c);
    set_dashes(cr, dashes);
    cairo_set_line_width(cr, 2.2);
    cairo_move_to(cr, left, y - 4);
    cairo_line_to(cr, left + 26, y - 4);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

// The caller owns the surface and must call cairo_surface_destroy on it. The pixels are copied, so
// the image may go first.
cairo_surface_t* image_surface(const rgb_image& image) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
            row[x] = 0xFF000000u | static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
        }
    }
    // Cairo has to be told that its pixels were changed directly, or it may paint from an older
    // copy.
    cairo_surface_mark_dirty(surface);
    return surface;
}

axis_ticks nice_ticks(double low, double high, int count) {
    axis_ticks ticks;
    // Written as a negation so that NaN lands here as well. A flat range gets one tick; 0.03 gives
    // ceil(1.52) + 1 = 3 decimals, held to 6 at most.
    if (!(high > low)) {
        ticks.values = {low};
        const double magnitude = std::fabs(low);
        ticks.decimals = magnitude == 0 || magnitude >= 1 ? 0 : std::clamp(static_cast<int>(std::ceil(-std::log10(magnitude))) + 1, 0, 6);
        return ticks;
    }
    const double raw = (high - low) / std::max(count, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    // The smallest round step not below raw wins, so the axis gets no more than about count + 1
    // ticks. From 0 to 100 with count 6, raw is 16.7, power 10 and step 20. The factor 10 serves a
    // raw above 5 * power.
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = m * power;
        if (step >= raw) break;
    }
    ticks.decimals = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    // A step of 2.5 needs one decimal more than its power of ten shows: 2.5 / 1 is not whole, so
    // decimals goes from 0 to 1.
    if (step / std::pow(10.0, -ticks.decimals) != std::floor(step / std::pow(10.0, -ticks.decimals))) ++ticks.decimals;
    // First multiple of step at or above low, 20 for low 13 and step 20. The small tolerances here
    // and at high keep an end value that rounding has pushed just outside.
    const double first = std::ceil(low / step - 1e-9) * step;
    for (int i = 0;; ++i) {
        const double v = first + i * step; // not summed, so that no rounding creeps in
        if (v > high + step * 1e-9) break;
        // Values within rounding of zero, negative zero included, become plain 0 so that no label
        // reads "-0".
        ticks.values.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return ticks;
}

std::string tick_text(double value, int decimals) { return format_message("%.*f", decimals, value); }

} // namespace tools
