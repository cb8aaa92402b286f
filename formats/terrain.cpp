/*
 * Turns the top-left window of a raster into the cells of a landscape. The caller settles the size
 * with fit_grid and stores it in the landscape first, because both imports read land.size_x and
 * land.size_y to know how much of the raster to take. Each import then has window_values copy that
 * window and fill its gaps by the parsed fill rule, and checks and narrows the values one by one.
 * Refusals are thrown as formats_error. Cells are written as they pass, so a value refused halfway
 * leaves the earlier cells already set.
 */
#include "formats/terrain.h"

#include <cmath>
#include <cstdlib>

#include "formats/common.h"

namespace formats {

// Keywords are tried before numbers, and an empty text means the same as "none". For a number
// strtod must consume the whole text: "12" gives 12, while "12m" stops at the m and is refused.
// "nan", "inf" and an overflowing "1e999" do parse, so isfinite is what turns them away.
fill_rule parse_fill(const std::string& text, const std::string& option) {
    fill_rule rule;
    if (text.empty() || text == "none") return rule;
    if (text == "min") {
        rule.how = fill_rule::lowest;
    } else if (text == "max") {
        rule.how = fill_rule::highest;
    } else if (text == "mean") {
        rule.how = fill_rule::mean;
    } else {
        char* end = nullptr;
        rule.given = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(rule.given)) {
            throw formats_error(option + " " + text + " is neither a number nor min, max or mean");
        }
        rule.how = fill_rule::value;
    }
    return rule;
}

// Without a cut, a wanted size only confirms the raster's own, and a wanted 0 leaves that side
// unchecked. With a cut, each side is settled separately: a 300 x 200 raster with 100 x 0 wanted
// gives 100 columns and as many of the 200 rows as GRID_MAX allows.
void fit_grid(const raster& grid, bool cut, int wanted_x, int wanted_y, int& size_x, int& size_y, std::string& note) {
    note.clear();
    if (!cut) {
        if (grid.columns > GRID_MAX || grid.rows > GRID_MAX) {
            throw formats_error(format_message("%s: %d x %d cells is more than the %d x %d of a run; give --cut to take "
                                               "its north-west corner",
                                               grid.source.c_str(), grid.columns, grid.rows, GRID_MAX, GRID_MAX));
        }
        if ((wanted_x > 0 && wanted_x != grid.columns) || (wanted_y > 0 && wanted_y != grid.rows)) {
            throw formats_error(format_message("%s: %d x %d cells, not the %d x %d asked for; give --cut to take its "
                                               "north-west corner",
                                               grid.source.c_str(), grid.columns, grid.rows, wanted_x, wanted_y));
        }
        size_x = grid.columns;
        size_y = grid.rows;
        return;
    }
    size_x = wanted_x > 0 ? wanted_x : std::min(grid.columns, GRID_MAX);
    size_y = wanted_y > 0 ? wanted_y : std::min(grid.rows, GRID_MAX);
    // Only a wanted size can fail here, for example 400 columns of a raster of 300, since a side
    // left at 0 was already held to the raster's extent.
    if (size_x > grid.columns || size_y > grid.rows) {
        throw formats_error(format_message("%s: %d x %d cells cannot give the %d x %d asked for", grid.source.c_str(),
                                           grid.columns, grid.rows, size_x, size_y));
    }
    // A cut that happens to cover the whole raster leaves the note empty.
    if (size_x < grid.columns || size_y < grid.rows) {
        note = format_message("cut %s from %d x %d cells to its north-west %d x %d", grid.source.c_str(), grid.columns,
                              grid.rows, size_x, size_y);
    }
}

