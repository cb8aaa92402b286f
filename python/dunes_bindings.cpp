// The dunes of the module: vegdune.dunes, vegdune.field and vegdune.track on
// height and vegetation arrays (the package hands a Run's own), as numpy
// record arrays whose fields are the columns of vegdune-dunes' tables.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>

#include "analysis/dunes.h"
#include "python/module_parts.h"
#include "rundir/run_directory.h"

namespace py = pybind11;

namespace vegdune_python {

namespace {

using heights_array = py::array_t<long long, py::array::c_style | py::array::forcecast>;
using vegetation_array = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Copies the Python arrays into a grid that owns its data, so the analysis can run without the
// GIL. Both array types ask for C order, which makes the data one contiguous block, row after row:
// for a shape of (2, 3), ny is 2, nx is 3 and the cell at y 1, x 2 is element 5. They also force
// the conversion of other number types, so a height of 2.7 arrives as 2.
tools::dune_grid grid_from(const heights_array& heights, const py::object& vegetation, double slab_height) {
    if (heights.ndim() != 2 || heights.shape(0) < 1 || heights.shape(1) < 1) {
        throw tools::tool_error("heights must be a 2-D array, rows y and columns x");
    }
    tools::dune_grid g;
    g.ny = static_cast<int>(heights.shape(0));
    g.nx = static_cast<int>(heights.shape(1));
    // The negated comparison refuses NaN as well as zero and below; infinity needs the second
    // test.
    if (!(slab_height > 0) || !std::isfinite(slab_height)) throw tools::tool_error("slab_height must be a number above 0");
    g.slab_height = static_cast<float>(slab_height);
    // Widened before the multiplication, so the product is not computed in int, where a large grid
    // could overflow.
    const std::size_t cells = static_cast<std::size_t>(g.nx) * g.ny;
    g.height.assign(heights.data(), heights.data() + cells);
    g.vegetation.assign(cells, 0.0f);
    if (!vegetation.is_none()) {
        // `v` may be a converted copy, so it has to stay alive until its data has been copied
        // below.
        const auto v = vegetation.cast<vegetation_array>();
        if (v.ndim() != 2 || v.shape(0) != g.ny || v.shape(1) != g.nx) {
            throw tools::tool_error("vegetation must be an array of the heights' shape");
        }
        g.vegetation.assign(v.data(), v.data() + cells);
    }
    return g;
}

// Takes a pair or None, not the text form that hop_of accepts. A pair goes through parse_wind as
// text, so its refusals apply here too.
wind_period wind_from(const py::object& wind) {
    if (wind.is_none()) return {1, 0, 0};
    const auto hop = wind.cast<std::pair<long long, long long>>();
    return tools::parse_wind(std::to_string(hop.first) + "," + std::to_string(hop.second));
}

// A record array of `rows` with one field per column of the declaration.
template <class Row>
py::object records(const std::vector<tools::table_column<Row>>& columns, const std::vector<Row>& rows) {
    const py::module_ np = py::module_::import("numpy");
    py::list fields;
    for (const auto& c : columns) {
        // 64-bit integers, doubles, or text of up to 16 characters; numpy cuts longer text without
        // an error, so a longer word in a text column needs a wider format.
        const char* format = c.kind == tools::column_kind::whole ? "i8" : c.kind == tools::column_kind::real ? "f8" : "U16";
        fields.append(py::make_tuple(c.name, format));
    }
    py::object out = np.attr("zeros")(rows.size(), np.attr("dtype")(fields));
    for (const auto& c : columns) {
        py::list values;
        for (const Row& row : rows) {
            // The kind decides which accessor is called, and the other one may be null, as in
            // link_columns.
            if (c.kind == tools::column_kind::text) {
                values.append(c.text(row));
            } else if (c.kind == tools::column_kind::whole) {
                // Whole columns also deliver their number as a double; rounding gives back the
                // integer, where a plain cast would turn 2.9999 into 2.
                values.append(static_cast<long long>(std::llround(c.number(row))));
            } else {
                values.append(c.number(row));
            }
        }
        // Each column is assigned in one go, which lets numpy convert the list. Without rows the
        // array keeps its fields and a length of 0, so callers can still read the columns.
        if (!rows.empty()) out[py::str(c.name)] = values;
    }
    // The view adds access by attribute (out.dx beside out["dx"]) without copying the records.
    return out.attr("view")(np.attr("recarray"));
}

// A landscape with what was found on it, kept together because measure_field and track_dunes read
// the grid beside the maps. The order of the members matters to the braced initialisation in
// analyse.
struct analysed {
    tools::dune_grid grid;
    tools::crest_map crests;
    tools::dune_map dunes;
};

// Reads the Python arguments into the grid first and lets go of the GIL only then; from there on
// it touches C++ data alone. The crests come before the dunes, which are found from them. The GIL
// is taken again when `free` is destroyed, on return as well as when an exception leaves, so the
// caller can build Python objects at once.
analysed analyse(const heights_array& h, const py::object& v, double slab, wind_period wind) {
    analysed a{grid_from(h, v, slab), {}, {}};
    py::gil_scoped_release free;
    a.crests = tools::find_crests(a.grid, wind);
    a.dunes = tools::find_dunes(a.grid, wind, a.crests);
    return a;
}

// The links of a track with their iterations and celerities.
struct link_row {
    tools::track_link link;
    // field_dx and field_dy belong to the whole track and repeat in each of its rows, since a
    // record array has no place for single figures.
    double field_dx, field_dy, celerity;
};

// The columns of a track's record array, in the order Python sees them. Built on the first call
// and kept, so the reference stays valid. Whole numbers pass through double and are rounded back
// in records; `event` is the one text column, with a null number accessor.
const std::vector<tools::table_column<link_row>>& link_columns() {
    using c = tools::table_column<link_row>;
    static const std::vector<c> columns = {
        {"dune", tools::column_kind::whole, "", [](const link_row& r) { return double(r.link.dune); }, nullptr},
        {"next_dune", tools::column_kind::whole, "", [](const link_row& r) { return double(r.link.next_dune); }, nullptr},
        {"dx", tools::column_kind::real, "", [](const link_row& r) { return r.link.dx; }, nullptr},
        {"dy", tools::column_kind::real, "", [](const link_row& r) { return r.link.dy; }, nullptr},
        {"celerity", tools::column_kind::real, "", [](const link_row& r) { return r.celerity; }, nullptr},
        {"overlap", tools::column_kind::whole, "", [](const link_row& r) { return double(r.link.overlap); }, nullptr},
        {"event", tools::column_kind::text, "", nullptr, [](const link_row& r) { return r.link.event; }},
        {"field_dx", tools::column_kind::real, "", [](const link_row& r) { return r.field_dx; }, nullptr},
        {"field_dy", tools::column_kind::real, "", [](const link_row& r) { return r.field_dy; }, nullptr},
    };
    return columns;
}

const char* const dunes_doc = R"doc(The dunes of a landscape, one record a dune; vegdune.dunes calls it.

Parameters
----------
heights : array_like of int, shape (ny, nx)
    Heights in slabs, rows y and columns x.
vegetation : array_like of float or None
    Of the heights' shape; None: bare.
slab_height : float
    Metres a slab, above 0.
wind : tuple of int or None
    (dx, dy); None: (1, 0).

Returns
-------
numpy.recarray
    The columns of vegdune-dunes' dunes.csv.

Raises
------
ValueError
    Heights that are not a 2-D array, vegetation of another shape, a
    slab_height not above 0, a calm wind.

Notes
-----
The dunes are found without the GIL.
)doc";

const char* const field_doc = R"doc(The field figures of a landscape; vegdune.field calls it.

Parameters
----------
heights, vegetation, slab_height, wind
    As for _dunes.

Returns
-------
dict
    The columns of vegdune-dunes' field.csv.

Raises
------
ValueError
    As for _dunes.

Notes
-----
The dunes are found without the GIL.
)doc";

