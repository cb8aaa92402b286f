// The cells of a vegdune.Run as numpy views of its own memory, and its
// parameters and scenario as mappings, changed with the loader's checks.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "io/run_writers.h"
#include "model/parameters.h"
#include "python/module_parts.h"
#include "python/run_handle.h"

namespace py = pybind11;

namespace vegdune_python {

namespace {

// A view of one field of the cells, cells[x][y]: along a row (x) the step is a
// whole column of cells, the grid's stride.
template <class T>
py::array cell_view(const py::object& self, field_plane<T> (cell_grid::*field)()) {
    // self is taken as a Python object and not as a run_handle&, because the array made below
    // needs it as its base.
    run_handle& run = self.cast<run_handle&>();
    landscape& land = run.land();
    // The plane gives the address of the field in the first cell and the steps to its neighbours
    // in y and x. numpy counts strides in bytes, so a field can be viewed in place among the other
    // fields of a cell.
    const field_plane<T> plane = (land.cells.*field)();
    const std::vector<py::ssize_t> shape{land.size_y, land.size_x};
    const std::vector<py::ssize_t> strides{plane.step_y, plane.step_x};
    // Passing self as the base does two things: the view keeps the run alive, and pybind11 wraps
    // the memory instead of copying it. Without a base, writes to the array would never reach the
    // cells.
    return py::array_t<T>(shape, strides, plane.first, self);
}

// The base of a vegetation view: keeps the run alive and tells it when the
// view (and every view made from it) is gone.
struct vegetation_keeper {
    // A strong reference: while a keeper exists, the run and the cells behind its view cannot be
    // freed.
    py::object run;
};

// Built like cell_view, but with a capsule as base instead of the run, so that the run also learns
// when the memory can no longer be written through this view.
py::array vegetation_view(const py::object& self) {
    run_handle& run = self.cast<run_handle&>();
    landscape& land = run.land();
    const std::vector<py::ssize_t> shape{land.size_y, land.size_x};
    const field_plane<float> plane = land.cells.vegetation();
    const std::vector<py::ssize_t> strides{plane.step_y, plane.step_x};
    // The capsule's destructor runs when the last array based on it is gone; slices count, as they
    // hold on to their base. The run must be told before the keeper is deleted, because the keeper
    // may hold the last reference to it.
    py::capsule keeper(new vegetation_keeper{self}, [](void* p) {
        auto* keeper = static_cast<vegetation_keeper*>(p);
        keeper->run.cast<run_handle&>().vegetation_view_gone();
        delete keeper;
    });
    // Called once the capsule exists and before the array does. If making the array throws, the
    // capsule is still destroyed, so this call is matched by its vegetation_view_gone.
    run.vegetation_view_made();
    return py::array_t<float>(shape, strides, plane.first, keeper);
}

// Values assigned to a cell array, as a numpy array, refused unless they are
// numbers the cells can hold: real numbers (bool, integers, floats; not text,
// objects or complex numbers: TypeError), finite, and for heights and net
// changes whole and within -32768 ... 32767 (ValueError naming the first cell
// that is not), rather than cast as numpy would (NaN into int16 is 0).
py::object checked_cells(const py::object& values, const char* name, bool whole) {
    // asarray hands an existing array back as it is and turns lists and plain numbers into one, so
    // the tests below work for every kind of input.
    const py::module_ np = py::module_::import("numpy");
    const py::object array = np.attr("asarray")(values);
    const std::string kind = py::str(array.attr("dtype").attr("kind"));
    // numpy's kind letters: b is bool, i and u are signed and unsigned integers, f is float. Text,
    // objects, complex numbers and dates have other letters and are refused here.
    if (kind != "b" && kind != "i" && kind != "u" && kind != "f") {
        throw py::type_error(std::string("run.") + name + " takes real numbers, not values of dtype " +
                             std::string(py::str(array.attr("dtype"))));
    }
    // These cannot fail the tests below: a bool is 0 or 1, and any numpy integer is finite and
    // within float32's range. Integers meant for int16 cells still need the range test.
    if (kind == "b" || (kind != "f" && !whole)) return array;
    // The wider bounds are the largest finite float32. A float64 such as 1e39 is finite itself but
    // would become infinity in the cells.
    const double low = whole ? -32768.0 : -3.4028234663852886e38;
    const double high = whole ? 32767.0 : 3.4028234663852886e38;
    // float64 holds every int16 and float32 value exactly. A 64-bit integer may be rounded by it,
    // but only at sizes far outside the int16 bounds.
    const py::object as_float = array.attr("astype")("float64");
    py::object fits = np.attr("isfinite")(as_float);
    fits = fits.attr("__and__")(as_float.attr("__ge__")(low)).attr("__and__")(as_float.attr("__le__")(high));
    // A whole number equals its own floor: -2.0 passes, while 1.5 has floor 1 and fails.
    if (whole) fits = fits.attr("__and__")(np.attr("equal")(as_float, np.attr("floor")(as_float)));
    // The caller's array is returned, not the float64 copy; numpy converts it when it is assigned.
    // all() is true for an empty array, so that passes here.
    if (fits.attr("all")().cast<bool>()) return array;
    // argmin over booleans gives the flat index of the first false, and unravel_index turns it
    // into a position: index 7 in shape (2, 5) is [1, 2]. For a single number the position is an
    // empty tuple, and the message leaves out its "at" part.
    const py::tuple at = np.attr("unravel_index")(np.attr("argmin")(fits), array.attr("shape"));
    std::string where;
    for (std::size_t k = 0; k < at.size(); ++k) where += (k ? ", " : "") + std::string(py::str(at[k]));
    const std::string value = py::str(array.attr("__getitem__")(at));
    throw py::value_error(std::string("run.") + name + ": the value " + value + (at.size() ? " at [" + where + "]" : "") +
                          (whole ? " is not a whole number from -32768 to 32767" : " is not a finite number") +
                          "; nothing was changed");
}

template <class T>
void set_cells(const py::object& self, field_plane<T> (cell_grid::*member)(), const py::object& values,
               const char* name) {
    // The values are checked before __setitem__ runs, so a refusal leaves the cells untouched.
    // Assigning to the ellipsis writes into the run's memory and broadcasts: a single 3 fills
    // every cell.
    cell_view(self, member).attr("__setitem__")(py::ellipsis(), checked_cells(values, name, true));
}

// A check's refusal names the attribute it came from, not a file.
[[noreturn]] void refuse_setting(const run_refused& refusal, const std::string& attribute) {
    // rfind from position 0 tests whether the text starts with the file form. "Bad value in file:
    // run.parameters: X" becomes "Bad value in run.parameters: X"; any other text is passed on as
    // it is, on one line.
    std::string text = refusal.what();
    const std::string file_form = "Bad value in file: " + attribute + ": ";
    if (text.rfind(file_form, 0) == 0) text = "Bad value in " + attribute + ": " + text.substr(file_form.size());
    throw py::value_error(one_line(text));
}

// A single-precision parameter as the shortest decimal that reads back as it
// (0.4, as the parameter file says, rather than 0.4000000059604645).
py::float_ shown_float(float value) {
    // Going through the decimal text is what makes 0.4f show as 0.4, since a direct widening would
    // expose the digits float cannot hold.
    const double shown = std::strtod(float_text(value).c_str(), nullptr);
    const float back = static_cast<float>(shown);
    // The bytes are compared, not the values, so -0.0 is told from 0.0 and a NaN can match itself.
    // If the text does not read back to the same float, the exact widened value is shown instead.
    if (std::memcmp(&back, &value, sizeof value) == 0) return py::float_(shown);
    return py::float_(static_cast<double>(value));
}

py::object parameters_of(run_handle& run) {
    const landscape& land = run.land();
    py::dict d;
    for (const parameter_row& row : PARAMETERS) {
        // A row points at either a float member (real) or an integer one (whole), and a null real
        // selects the other.
        if (row.real) {
            d[row.name] = shown_float(land.*row.real);
        } else {
            d[row.name] = land.*row.whole;
        }
    }
    // The proxy makes run.parameters['p_bare'] = 0.3 raise instead of quietly changing a dict the
    // run never sees. The values are copies from the moment of reading; a change goes through
    // set_parameters.
    return py::module_::import("types").attr("MappingProxyType")(d);
}

void set_parameters(run_handle& run, const py::object& mapping) {
    const run_handle::claim busy(run);
    landscape& land = run.land();
    // Only the nine parameters are read by the checks; the cells stay untouched.
    std::unique_ptr<landscape> wanted(new landscape);
    // All edits go to this copy, and the run's landscape is written only in the last line. An
    // unknown name or a refused value halfway through the mapping therefore changes nothing.
    copy_parameters(land, *wanted);
    for (const auto item : py::dict(mapping)) {
        const std::string key = py::str(item.first);
        const py::handle value = item.second;
        const parameter_row* row = find_parameter(key);
        if (!row) throw py::value_error("unknown parameter '" + key + "'; the parameters are " + parameter_names());
        // A size equal to the run's own is accepted, so a full copy of run.parameters can be
        // edited and assigned back. Any other would no longer fit the cells.
        if (row->rule == parameter_rule::grid_size) {
            const std::int32_t size = value.cast<std::int32_t>();
            if (size != land.*row->whole) {
                throw py::value_error(format_message("%s is %d and stays so: a run keeps its grid size (make a run "
                                                     "of another size with vegdune.init(size=...))",
                                                     row->name, land.*row->whole));
            }
        } else if (row->real) {
            // Narrowing to float undoes shown_float: the 0.4 shown there gives the same
            // single-precision value again.
            wanted.get()->*row->real = static_cast<float>(value.cast<double>());
        } else {
            wanted.get()->*row->whole = value.cast<std::int32_t>();
        }
    }
    try {
        // Checked once every item is in, so values that depend on each other are judged together,
        // whatever order the mapping lists them in.
        check_sizes(*wanted, "run.parameters");
        check_repose(*wanted, "run.parameters");
    } catch (const run_refused& refusal) {
        refuse_setting(refusal, "run.parameters");
    }
    copy_parameters(*wanted, land); // the sizes are the run's own still
}

py::object scenario_of(run_handle& run) {
    const model_record& record = run.sim().record();
    py::list periods;
    for (const wind_period& p : record.periods) periods.append(py::make_tuple(p.dx, p.dy, p.iterations));
    py::dict d;
    d["periods"] = py::tuple(periods);
    d["total_iterations"] = record.total_iterations;
    d["season_iterations"] = record.season_iterations;
    // Read-only for the same reason as the parameters: changing an entry of a plain dict would not
    // reach the run.
    return py::module_::import("types").attr("MappingProxyType")(d);
}

// The twelve periods of run.scenario = {'periods': [...]}: those not given last 0 iterations.
void take_periods(const py::handle& value, model_record& wanted) {
    // The whole list is converted before any period is written. A value that is not a whole number
    // fails here as pybind11's cast error.
    const auto periods = value.cast<std::vector<std::vector<std::int32_t>>>();
    if (periods.size() > PERIOD_COUNT) {
        throw py::value_error(format_message("a scenario has at most %d periods, not %zu", PERIOD_COUNT,
                                             periods.size()));
    }
    // The loop covers every slot, not just those given, so a list replaces the old periods instead
    // of patching them. With two periods given, slots 0 and 1 are set and slots 2 to 11 become (0,
    // 0, 0).
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        if (k >= static_cast<int>(periods.size())) {
            wanted.periods[k] = wind_period{0, 0, 0};
            continue;
        }
        const auto& p = periods[k];
        if (p.size() != 3) throw py::value_error(format_message("period %d is not (dx, dy, iterations)", k));
        wanted.periods[k] = wind_period{p[0], p[1], p[2]};
    }
}

// Works as set_parameters does: claim the run, edit a copy, check it, then write it back.
void set_scenario(run_handle& run, const py::object& mapping) {
    const run_handle::claim busy(run);
    model_record& record = run.sim().record();
    // The checks read the periods and the run lengths only.
    std::unique_ptr<model_record> wanted(new model_record);
    // Entries the mapping leaves out keep the run's values, and the check sees them beside the new
    // ones. {'total_iterations': 500} is thus judged with the current periods and season length.
    std::copy(std::begin(record.periods), std::end(record.periods), std::begin(wanted->periods));
    wanted->total_iterations = record.total_iterations;
    wanted->season_iterations = record.season_iterations;
    for (const auto item : py::dict(mapping)) {
        const std::string key = py::str(item.first);
        const py::handle value = item.second;
        if (key == "periods") {
            take_periods(value, *wanted);
        } else if (key == "total_iterations") {
            wanted->total_iterations = value.cast<std::int32_t>();
        } else if (key == "season_iterations") {
            wanted->season_iterations = value.cast<std::int32_t>();
        } else {
            throw py::value_error("unknown scenario entry '" + key +
                                  "'; the scenario has periods, total_iterations and season_iterations");
        }
    }
    try {
        // The entries are checked together at the end, since a mapping may change several of them
        // at once and in any order.
        check_scenario(*wanted, "run.scenario");
    } catch (const run_refused& refusal) {
        refuse_setting(refusal, "run.scenario");
    }
    // Reached only when the check has passed. These are the three entries a scenario assignment
    // can change; the rest of the record stays as it was.
    std::copy(std::begin(wanted->periods), std::end(wanted->periods), std::begin(record.periods));
    record.total_iterations = wanted->total_iterations;
    record.season_iterations = wanted->season_iterations;
}

const char* const heights_doc = R"doc(numpy.ndarray of int16, shape (size_y, size_x): heights in slabs, a view of the run's cells.

0 or less is bare ground. Assigning an array copies it into the cells.

Raises
------
ValueError
    On assignment, values that are not whole numbers from -32768 to 32767
    (NaN, 1.5, 40000), naming the first; nothing changes.
TypeError
    On assignment, values that are not real numbers; nothing changes.
)doc";

