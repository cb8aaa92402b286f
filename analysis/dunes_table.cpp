// The one declaration of the columns of the dune and field tables.
#include <cmath>

#include "analysis/dunes.h"

namespace tools {

namespace {

using dc = table_column<dune>;
using fc = table_column<field_figures>;

// Only the sign counts; horns_of gives 1, -1, or 0 for a dune without horns.
const char* horn_text(int direction) { return direction > 0 ? "downwind" : direction < 0 ? "upwind" : "none"; }

// Makes one plain function per class index, whose address can stand in a column where the other
// entries use a lambda. The index is fixed at compile time because such a function has no room to
// carry it as data.
template <int Kind>
double fraction_of(const field_figures& f) { return f.class_fraction[Kind]; }

} // namespace

// Each entry gives a name, a kind, a description, then a getter for numbers and one for text. The
// kind decides which getter column_text calls, so a whole or real column must fill the first and a
// text column the second; the other is null. Whole figures pass through double, which holds
// integers exactly up to 2^53.
const std::vector<dc>& dune_columns() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing. The order of the entries is the order of the columns for
    // whoever walks the list.
    static const std::vector<dc> columns = {
        {"dune", column_kind::whole, "id, 1, 2, ... in the order the grid is scanned (row 0 first)",
         [](const dune& d) { return double(d.id); }, nullptr},
        {"x", column_kind::real, "centroid of the footprint, cells (0 to size_x)", [](const dune& d) { return d.x; }, nullptr},
        {"y", column_kind::real, "centroid of the footprint, cells (0 to size_y)", [](const dune& d) { return d.y; }, nullptr},
        {"area", column_kind::whole, "cells of the footprint", [](const dune& d) { return double(d.area); }, nullptr},
        {"volume", column_kind::whole, "slabs above the interdune level, summed over the footprint",
         [](const dune& d) { return double(d.volume); }, nullptr},
        {"max_height", column_kind::whole, "slabs above the interdune level at the highest cell",
         [](const dune& d) { return double(d.max_height); }, nullptr},
        {"length", column_kind::real, "extent of the footprint along the wind, cells", [](const dune& d) { return d.length; }, nullptr},
        {"width", column_kind::real, "extent across the wind, cells", [](const dune& d) { return d.width; }, nullptr},
        {"orientation", column_kind::real, "degrees from the wind to the footprint's long axis, -90 to 90",
         [](const dune& d) { return d.orientation; }, nullptr},
        {"horns", column_kind::whole, "arms standing apart at one end", [](const dune& d) { return double(d.horns); }, nullptr},
        {"horn_direction", column_kind::text, "where the horns point: downwind, upwind or none", nullptr,
         [](const dune& d) { return std::string(horn_text(d.horn_direction)); }},
        {"slip_face", column_kind::whole, "brink cells on the dune", [](const dune& d) { return double(d.slip_face); }, nullptr},
        {"vegetated_fraction", column_kind::real, "share of its cells with vegetation 0.3 or more",
         [](const dune& d) { return d.vegetated_fraction; }, nullptr},
        {"peak_x", column_kind::whole, "column of the highest cell", [](const dune& d) { return double(d.peak_x); }, nullptr},
        {"peak_y", column_kind::whole, "row of the highest cell", [](const dune& d) { return double(d.peak_y); }, nullptr},
        {"class", column_kind::text, "barchan, transverse_ridge, parabolic, nebkha, dome or unclassified", nullptr,
         [](const dune& d) { return std::string(class_name(d.kind)); }},
    };
    return columns;
}

