// The parts of the module vegdune._vegdune, bound each in its own file by
// concern; PYBIND11_MODULE in vegdune_module.cpp calls them.
#pragma once

#include <pybind11/pybind11.h>

namespace vegdune_python {

// vegdune.read(SOURCE): the grids of a run's part, a snapshot or a series (grids.cpp).
void bind_grids(pybind11::module_& m);

} // namespace vegdune_python
