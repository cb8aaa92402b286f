#include "formats/text_grid.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "io/tokens.h"

namespace formats {

namespace {

// A run_failure of the token readers as one line.
std::string one_line(const std::exception& failure) {
    std::string text = failure.what();
    const auto first = text.find_first_not_of('\n');
    const auto last = text.find_last_not_of('\n');
    if (first == std::string::npos) return "cannot read the grid";
    text = text.substr(first, last - first + 1);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

void text_grid_size(const std::string& path, int& size_x, int& size_y) {
    std::ifstream in(path);
    if (!in) throw formats_error("cannot read " + path + ": " + std::strerror(errno));
    std::string line;
    long rows = 0;
    long width = -1;
    while (std::getline(in, line)) {
        std::istringstream values(line);
        std::string token;
        long count = 0;
        while (values >> token) ++count;
        if (count == 0) continue;
        if (width >= 0 && count != width) {
            throw formats_error(format_message("%s: cannot tell the grid size: row 0 holds %ld values but row %ld "
                                               "holds %ld; give the size",
                                               path.c_str(), width, rows, count));
        }
        width = count;
        ++rows;
    }
    if (rows == 0) throw formats_error(path + ": the grid holds no values");
    if (width > GRID_MAX || rows > GRID_MAX) {
        throw formats_error(format_message("%s: %ld rows of %ld values is more than %d in a direction", path.c_str(),
                                           rows, width, GRID_MAX));
    }
    size_x = static_cast<int>(width);
    size_y = static_cast<int>(rows);
}

layer guess_layer(const std::string& path) {
    const std::string name = base_name(path);
    if (name.find("veg") != std::string::npos) return layer::vegetation;
    if (name.find("change") != std::string::npos) return layer::net_change;
    if (name.find("height") != std::string::npos) return layer::height;
    token_file file;
    if (!file.open(path)) throw formats_error("cannot read " + path + ": " + std::strerror(errno));
    for (std::string_view token = file.next(); !token.empty(); token = file.next()) {
        std::int32_t whole;
        if (!parse_int32(token, whole)) return layer::vegetation;
    }
    return layer::height;
}

void read_text_grid(const std::string& path, layer which, landscape& land) {
    token_file file;
    if (!file.open(path)) throw formats_error("cannot read " + path + ": " + std::strerror(errno));
    try {
        for (int y = 0; y < land.size_y; ++y) {
            for (int x = 0; x < land.size_x; ++x) {
                cell& c = land.cells[x][y];
                switch (which) {
                case layer::height: c.height = low_16_bits(read_grid_int(file, x, y)); break;
                case layer::vegetation: c.vegetation = read_grid_float(file, x, y); break;
                case layer::net_change: c.net_change = low_16_bits(read_grid_int(file, x, y)); break;
                }
            }
        }
    } catch (const run_failure& failure) {
        throw formats_error(one_line(failure));
    }
}

} // namespace formats