// The columns of the whole field, under the same rule of kinds and getters as dune_columns. The
// class fractions are tied to their names only by the number given to fraction_of, 0 for barchan
// to 5 for unclassified. That numbering must follow the order in which class_fraction is filled; a
// mismatch would still compile and put shares under the wrong names.
const std::vector<fc>& field_columns() {
    // Some names, such as vegetated_fraction, also occur among the dune columns with another
    // meaning: there a share of one dune's cells, here of the field's. The two lists therefore
    // can't be merged by name.
    static const std::vector<fc> columns = {
        {"dunes", column_kind::whole, "dunes found", [](const field_figures& f) { return double(f.dunes); }, nullptr},
        {"density", column_kind::real, "dunes per 10 000 cells", [](const field_figures& f) { return f.density; }, nullptr},
        {"spacing_along", column_kind::real, "cells between repeats of the heights along the wind; 0: none",
         [](const field_figures& f) { return f.spacing_along; }, nullptr},
        {"spacing_across", column_kind::real, "cells between repeats across the wind; 0: none",
         [](const field_figures& f) { return f.spacing_across; }, nullptr},
        {"crest_length", column_kind::real, "cells of crest line per cell of area",
         [](const field_figures& f) { return f.crest_length; }, nullptr},
        {"defects", column_kind::real, "crest ends and junctions per cell of crest line",
         [](const field_figures& f) { return f.defects; }, nullptr},
        {"crest_angle", column_kind::real, "degrees between the crests and the wind (90: across it)",
         [](const field_figures& f) { return f.crest_angle; }, nullptr},
        {"mean_area", column_kind::real, "cells", [](const field_figures& f) { return f.mean_area; }, nullptr},
        {"sd_area", column_kind::real, "cells", [](const field_figures& f) { return f.sd_area; }, nullptr},
        {"mean_volume", column_kind::real, "slabs", [](const field_figures& f) { return f.mean_volume; }, nullptr},
        {"sd_volume", column_kind::real, "slabs", [](const field_figures& f) { return f.sd_volume; }, nullptr},
        {"mean_height", column_kind::real, "slabs of max_height", [](const field_figures& f) { return f.mean_height; }, nullptr},
        {"sd_height", column_kind::real, "slabs of max_height", [](const field_figures& f) { return f.sd_height; }, nullptr},
        {"fraction_barchan", column_kind::real, "share of the dunes of this class", &fraction_of<0>, nullptr},
        {"fraction_transverse_ridge", column_kind::real, "", &fraction_of<1>, nullptr},
        {"fraction_parabolic", column_kind::real, "", &fraction_of<2>, nullptr},
        {"fraction_nebkha", column_kind::real, "", &fraction_of<3>, nullptr},
        {"fraction_dome", column_kind::real, "", &fraction_of<4>, nullptr},
        {"fraction_unclassified", column_kind::real, "", &fraction_of<5>, nullptr},
        {"sandless_fraction", column_kind::real, "cells with height 0 or less (bare ground)",
         [](const field_figures& f) { return f.sandless_fraction; }, nullptr},
        {"sand_fraction", column_kind::real, "cells with sand", [](const field_figures& f) { return f.sand_fraction; }, nullptr},
        {"vegetated_fraction", column_kind::real, "cells with vegetation 0.3 or more",
         [](const field_figures& f) { return f.vegetated_fraction; }, nullptr},
        {"unvegetated_fraction", column_kind::real, "cells with vegetation below 0.3",
         [](const field_figures& f) { return f.unvegetated_fraction; }, nullptr},
        {"vegetation_cover", column_kind::real, "mean vegetation over all cells",
         [](const field_figures& f) { return f.vegetation_cover; }, nullptr},
        {"vegetation_connectivity", column_kind::real, "share of the vegetated cells in the largest vegetated patch",
         [](const field_figures& f) { return f.vegetation_connectivity; }, nullptr},
        {"interdune_level", column_kind::whole, "slabs: the 10th percentile of the heights",
         [](const field_figures& f) { return double(f.interdune_level); }, nullptr},
        {"relief", column_kind::whole, "slabs: the 99th percentile of the heights above the interdune level, less that level",
         [](const field_figures& f) { return double(f.relief); }, nullptr},
    };
    return columns;
}

// Turns one figure of a row into the text of its table cell, with the column's kind choosing the
// form. The same body serves dunes and fields, since the row is only handed on to the column's
// getter.
template <class Row>
std::string column_text(const table_column<Row>& column, const Row& row) {
    // Must come before the number is read, because text columns have a null number getter. The
    // text is passed on as it is, without quoting or escaping, so a getter whose text holds a
    // separator would need that handled by the caller.
    if (column.kind == column_kind::text) return column.text(row);
    const double v = column.number(row);
    // Rounds to the nearest integer instead of cutting off, so a value of 2.9999999 still prints
    // as 3. The cast gives the argument the exact type that %lld expects.
    if (column.kind == column_kind::whole) return format_message("%lld", static_cast<long long>(std::llround(v)));
    // Eight significant digits: 1234.56789 prints as 1234.5679, and 123456789 as 1.2345679e+08.
    // Values nearer to zero than 1e-12 are printed as 0, which hides rounding residue such as
    // 3e-17 and also keeps a negative zero from showing as -0.
    return format_message("%.8g", std::fabs(v) < 1e-12 ? 0.0 : v);
}

// The template's body stands only in this .cpp, so other sources can link just to the row types
// instantiated here. A table with a new row type needs its own line.
template std::string column_text(const table_column<dune>&, const dune&);
template std::string column_text(const table_column<field_figures>&, const field_figures&);

} // namespace tools
