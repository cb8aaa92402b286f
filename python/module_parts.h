// The parts of the module vegdune._vegdune, bound each in its own file by
// concern; PYBIND11_MODULE in vegdune_module.cpp calls them.
//
// Where each function is bound it states how it holds the GIL: bound with
// py::call_guard<py::gil_scoped_release>(), its body is C++ work alone (a
// run's iterations, reading or writing a run's files) and runs without the
// GIL, its arguments converted before (arguments.h) and its result after, as
// pybind11 converts them. A function that reads or makes Python objects in its
// body holds the GIL, and where it also reads, draws or measures at length it
// lets go of the GIL around that work alone (its docstring's Notes say so).
#pragma once

#include <pybind11/pybind11.h>

namespace vegdune_python {

class run_handle;
using run_class = pybind11::class_<run_handle>;

// vegdune.RunStopped, and the translation of the two refusals (vegdune_module.cpp).
void bind_refusals(pybind11::module_& m);

// vegdune.Run itself, its position in the scenario, seeding, stepping and copies (runs.cpp).
run_class bind_run(pybind11::module_& m);
// The cells as numpy views, the parameters and the scenario (run_cells.cpp).
void bind_run_cells(run_class& run);
// vegdune.load and vegdune.resume; run.save, run.write and run.checkpoint (run_files.cpp).
void bind_run_files(pybind11::module_& m, run_class& run);
// vegdune.init's landscapes and run.stats, the figures of one (landscapes.cpp).
void bind_landscapes(pybind11::module_& m, run_class& run);
// vegdune.render: the figure of vegdune-render (pictures.cpp).
void bind_pictures(pybind11::module_& m);
// vegdune.read(SOURCE): the grids of a run's part, a snapshot or a series (grids.cpp).
void bind_grids(pybind11::module_& m);
// The dunes of height arrays, for vegdune.dunes, field and track (dunes_bindings.cpp).
void bind_dunes(pybind11::module_& m);

} // namespace vegdune_python