const char* const vegetation_doc = R"doc(numpy.ndarray of float32, shape (size_y, size_x): vegetation from 0 to 1, a view of the run's cells.

Raises
------
ValueError
    Values written outside 0 to 1 (or NaN) are refused when the run next
    steps; assigning an array refuses values that are not finite numbers at
    once.
TypeError
    On assignment, values that are not real numbers.
)doc";

const char* const net_change_doc = R"doc(numpy.ndarray of int16, shape (size_y, size_x): slabs gained minus slabs lost since the last season, a view of the run's cells.

Raises
------
ValueError
    On assignment, values that are not whole numbers from -32768 to 32767.
TypeError
    On assignment, values that are not real numbers.
)doc";

const char* const parameters_doc = R"doc(mapping: the nine parameters, read-only: p_bare, p_sand, veg_type, repose_bare, repose_veg, shadow_angle, size_x, size_y, slab_height.

Assign a mapping of some or all of them to change them, e.g.
run.parameters = {'p_bare': 0.3}; the loader's checks apply and the grid
size stays as it is.

Raises
------
ValueError
    On assignment, an unknown name, a size other than the run's, or a value
    the loader's checks refuse (angles of repose under which an avalanche need
    not settle), in the loader's words naming run.parameters.
RuntimeError
    On assignment, a value that is not a number, or a run busy on another
    thread.
)doc";

