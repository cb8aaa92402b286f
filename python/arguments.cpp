// The module's conversions of Python arguments (arguments.h).
#include "python/arguments.h"

#include <pybind11/stl.h>

#include "rundir/run_directory.h"

namespace py = pybind11;

namespace vegdune_python {

// The text is copied out of the Python object, so the result can be read later without the GIL.
std::string path_text(py::handle path) {
    return py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
}

long long whole_number(py::handle number) { return number.cast<long long>(); }

// A pair is rewritten as text, (2, -1) becoming "2,-1", so that both forms meet the same parser
// and the same refusals.
wind_period hop_of(const py::handle& wind) {
    if (py::isinstance<py::str>(wind)) return tools::parse_wind(wind.cast<std::string>());
    const auto hop = wind.cast<std::pair<long long, long long>>();
    return tools::parse_wind(std::to_string(hop.first) + "," + std::to_string(hop.second));
}

} // namespace vegdune_python
