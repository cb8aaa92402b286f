// The module's arguments as they come from Python, converted while the GIL is
// held, and its one refusal of its own (memory_refusal).
//
// A function bound with py::call_guard<py::gil_scoped_release>() runs without
// the GIL, so every Python object it takes is converted before it begins, as
// pybind11 converts its arguments. path_arg, optional_path_arg and seed_arg
// are such conversions; one that fails keeps its failure (the TypeError of
// os.fsdecode, the cast error of a seed) and raises it where the function
// reads the value, so that a function refuses in the order it always has.
#pragma once

#include <pybind11/pybind11.h>

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "model/model.h"

namespace vegdune_python {

// A value converted from a Python object, or the failure of its conversion.
template <class T>
class converted {
public:
    // The value; the conversion's failure is raised here.
    const T& get() const {
        if (failure_) std::rethrow_exception(failure_);
        return *value_;
    }

    template <class Convert>
    void convert(pybind11::handle source, Convert&& how) {
        try {
            value_ = how(source);
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

private:
    std::optional<T> value_;
    std::exception_ptr failure_;
};

// A path as Python gives it: str, bytes or os.PathLike, through os.fsdecode.
std::string path_text(const pybind11::handle& path);

// A path (os.fsdecode's TypeError for anything else).
struct path_arg : converted<std::string> {};
// None, or a path.
struct optional_path_arg : converted<std::optional<std::string>> {
    bool is_none = true;
};
// None, or a whole number (pybind11's cast error for anything else).
struct seed_arg : converted<long long> {
    bool is_none = true;
};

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

template <>
struct type_caster<vegdune_python::path_arg> {
    PYBIND11_TYPE_CASTER(vegdune_python::path_arg, const_name("str | os.PathLike"));
    bool load(handle source, bool) {
        value.convert(source, [](handle s) { return vegdune_python::path_text(s); });
        return true;
    }
};

template <>
struct type_caster<vegdune_python::optional_path_arg> {
    PYBIND11_TYPE_CASTER(vegdune_python::optional_path_arg, const_name("str | os.PathLike | None"));
    bool load(handle source, bool) {
        value.is_none = source.is_none();
        value.convert(source, [](handle s) {
            return s.is_none() ? std::optional<std::string>() : std::optional<std::string>(vegdune_python::path_text(s));
        });
        return true;
    }
};

template <>
struct type_caster<vegdune_python::seed_arg> {
    PYBIND11_TYPE_CASTER(vegdune_python::seed_arg, const_name("int | None"));
    bool load(handle source, bool) {
        value.is_none = source.is_none();
        if (!value.is_none) value.convert(source, [](handle s) { return s.cast<long long>(); });
        return true;
    }
};

} // namespace pybind11::detail
