// The extension vegdune._vegdune: runs of the one run flow's simulation, their
// cells as numpy views, and the library tools (the landscape generator,
// statistics, pictures, grids, dunes). The package vegdune
// (python/vegdune/__init__.py) re-exports it and adds what is plainer in
// Python. Each concern is bound in a file of its own (module_parts.h).
#include <pybind11/pybind11.h>

#include "model/model.h"
#include "python/module_parts.h"
#include "python/run_handle.h"
#include "run/run_flow.h"
#include "run/version.h"

namespace py = pybind11;

namespace vegdune_python {

void bind_refusals(py::module_& m) {
    static py::exception<run_stopped> stopped(m, "RunStopped", PyExc_RuntimeError);
    stopped.doc() = R"doc(The dynamics reached a state from which the run cannot go on.

An event that could never end, or a height past its 16-bit range. The
landscape is consistent: save it as it stands. A RuntimeError.
)doc";
    // A refusal is a ValueError with the text the programs print, in one line.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const run_refused& refusal) {
            PyErr_SetString(PyExc_ValueError, one_line(refusal.what()).c_str());
        } catch (const run_stopped& stop) {
            PyErr_SetString(stopped.ptr(), stop.what());
        }
    });
}

} // namespace vegdune_python

PYBIND11_MODULE(_vegdune, m) {
    using namespace vegdune_python;
    m.doc() = "The compiled core of the package vegdune; use the package itself (import vegdune).";
    bind_refusals(m);
    run_class run = bind_run(m);
    bind_run_cells(run);
    bind_run_files(m, run);
    bind_landscapes(m, run);
    bind_pictures(m);
    bind_dunes(m);
    m.attr("SEED_MAX") = SEED_MAX;
    m.attr("GRID_MAX") = GRID_MAX;
    m.attr("__version__") = program_version();
    bind_grids(m);
}