const char* const scenario_doc = R"doc(mapping: the wind scenario, read-only: periods (12 tuples (dx, dy, iterations); (0, 0) is a calm), total_iterations, season_iterations.

Assign a mapping of some of them to change it, e.g.
run.scenario = {'total_iterations': 500}; periods not given in a shorter list
last 0 iterations.

Raises
------
ValueError
    On assignment, an unknown entry, more than 12 periods, a period that is
    not (dx, dy, iterations), or what the loader's checks refuse, naming
    run.scenario.
RuntimeError
    On assignment, a value that is not a whole number, or a run busy on
    another thread.
)doc";

} // namespace

void bind_run_cells(run_class& run) {
    // The getters of the cell arrays take the Python object itself, as the views need it for their
    // base, while parameters and scenario work on the run_handle directly. Each def_property
    // returns the class, which allows the chain.
    run.def_property(
           "heights", [](const py::object& self) { return cell_view(self, &cell_grid::heights); },
           [](const py::object& self, const py::object& v) { set_cells(self, &cell_grid::heights, v, "heights"); },
           heights_doc)
        .def_property(
            "vegetation", &vegetation_view,
            [](const py::object& self, const py::object& v) {
                // Written through a vegetation view of its own, so the run is told of this write
                // as of any other view: the temporary array goes at the end of the statement and
                // its keeper reports it. `false` asks for finite numbers only; the range 0 to 1 is
                // not tested here.
                vegetation_view(self).attr("__setitem__")(py::ellipsis(), checked_cells(v, "vegetation", false));
            },
            vegetation_doc)
        .def_property(
            "net_change", [](const py::object& self) { return cell_view(self, &cell_grid::net_changes); },
            [](const py::object& self, const py::object& v) { set_cells(self, &cell_grid::net_changes, v, "net_change"); },
            net_change_doc)
        .def_property("parameters", &parameters_of, &set_parameters, parameters_doc)
        .def_property("scenario", &scenario_of, &set_scenario, scenario_doc);
}

} // namespace vegdune_python
