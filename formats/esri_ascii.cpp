/*
 * Turns a landscape layer into an ESRI ASCII grid and such a grid back into a raster. Writing
 * builds the whole text in memory, sends it through an atomic_output and then adds the .prj.
 * Reading loads the whole file into one token stream, whose position is the state the steps share:
 * read_header consumes keys until it meets the first value, the header is checked, and read_values
 * continues from there. The checks must come before grid_of_header and read_values, which convert
 * and multiply the header's numbers without testing them again.
 */
#include "formats/esri_ascii.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "formats/georef.h"
#include "io/files.h"

namespace formats {

namespace {

// Lets a unique_ptr close the file when a throw leaves the block early; it cannot report a failed
// close.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void append_int(std::string& out, long long value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_value(std::string& out, const cell& c, layer which, double slab_thickness) {
    // Without a slab thickness, heights and net changes are whole slabs and are written as
    // integers. Vegetation is a fraction, so it goes on to the float path whatever the thickness.
    if (which != layer::vegetation && slab_thickness <= 0) {
        append_int(out, which == layer::height ? c.height : c.net_change);
        return;
    }
    // Narrowed to float so that shortest_float gives few digits: 0.1 is written as "0.1" and not
    // with the tail that a product in double may carry.
    const float value = static_cast<float>(cell_value(c, which, slab_thickness));
    if (!std::isfinite(value)) {
        append_int(out, ESRI_NODATA);
        return;
    }
    out += shortest_float(value);
}

std::string length_text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    // The shortest of the decimal forms that read back as the same length.
    for (int precision = 1; precision <= 17; ++precision) {
        // Tries one more digit each round until the text reads back as the same double: 2.5 gives
        // "2" at precision 1, which differs, then "2.5" at precision 2, which stops the loop.
        // Seventeen digits are enough for any finite double.
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

// A coordinate in the fewest digits that read back as the same number, never
// with an exponent (500000, not 5e+05), as GIS headers are written.
std::string coordinate_text(double value) {
    // Fixed notation of a very large double runs to 309 digits before the point, hence a buffer
    // far longer than for the other numbers.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

} // namespace

void write_esri_ascii(const std::string& path, const landscape& land, layer which, const file_metadata& meta) {
    check_lengths(meta);
    const double cell_size = meta.cell_size > 0 ? meta.cell_size : 1.0;
    std::string text;
    // Only a first guess of four characters a cell plus the header; the string grows when the
    // values are longer.
    text.reserve(static_cast<std::size_t>(land.size_x) * land.size_y * 4 + 200);
    text += "ncols " + std::to_string(land.size_x) + "\n";
    text += "nrows " + std::to_string(land.size_y) + "\n";
    const georeference at = meta.georef.value_or(georeference{});
    text += "xllcorner " + coordinate_text(at.x_origin) + "\n";
    text += "yllcorner " + coordinate_text(at.y_origin) + "\n";
    text += "cellsize " + length_text(cell_size) + "\n";
    text += "NODATA_value " + std::to_string(ESRI_NODATA) + "\n";
    // The file's lines run along x, while cells is indexed by x first, so the inner loop changes
    // the first index. Row y = 0 comes first because the format starts at the north.
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            if (x > 0) text += ' ';
            append_value(text, land.cells[x][y], which, meta.slab_thickness);
        }
        text += '\n';
    }
    atomic_output output(path);
    {
        std::unique_ptr<std::FILE, file_closer> file(std::fopen(output.temporary().c_str(), "wb"));
        if (!file) throw formats_error("cannot write " + path + ": " + std::strerror(errno));
        // Buffered bytes can still fail to reach the file after fwrite reports success, so the
        // flush is checked as well.
        if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
            throw formats_error("cannot write " + path + ": " + std::strerror(errno));
        }
        // release() takes the file from the unique_ptr, so that it is closed once and the result
        // of the close can be checked. The file must be closed before commit(), which syncs and
        // renames it by name.
        if (std::fclose(file.release()) != 0) throw formats_error("cannot write " + path + ": " + std::strerror(errno));
    }
    output.commit();
    write_prj(path, at.crs_wkt);
}

namespace {

// The whitespace-separated tokens of a whole file.
class tokens {
public:
    explicit tokens(std::string text) : text_(std::move(text)) {}
    // Skips blanks and line breaks alike, so the line structure of the grid does not matter.
    // Returns an empty view at the end of the text. The views point into text_ and hold as long as
    // this object stays in place; later calls of next() do not disturb them.
    std::string_view next() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
        const std::size_t start = at_;
        while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
        return std::string_view(text_).substr(start, at_ - start);
    }
    std::size_t position() const { return at_; }
    std::size_t left() const { return text_.size() - at_; }
    // Takes a value that position() gave earlier, so that a token can be read again.
    void rewind(std::size_t to) { at_ = to; }

private:
    std::string text_;
    std::size_t at_ = 0;
};

