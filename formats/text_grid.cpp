/*
 * Decides which layer a text grid holds and reads such a grid into a landscape, both through
 * token_file with the same size limit. The guess tries the file's name first and opens the file
 * when the name tells nothing. Refusals from the shared run readers are turned into one-line
 * formats_error, so callers have one kind of error to catch.
 */
#include "formats/text_grid.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "io/files.h"
#include "io/tokens.h"
#include "run/run_flow.h"

namespace formats {

layer guess_layer(const std::string& path) try {
    std::string name = base_name(path);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The order decides names that match twice: "veg_height.txt" is vegetation, since "veg" is
    // tried first.
    if (name.find("veg") != std::string::npos) return layer::vegetation;
    if (name.find("change") != std::string::npos) return layer::net_change;
    if (name.find("height") != std::string::npos) return layer::height;
    token_file file;
    if (!file.open(path, GRID_FILE_MAX)) throw formats_error("cannot read " + path + ": " + std::strerror(errno));
    // The first token that is not a 32-bit integer settles it: "3 4 0.5" stops at the third. A
    // file without tokens falls through to heights.
    for (std::string_view token = file.next(); !token.empty(); token = file.next()) {
        std::int32_t whole;
        if (!parse_int32(token, whole)) return layer::vegetation;
    }
    return layer::height;
} catch (const run_refused& refusal) {
    throw formats_error(one_line(refusal.what()));
}

void read_text_grid(const std::string& path, layer which, landscape& land) {
    token_file file;
    try {
        if (!file.open(path, GRID_FILE_MAX)) throw formats_error("cannot read " + path + ": " + std::strerror(errno));
        for (int y = 0; y < land.size_y; ++y) {
            for (int x = 0; x < land.size_x; ++x) {
                // The text runs row by row, so y is the outer loop although cells are indexed by x
                // first. Values are stored as they are read, so a refusal midway leaves the
                // earlier cells already changed.
                cell_ref c = land.cells[x][y];
                switch (which) {
                case layer::height: c.height = low_16_bits(read_grid_int(file, x, y)); break;
                case layer::vegetation: c.vegetation = read_grid_float(file, x, y); break;
                case layer::net_change: c.net_change = low_16_bits(read_grid_int(file, x, y)); break;
                }
            }
        }
        if (file.has_more()) refuse_more_values(file, land.size_x, land.size_y, "");
    } catch (const run_refused& refusal) {
        throw formats_error(one_line(refusal.what()));
    }
}

} // namespace formats
