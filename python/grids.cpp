// vegdune.read: the grids any name of a run's grids gives, as numpy arrays,
// read by the tools' own resolver and readers (formats/grid_source.h).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/grid_source.h"
#include "formats/netcdf_grid.h"
#include "formats/run_snapshots.h"
#include "python/module_parts.h"
#include "rundir/run_directory.h"

namespace py = pybind11;

namespace vegdune_python {

namespace {

// The switch covers every run_part by name. latest breaks out of it to the last return, which also
// gives a word for a value that is none of the enumerators, so no path runs off the end.
const char* part_word(formats::run_part part) {
    switch (part) {
    case formats::run_part::input: return "input";
    case formats::run_part::results: return "results";
    case formats::run_part::snapshot: return "snapshot";
    case formats::run_part::latest: break;
    }
    return "latest";
}

// The three layers of a landscape as arrays of (size_y, size_x), row y = 0 first, as the run's views are.
py::dict grids_of(const landscape& land, long long iteration, const std::string& label, const char* part) {
    const py::ssize_t nx = land.size_x;
    const py::ssize_t ny = land.size_y;
    // Each call allocates new arrays, so the dict shares no memory with land. read_source depends
    // on this when it reads every snapshot of a series into one landscape.
    py::array_t<std::int16_t> heights({ny, nx});
    py::array_t<float> vegetation({ny, nx});
    py::array_t<std::int16_t> changes({ny, nx});
    // The unchecked accessors leave out the bounds test on each access. The loops must therefore
    // keep to ny and nx, the shape the arrays were made with.
    auto h = heights.mutable_unchecked<2>();
    auto v = vegetation.mutable_unchecked<2>();
    auto c = changes.mutable_unchecked<2>();
    for (py::ssize_t y = 0; y < ny; ++y) {
        for (py::ssize_t x = 0; x < nx; ++x) {
            // The grid is indexed x first and the arrays y first: cells[3][1] lands in row 1,
            // column 3.
            const cell& at = land.cells[x][y];
            h(y, x) = at.height;
            v(y, x) = at.vegetation;
            c(y, x) = at.net_change;
        }
    }
    py::dict d;
    d["heights"] = heights;
    d["vegetation"] = vegetation;
    d["net_change"] = changes;
    d["iteration"] = iteration;
    d["label"] = label;
    d["part"] = part;
    return d;
}

py::object read_source(const py::object& source_arg) {
    // os.fsdecode takes str, bytes and path objects alike and raises TypeError for the rest. It
    // needs the GIL, so the name becomes a C++ string before any file is read.
    const std::string name = py::module_::import("os").attr("fsdecode")(source_arg).cast<std::string>();
    if (tools::is_file(name) && formats::looks_like_netcdf(name)) {
        // A snapshot series: every snapshot, in order.
        std::vector<int> iterations;
        {
            // The inner block ends the release before the Python list is made, since pybind11
            // objects may be touched only with the GIL held.
            py::gil_scoped_release release;
            iterations = formats::series_iterations(name);
        }
        py::list all;
        // One landscape serves the whole series: each read fills it, and grids_of copies the
        // layers out before the next read overwrites them.
        auto land = std::make_unique<landscape>();
        for (const int iteration : iterations) {
            {
                py::gil_scoped_release release;
                formats::read_series_snapshot(name, iteration, *land);
            }
            all.append(grids_of(*land, iteration, name + ", iteration " + std::to_string(iteration), "snapshot"));
        }
        return all;
    }
    const std::optional<formats::run_source> source = formats::parse_run_source(name);
    if (!source) {
        throw py::value_error("no such run directory or snapshot series: " + name +
                              " (give DIR, DIR:input, DIR:results, DIR:snapshot:K, DIR:snapshot:last or a series "
                              "FILE.nc)");
    }
    // Both are declared outside the block so that they outlive the released section and can be
    // turned into Python objects once the GIL is back.
    std::unique_ptr<landscape> land;
    formats::run_grids grids;
    {
        py::gil_scoped_release release;
        tools::run_directory run = tools::open_run_directory(source->dir);
        grids = formats::resolve_run_source(run, *source);
        // The landscape starts as a copy of the record's, so its sizes are there for grids_of. The
        // run directory itself is closed over by the block and gone after it.
        land = std::make_unique<landscape>(run.record->land);
        formats::read_grid_set(grids.set, *land, true);
    }
    return grids_of(*land, grids.iteration, grids.label, part_word(grids.part));
}

} // namespace

void bind_grids(py::module_& m) {
    // No call_guard is given here: read_source makes Python objects in its body and lets go of the
    // GIL itself around the file work.
    m.def("read", &read_source, py::arg("source"), R"doc(The grids a name of a run's grids gives, as vegdune-render and vegdune-export read them.

Parameters
----------
source : str or path
    A run directory DIR (its latest state: its results once it has saved
    them, else its last snapshot, else its input), DIR:input, DIR:results,
    DIR:snapshot:K, DIR:snapshot:last, or a snapshot series FILE.nc of
    vegdune-run --netcdf.

Returns
-------
dict or list of dict
    ``heights`` (int16, slabs), ``vegetation`` (float32) and ``net_change``
    (int16) as arrays of (size_y, size_x), row y = 0 first; ``iteration``,
    ``label`` (as vegdune-render labels the panel) and ``part`` ('input',
    'results' or 'snapshot'). A series gives a list, one dict a snapshot.

Raises
------
ValueError
    With the tools' text: results not saved yet, a snapshot not there, a run
    directory that is none, a grid or series that cannot be read.

Notes
-----
The files are read without the GIL.
)doc");
}

} // namespace vegdune_python