bool parse_number(std::string_view token, double& value) {
    if (token.empty()) return false;
    const char first = token[0];
    // Only numbers as a grid writes them; words such as "nan" or "inf" are not values.
    if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' || first == '.')) return false;
    // strtod needs a terminating zero, which a view into the file's text does not have.
    const std::string text(token);
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The token must be used up to its last character: "12m" stops at the m and is refused.
    return end == text.c_str() + text.size();
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Quotes a token for a message, cut to 40 characters so that a file without blanks cannot flood
// the one-line error.
std::string shown(std::string_view token) {
    std::string text(token.substr(0, 40));
    if (token.size() > 40) text += "...";
    return "\"" + text + "\"";
}

// What the header gave, with each array indexed by key. A value counts only where has is set,
// because zero is a valid corner and also the initial content.
struct header {
    bool has[8] = {};
    double value[8] = {};
    bool centre[8] = {}; // xllcenter, yllcenter: the corner cell's centre, not its corner
};

// These numbers index the arrays of header, which have one place for each key, and the first five
// follow the order of the names in checked_cell_size. A new key needs both looked at.
enum key { ncols, nrows, xll, yll, cellsize, dx, dy, nodata };

// Expects the word in lower case and returns -1 for an unknown one. The corner and centre
// spellings share one key, so a header that gives both xllcorner and xllcenter is refused as
// giving it twice.
int key_of(const std::string& word) {
    if (word == "ncols") return ncols;
    if (word == "nrows") return nrows;
    if (word == "xllcorner" || word == "xllcenter") return xll;
    if (word == "yllcorner" || word == "yllcenter") return yll;
    if (word == "cellsize") return cellsize;
    if (word == "dx") return dx;
    if (word == "dy") return dy;
    if (word == "nodata_value") return nodata;
    return -1;
}

constexpr long long MAX_CELLS = 1LL << 26; // 67 million cells, about 600 MB read
// Room for MAX_CELLS values of up to 16 characters each with their blanks.
constexpr std::size_t ESRI_FILE_MAX = std::size_t{1} << 30;

// The whole file, or a refusal naming it.
std::string read_grid_file(const std::string& path) {
    std::string text;
    const file_read_result read = read_regular_file(path, ESRI_FILE_MAX, text);
    switch (read.status) {
    case file_read::ok: break;
    case file_read::not_regular: throw formats_error(path + ": " + read.kind + ", not a grid file");
    case file_read::too_large:
        throw formats_error(format_message("%s: more than %zu bytes, more than this reader takes", path.c_str(),
                                           ESRI_FILE_MAX));
    case file_read::cannot_open:
    case file_read::read_failed: throw formats_error("cannot read " + path + ": " + std::strerror(read.error));
    }
    return text;
}

// The header's keys and values, up to the first value of the grid.
header read_header(tokens& file, const std::string& bad_header) {
    header h;
    for (;;) {
        // Taken before the token is read, because only the token itself shows whether the header
        // is over. In "nrows 2 7 8" the 2 is consumed as the value of nrows, and the 7 stands
        // where a key is due, so the stream goes back to just before it.
        const std::size_t before = file.position();
        const std::string_view word = file.next();
        double number;
        if (word.empty()) {
            if (!h.has[ncols] && !h.has[nrows]) throw formats_error(bad_header + "the file is empty or holds no header");
            break;
        }
        if (parse_number(word, number)) {
            file.rewind(before); // the first value of the grid
            break;
        }
        const int k = key_of(lower(word));
        if (k < 0) {
            throw formats_error(bad_header + shown(word) +
                                " is not one of ncols, nrows, xllcorner, yllcorner, cellsize, NODATA_value");
        }
        if (h.has[k]) throw formats_error(bad_header + std::string(word) + " is given twice");
        h.centre[k] = lower(word).find("center") != std::string::npos;
        const std::string_view value = file.next();
        // Finite values are required here, so the later comparisons and arithmetic on the header
        // need no test for NaN or infinity.
        if (value.empty() || !parse_number(value, h.value[k]) || !std::isfinite(h.value[k])) {
            throw formats_error(bad_header + std::string(word) + " is " + (value.empty() ? "missing" : shown(value)) +
                                ", not a number");
        }
        h.has[k] = true;
    }
    return h;
}

// The side of a cell: cellsize, or dx and dy when they agree. Refuses a
// header without the corner or a whole number of columns and rows.
double checked_cell_size(const header& h, const std::string& path, const std::string& bad_header) {
    const char* names[] = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize"};
    for (int k : {ncols, nrows, xll, yll}) {
        if (!h.has[k]) throw formats_error(bad_header + "it gives no " + names[k]);
    }
    for (int k : {ncols, nrows}) {
        const double v = h.value[k];
        // The upper limit keeps the value within an int, to which grid_of_header converts it. It
        // also keeps the product of columns and rows within a long long: 1e9 times 1e9 is 1e18.
        if (v < 1 || v != std::floor(v) || v > 1e9) {
            throw formats_error(bad_header + names[k] + " is " + length_text(v) + ", not a whole number of 1 or more");
        }
    }
    double size;
    // dx and dy take precedence over cellsize, which may stand beside them only with the same
    // value. The comparisons are exact, as the numbers come straight from the text.
    if (h.has[dx] || h.has[dy]) {
        if (!(h.has[dx] && h.has[dy])) throw formats_error(bad_header + "it gives only one of dx and dy");
        if (h.value[dx] != h.value[dy]) {
            throw formats_error(path + ": non-square cells: dx " + length_text(h.value[dx]) + " and dy " +
                                length_text(h.value[dy]) + " differ, and vegdune's cells are square");
        }
        if (h.has[cellsize] && h.value[cellsize] != h.value[dx]) {
            throw formats_error(bad_header + "cellsize and dx, dy disagree");
        }
        size = h.value[dx];
    } else if (h.has[cellsize]) {
        size = h.value[cellsize];
    } else {
        throw formats_error(bad_header + "it gives no cellsize");
    }
    if (!(size > 0)) throw formats_error(bad_header + "the cell size " + length_text(size) + " is not positive");
    return size;
}

// The grid's size and place from its header and the .prj beside it.
raster grid_of_header(const header& h, double size, const std::string& path) {
    raster grid;
    grid.source = path;
    grid.columns = static_cast<int>(h.value[ncols]);
    grid.rows = static_cast<int>(h.value[nrows]);
    grid.cell_size = size;
    grid_place place;
    place.cell_size = size;
    // A centre lies half a cell inside the corner: xllcenter 505 with cells of 10 gives an origin
    // of 500.
    place.georef.x_origin = h.value[xll] - (h.centre[xll] ? size / 2 : 0.0);
    place.georef.y_origin = h.value[yll] - (h.centre[yll] ? size / 2 : 0.0);
    place.georef.crs_wkt = read_prj(path);
    grid.place = place;
    return grid;
}

// The ncols x nrows values after the header, NODATA marked missing; refuses
// too many cells, values that are missing, unreadable or more than the grid's.
void read_values(tokens& file, const header& h, const std::string& path, raster& grid) {
    const long long count = static_cast<long long>(grid.columns) * grid.rows;
    if (count > MAX_CELLS) {
        throw formats_error(format_message("%s: %d x %d cells is more than this reader takes (%lld)", path.c_str(),
                                           grid.columns, grid.rows, MAX_CELLS));
    }
    // Sized only once the file can hold that many values: each takes a
    // character and a separator at least, so a tiny file declaring a huge grid
    // is refused before its memory is taken.
    const std::size_t left = file.left();
    // The smallest grid text of n values has n characters and n - 1 separators, so the bytes left
    // hold at most (left + 1) / 2 values: "1 2 3" has 5 bytes and holds 3.
    if (static_cast<unsigned long long>(count) > (left + 1) / 2) {
        throw formats_error(format_message("%s: the grid ends before its %lld values (ncols %d x nrows %d): the %zu "
                                           "bytes after the header hold at most %zu",
                                           path.c_str(), count, grid.columns, grid.rows, left, (left + 1) / 2));
    }
    grid.values.resize(static_cast<std::size_t>(count));
    grid.missing.assign(static_cast<std::size_t>(count), 0);
    for (long long k = 0; k < count; ++k) {
        const std::string_view token = file.next();
        // Values run along each row in turn: with 3 columns, k = 4 is column 1 of row 1. Both
        // count from 0 in the message.
        const int column = static_cast<int>(k % grid.columns);
        const int row = static_cast<int>(k / grid.columns);
        if (token.empty()) {
            throw formats_error(format_message("%s: the grid ends after %lld of its %lld values (ncols %d x nrows %d)",
                                               path.c_str(), k, count, grid.columns, grid.rows));
        }
        double value;
        if (!parse_number(token, value)) {
            throw formats_error(format_message("%s: the value of column %d, row %d is %s, not a number", path.c_str(),
                                               column, row, shown(token).c_str()));
        }
        grid.values[k] = value;
        // Both numbers went through parse_number, so the same text, or another spelling of the
        // same number, compares equal. The marker's number stays in values, and readers of the
        // raster must look at missing first.
        if (h.has[nodata] && value == h.value[nodata]) grid.missing[k] = 1;
    }
    // One further token after the last value means that ncols or nrows does not match the grid, so
    // the file is refused and not cut short.
    if (!file.next().empty()) {
        throw formats_error(format_message("%s: the grid holds more values than ncols %d x nrows %d", path.c_str(),
                                           grid.columns, grid.rows));
    }
}

} // namespace

// Reads in a fixed order over one token stream: the header up to the first value, its checks, the
// raster's size and place with the .prj, then the values. A bad .prj is therefore refused before
// the values are parsed.
raster read_esri_ascii(const std::string& path) {
    tokens file(read_grid_file(path));
    const std::string bad_header = path + ": malformed ESRI ASCII header: ";
    const header h = read_header(file, bad_header);
    const double size = checked_cell_size(h, path, bad_header);
    raster grid = grid_of_header(h, size, path);
    read_values(file, h, path, grid);
    return grid;
}

} // namespace formats
