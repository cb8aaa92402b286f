// The module's arguments as they come from Python, converted while the GIL is
// held, and its one refusal of its own (memory_refusal).
//
// A function bound with py::call_guard<py::gil_scoped_release>() runs without
// the GIL, so every Python object it takes is converted before it begins, as
// pybind11 converts its arguments. path_arg, optional_path_arg and seed_arg
// are such conversions; one that fails keeps its failure (the TypeError of
// os.fsdecode, the cast error of a seed) and raises it where the function
// reads the value (get), so that a function refuses in the order it always has.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "model/model.h"

namespace vegdune_python {

// A path as Python gives it: str, bytes or os.PathLike, through os.fsdecode
// (its TypeError for anything else).
std::string path_text(pybind11::handle path);
// A whole number (pybind11's cast error for anything else).
long long whole_number(pybind11::handle number);

// A value converted from a Python object by `convert` (None, where
// `none_allowed`, stands for no value), or the failure of its conversion.
template <class T, T (*convert)(pybind11::handle), bool none_allowed>
class python_arg {
public:
    bool is_none() const { return none_; }
    // The value; the conversion's failure is raised here.
    const T& get() const {
        if (failure_) std::rethrow_exception(failure_);
        return *value_;
    }

    void take(pybind11::handle source) {
        none_ = none_allowed && source.is_none();
        if (none_) return;
        try {
            value_ = convert(source);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

private:
    bool none_ = false;
    std::optional<T> value_;
    std::exception_ptr failure_;
};

using path_arg = python_arg<std::string, path_text, false>;
using optional_path_arg = python_arg<std::string, path_text, true>;
using seed_arg = python_arg<long long, whole_number, true>;

// MemoryError with a text of the module's own.
class memory_refusal : public pybind11::builtin_exception {
public:
    using builtin_exception::builtin_exception;
    void set_error() const override { PyErr_SetString(PyExc_MemoryError, what()); }
};

// A hop (dx, dy) or its text "dx,dy" given from Python, with the tools' own
// refusals (tools::tool_error: a calm has no direction). Needs the GIL.
wind_period hop_of(const pybind11::handle& wind);

} // namespace vegdune_python

namespace pybind11::detail {

template <class T, T (*convert)(handle), bool none_allowed>
struct type_caster<vegdune_python::python_arg<T, convert, none_allowed>> {
    using arg = vegdune_python::python_arg<T, convert, none_allowed>;
    PYBIND11_TYPE_CASTER(arg, (const_name<std::is_same_v<T, std::string>>("str | os.PathLike", "int") +
                               const_name<none_allowed>(" | None", "")));
    bool load(handle source, bool) {
        value.take(source);
        return true;
    }
};

} // namespace pybind11::detail
