/*
 * Lowers a raster's values, in place and in their own unit, by a base, so that what remains is the
 * thickness of sand. parse_base turns the option's text into a rule, subtract_base applies it, and
 * thick_sheet_warning judges the thinnest cell of the raster it is given, so it is meaningful on
 * the result of the subtraction. The missing flags are consulted throughout and never changed.
 * Since heights are turned into slabs from these values, the base has to come off before the
 * import.
 */
#include "formats/terrain_base.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "formats/common.h"

namespace formats {

namespace {

// The thinnest sand that still passes for a sheet over bare ground: a thicker
// floor of sand everywhere is far more likely a datum left in the values.
constexpr double THICK_SHEET_M = 50.0;

// Returns false when no cell has a value: low then stays at plus infinity and high at minus
// infinity. Callers must not use the two bounds in that case.
bool present_range(const raster& r, double& low, double& high) {
    low = INFINITY;
    high = -INFINITY;
    for (std::size_t k = 0; k < r.values.size(); ++k) {
        if (r.missing[k]) continue;
        low = std::min(low, r.values[k]);
        high = std::max(high, r.values[k]);
    }
    return low <= high;
}

// Later loops use one index for both rasters, which is valid only when their columns and rows
// agree.
void check_same_grid(const raster& terrain, const raster& base) {
    if (base.columns != terrain.columns || base.rows != terrain.rows) {
        throw formats_error(format_message("%s: %d x %d cells, but the terrain %s has %d x %d: a base grid covers the "
                                           "terrain cell for cell",
                                           base.source.c_str(), base.columns, base.rows, terrain.source.c_str(),
                                           terrain.columns, terrain.rows));
    }
    // Positions are compared only when both rasters carry one; otherwise equal size is enough. The
    // comparison is exact, without tolerance, so grids shifted by a fraction of a cell are
    // refused.
    if (base.place && terrain.place &&
        (base.place->georef.x_origin != terrain.place->georef.x_origin ||
         base.place->georef.y_origin != terrain.place->georef.y_origin || base.place->cell_size != terrain.place->cell_size)) {
        throw formats_error(format_message("%s: its corner (%s, %s) and cells of %s differ from the terrain's (%s, %s) "
                                           "and %s: a base grid covers the terrain cell for cell",
                                           base.source.c_str(), significant(base.place->georef.x_origin, 9).c_str(),
                                           significant(base.place->georef.y_origin, 9).c_str(),
                                           significant(base.place->cell_size, 9).c_str(),
                                           significant(terrain.place->georef.x_origin, 9).c_str(),
                                           significant(terrain.place->georef.y_origin, 9).c_str(),
                                           significant(terrain.place->cell_size, 9).c_str()));
    }
}

} // namespace

// The order of the tests decides ambiguous names: "min" and anything that reads fully as a number
// win over a file so called. A file named 12 can still be given as ./12, which strtod does not
// accept.
base_rule parse_base(const std::string& text, const std::string& option) {
    base_rule rule;
    if (text.empty()) throw formats_error(option + " needs min, a level or a grid file");
    if (text == "min") {
        rule.how = base_rule::lowest;
        return rule;
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A name that merely starts with digits, such as 3m.asc, leaves text unread and goes on to the
    // file test.
    if (end != text.c_str() && *end == '\0') {
        if (!std::isfinite(v)) throw formats_error(option + " " + text + " is not a finite level");
        rule.how = base_rule::level;
        rule.level_value = v;
        return rule;
    }
    struct stat info;
    // A raster's name may end in a colon and a suffix: for dem.nc:height the file looked for is
    // dem.nc. The whole text is tried first, so a file with a colon in its own name is found too.
    // The rule keeps the full text for read_raster.
    const std::string file = text.substr(0, text.rfind(':') == std::string::npos ? text.size() : text.rfind(':'));
    if (::stat(text.c_str(), &info) != 0 && ::stat(file.c_str(), &info) != 0) {
        throw formats_error(option + " " + text + " is neither min, a level nor a grid file");
    }
    rule.how = base_rule::grid;
    rule.file = text;
    return rule;
}

void subtract_base(raster& terrain, const base_rule& rule, std::string& note) {
    note.clear();
    if (rule.how == base_rule::none) return;
    double low = 0, high = 0;
    // Taken before any value changes, as the lowest cell is itself the level to subtract.
    const bool any = present_range(terrain, low, high);
    std::string what;
    if (rule.how == base_rule::grid) {
        const raster base = read_raster(rule.file);
        check_same_grid(terrain, base);
        // Every cell is checked before any changes: a refused base leaves the terrain as it was.
        for (std::size_t k = 0; k < terrain.values.size(); ++k) {
            // Gaps in the base matter only beneath terrain that has a value; where the terrain is
            // missing too, nothing is subtracted.
            if (terrain.missing[k]) continue;
            if (base.missing[k]) {
                throw formats_error(format_message("%s: the cell at column %zu, row %zu holds no value, under a cell of "
                                                   "the terrain %s that has one",
                                                   base.source.c_str(), k % base.columns, k / base.columns,
                                                   terrain.source.c_str()));
            }
        }
        for (std::size_t k = 0; k < terrain.values.size(); ++k) {
            if (!terrain.missing[k]) terrain.values[k] -= base.values[k];
        }
        what = "the grid " + base.source;
    } else {
        // A terrain without any value takes level 0 instead of the infinity left in low, which
        // would otherwise appear in the note. For cells of 105 and 112, the lowest cell as base
        // leaves 0 and 7, and a level of 110 leaves -5 and 2.
        const double level = rule.how == base_rule::lowest ? (any ? low : 0.0) : rule.level_value;
        for (std::size_t k = 0; k < terrain.values.size(); ++k) {
            if (!terrain.missing[k]) terrain.values[k] -= level;
        }
        what = rule.how == base_rule::lowest ? "its lowest cell, " + significant(level, 9) : "the level " + significant(level, 9);
    }
    long long below = 0;
    // Counts strictly negative results, so a cell exactly at the base is left out. With the lowest
    // cell as base the count is therefore 0; a level or a grid can lie above the terrain.
    for (std::size_t k = 0; k < terrain.values.size(); ++k) below += !terrain.missing[k] && terrain.values[k] < 0;
    note = "the sand is the terrain " + terrain.source + " above " + what +
           " (vegdune has no non-erodible surface: every slab above the base can be blown away)";
    if (below > 0) {
        note += format_message("; %lld cell%s below the base %s bare ground", below, below == 1 ? "" : "s",
                               below == 1 ? "is" : "are");
    }
}

// The thinnest cell decides, not the average: a single bare cell is enough to keep a field of very
// high dunes from being reported. A raster without values gives no warning.
std::optional<std::string> thick_sheet_warning(const raster& sand, double slab_thickness) {
    double low = 0, high = 0;
    if (!present_range(sand, low, high)) return std::nullopt;
    // With a thickness given the values are metres already. Without one, a lowest cell of 620
    // slabs counts as 62 m and is reported, while 500 slabs, exactly 50 m, is not.
    const double unit = slab_thickness > 0 ? 1.0 : 0.1; // metres a value stands for (slabs: of 0.1 m, as by default)
    if (!(low * unit > THICK_SHEET_M)) return std::nullopt;
    // Slab counts are rounded as the import rounds them, so the message shows the heights the run
    // would get: 312 m in slabs of 0.1 m reads as 3120 slabs.
    const std::string range =
        slab_thickness > 0
            ? format_message("%s to %s m thick (%s to %s slabs of %s m)", significant(low, 6).c_str(),
                             significant(high, 6).c_str(), significant(std::round(low / slab_thickness), 6).c_str(),
                             significant(std::round(high / slab_thickness), 6).c_str(), significant(slab_thickness, 6).c_str())
            : format_message("%s to %s slabs thick", significant(low, 6).c_str(), significant(high, 6).c_str());
    return sand.source + ": the sand would be " + range + ", nowhere thinner than " +
           significant(low, 6) + (slab_thickness > 0 ? " m" : " slabs") +
           ": these look like elevations above a datum, not sand. vegdune has no non-erodible surface, so all of it "
           "would be sand free to move; give --base min (the sand above the lowest cell), --base LEVEL or --base FILE "
           "(a grid of the ground beneath) to take the sand alone";
}

} // namespace formats