const char* const track_doc = R"doc(The dunes of landscape a matched to those of b; vegdune.track calls it.

Parameters
----------
heights_a, vegetation_a, heights_b, vegetation_b
    The two landscapes, as for _dunes.
slab_height, wind
    As for _dunes.
iterations : float
    Iterations from a to b, for the celerities; 0 or less: nan.

Returns
-------
numpy.recarray
    dune, next_dune, dx, dy, celerity, overlap, event, field_dx, field_dy.

Raises
------
ValueError
    As for _dunes; two landscapes of different sizes.

Notes
-----
The dunes are found and followed without the GIL.
)doc";

} // namespace

// Registers the three functions on the module. They follow one path: convert the wind, analyse,
// then build the Python result with the GIL held. The wind is converted before the arrays are
// examined, so a bad wind is reported ahead of a bad shape.
void bind_dunes(py::module_& m) {
    m.def(
        "_dunes",
        [](const heights_array& h, const py::object& v, double slab, const py::object& wind) {
            const analysed a = analyse(h, v, slab, wind_from(wind));
            return records(tools::dune_columns(), a.dunes.dunes);
        },
        py::arg("heights"), py::arg("vegetation"), py::arg("slab_height"), py::arg("wind"), dunes_doc);
    m.def(
        "_field",
        [](const heights_array& h, const py::object& v, double slab, const py::object& wind) {
            const wind_period w = wind_from(wind);
            const analysed a = analyse(h, v, slab, w);
            const tools::field_figures f = tools::measure_field(a.grid, w, a.dunes, a.crests);
            py::dict out;
            for (const auto& c : tools::field_columns()) {
                // Any column that is not whole is read through `number`, so a text column among
                // the field's figures would need a branch of its own, as records has.
                if (c.kind == tools::column_kind::whole) {
                    out[c.name] = static_cast<long long>(std::llround(c.number(f)));
                } else {
                    out[c.name] = c.number(f);
                }
            }
            return out;
        },
        py::arg("heights"), py::arg("vegetation"), py::arg("slab_height"), py::arg("wind"), field_doc);
    m.def(
        "_track",
        [](const heights_array& ha, const py::object& va, const heights_array& hb, const py::object& vb, double slab,
           const py::object& wind, double iterations) {
            const wind_period w = wind_from(wind);
            // Landscape a is analysed completely before b, so its refusals come first. Both use
            // the same slab height and wind, which keeps their dunes comparable.
            const analysed a = analyse(ha, va, slab, w), b = analyse(hb, vb, slab, w);
            // Each landscape is checked on its own in grid_from; that the two match can be tested
            // only here, and has to be before they are followed cell against cell.
            if (a.grid.nx != b.grid.nx || a.grid.ny != b.grid.ny) throw tools::tool_error("the two landscapes differ in size");
            tools::dune_tracks t;
            {
                // The inner block ends the release before records is called below, which creates
                // Python objects and needs the GIL.
                py::gil_scoped_release free;
                t = tools::track_dunes(a.grid, a.dunes, b.grid, b.dunes);
            }
            std::vector<link_row> rows;
            for (const tools::track_link& l : t.links) {
                // A link with 0 as either dune has no pair to measure between, so its celerity is
                // NaN, as it is when iterations is 0, negative or NaN. Otherwise it is the
                // distance over the iterations: dx 3 and dy 4 over 10 iterations give 5 / 10 =
                // 0.5.
                const bool moved = l.dune != 0 && l.next_dune != 0;
                const double celerity = moved && iterations > 0 ? std::hypot(l.dx, l.dy) / iterations
                                                                : std::numeric_limits<double>::quiet_NaN();
                rows.push_back({l, t.field_dx, t.field_dy, celerity});
            }
            return records(link_columns(), rows);
        },
        py::arg("heights_a"), py::arg("vegetation_a"), py::arg("heights_b"), py::arg("vegetation_b"), py::arg("slab_height"),
        py::arg("wind"), py::arg("iterations"), track_doc);
}

} // namespace vegdune_python