namespace {

// The value of each cell of the window, NODATA filled as the options say.
std::vector<double> window_values(const raster& grid, const import_options& options, int size_x, int size_y,
                                  std::string& note, std::vector<std::uint8_t>& filled) {
    // Two passes are needed: the lowest, highest and mean are known only once the whole window has
    // been read. They come from the window alone, so cells that were cut away do not influence the
    // fill.
    note.clear();
    std::vector<double> values(static_cast<std::size_t>(size_x) * size_y);
    filled.assign(values.size(), 0);
    long long missing = 0;
    long long first = -1;
    double low = INFINITY, high = -INFINITY, sum = 0;
    long long present = 0;
    for (int y = 0; y < size_y; ++y) {
        for (int x = 0; x < size_x; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * size_x + x;
            if (grid.is_missing(x, y)) {
                // The row-by-row index is split back into a position for the message: in a window
                // 100 wide, index 205 is column 5, row 2.
                if (first < 0) first = static_cast<long long>(k);
                ++missing;
                continue;
            }
            const double v = grid.at(x, y);
            values[k] = v;
            low = std::min(low, v);
            high = std::max(high, v);
            sum += v;
            ++present;
        }
    }
    // A window without gaps returns before the rule is looked at, so the default rule of none
    // refuses only rasters that really have gaps.
    if (missing == 0) return values;
    const std::string where = format_message("%lld cell%s hold%s no value (NODATA), the first at column %lld, row %lld",
                                             missing, missing == 1 ? "" : "s", missing == 1 ? "s" : "",
                                             first % size_x, first / size_x);
    double fill = 0;
    const char* how = "";
    switch (options.fill.how) {
    case fill_rule::none:
        throw formats_error(grid.source + ": " + where + "; give " + options.fill_option +
                            " VALUE, min, max or mean to fill them");
    case fill_rule::value: fill = options.fill.given; how = "the value given"; break;
    case fill_rule::lowest: fill = low; how = "the lowest value"; break;
    case fill_rule::highest: fill = high; how = "the highest value"; break;
    // The guard avoids dividing by zero when no cell has a value; the check after the switch then
    // refuses that case, using the wording chosen here.
    case fill_rule::mean: fill = present > 0 ? sum / static_cast<double>(present) : 0; how = "the mean"; break;
    }
    // A given value needs no neighbours, so it may fill a window that is NODATA throughout.
    if (present == 0 && options.fill.how != fill_rule::value) {
        throw formats_error(grid.source + ": every cell is NODATA; nothing to take " + how + " of");
    }
    for (int y = 0; y < size_y; ++y) {
        for (int x = 0; x < size_x; ++x) {
            if (grid.is_missing(x, y)) {
                values[static_cast<std::size_t>(y) * size_x + x] = fill;
                // The mark lets import_heights round a filled value where it would refuse the same
                // fraction in a measured one.
                filled[static_cast<std::size_t>(y) * size_x + x] = 1;
            }
        }
    }
    note = format_message("filled %lld NODATA cell%s of %s with %s, %s", missing, missing == 1 ? "" : "s",
                          grid.source.c_str(), significant(fill, 9).c_str(), how);
    return values;
}

} // namespace

void import_heights(const raster& grid, const import_options& options, landscape& land, std::string& note) {
    std::vector<std::uint8_t> filled;
    const std::vector<double> values = window_values(grid, options, land.size_x, land.size_y, note, filled);
    // With a thickness, every value is divided and rounded: 1.27 m in slabs of 0.1 m is 12.7,
    // hence 13. Without one, a measured 2.5 stays 2.5 and is refused below, while a fill of 2.5
    // becomes 3, since std::round takes halves away from zero.
    const double t = options.slab_thickness;
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * land.size_x + x;
            const double v = values[k];
            // A fill of the mean needs not be a whole number of slabs: it goes to the nearest.
            const double slabs = t > 0 ? std::round(v / t) : filled[k] ? std::round(v) : v;
            // A NaN also stops here, because it compares unequal even to its own floor. Values
            // divided by a thickness are whole by now.
            if (slabs != std::floor(slabs)) {
                throw formats_error(format_message("%s: the value of column %d, row %d is %s, not a whole number of "
                                                   "slabs; give --slab-thickness to turn metres into slabs",
                                                   grid.source.c_str(), x, y, significant(v, 9).c_str()));
            }
            // Must precede the cast, as converting a double outside the 16-bit range is undefined.
            // Infinity equals its own floor, so it is this test that catches it.
            if (!(slabs >= -32768 && slabs <= 32767)) {
                throw formats_error(format_message(
                    "%s: the value of column %d, row %d is %s%s, beyond the heights a cell holds (-32768 to 32767 slabs)",
                    grid.source.c_str(), x, y, significant(v, 9).c_str(),
                    t > 0 ? format_message(", %s slabs of %s", significant(slabs, 9).c_str(), significant(t, 9).c_str()).c_str()
                          : " slabs"));
            }
            // The landscape is indexed column first, whereas the window's values lie row by row.
            land.cells[x][y].height = static_cast<std::int16_t>(slabs);
        }
    }
}

// Values are taken as they are: the slab thickness plays no part and fills are not rounded.
void import_vegetation(const raster& grid, const import_options& options, landscape& land, std::string& note) {
    std::vector<std::uint8_t> filled;
    const std::vector<double> values = window_values(grid, options, land.size_x, land.size_y, note, filled);
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            const double v = values[static_cast<std::size_t>(y) * land.size_x + x];
            // Filled cells are tested as well, so a given fill of 2 is refused at the first gap.
            // Written as a negation, the test also refuses NaN, for which both comparisons are
            // false.
            if (!(v >= 0 && v <= 1)) {
                throw formats_error(format_message("%s: the value of column %d, row %d is %s, and vegetation lies from 0 "
                                                   "to 1",
                                                   grid.source.c_str(), x, y, significant(v, 9).c_str()));
            }
            // Narrowing to float cannot leave the range, as 0 and 1 are exact in both types.
            land.cells[x][y].vegetation = static_cast<float>(v);
        }
    }
}

} // namespace formats
