// The parameters of a landscape as one table, beside the record: a row each,
// in the order of the parameter file. The loader and its checks, the writer,
// the checkpoint codec, the netCDF attributes, the ensembles' --vary, the
// Python module's properties and every default are driven by it, so that a new
// parameter is one row here (and its member in `landscape`).
//
// The order of the rows is the order of the file's tokens and of a
// checkpoint's fields: appending a row changes both formats, and the
// checkpoint's field order is pinned by a test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/model.h"

// What a parameter's value must be for a run to start.
enum class parameter_rule {
    count,     // any whole number (the vegetation type)
    grid_size, // a whole number of cells, 1 to GRID_MAX; a run keeps it
    chance,    // a finite real (a deposition chance)
    repose,    // a real that is a number, and whose slope ends every avalanche
    number,    // a real that is a number (not NaN)
};

struct parameter_row {
    const char* name;                  // in files, attributes, --vary and the module
    float landscape::*real;            // its member, when it is a real (single precision) ...
    std::int32_t landscape::*whole;    // ... or when it is a whole number
    int token;                         // its place in the parameter file, from 1
    parameter_rule rule;
    const char* why;                   // the reason a refusal of a real that breaks its rule gives
    double default_value;              // a fresh landscape's value (the classic bare-sand values)
    const char* unit;
    const char* help;
};

inline constexpr parameter_row PARAMETERS[] = {
    {"p_bare", &landscape::p_bare, nullptr, 1, parameter_rule::chance, "a deposition chance must be a finite number",
     0.4, "", "chance that a slab comes to rest on a bare cell"},
    {"p_sand", &landscape::p_sand, nullptr, 2, parameter_rule::chance, "a deposition chance must be a finite number",
     0.6, "", "chance that a slab comes to rest on a cell with sand"},
    {"veg_type", nullptr, &landscape::veg_type, 3, parameter_rule::count, "", 0, "",
     "the vegetation's response to sand (0: none)"},
    {"repose_bare", &landscape::repose_bare, nullptr, 4, parameter_rule::repose,
     "an angle of repose must be a number", 30.0, "degrees", "angle of repose of bare sand"},
    {"repose_veg", &landscape::repose_veg, nullptr, 5, parameter_rule::repose, "an angle of repose must be a number",
     35.0, "degrees", "angle of repose of vegetated sand"},
    {"shadow_angle", &landscape::shadow_angle, nullptr, 6, parameter_rule::number,
     "the shadow angle must be a number", 15.0, "degrees", "angle of the wind shadow behind a crest"},
    {"size_x", nullptr, &landscape::size_x, 7, parameter_rule::grid_size, "", 1, "cells", "cells along x"},
    {"size_y", nullptr, &landscape::size_y, 8, parameter_rule::grid_size, "", 1, "cells", "cells along y"},
    {"slab_height", &landscape::slab_height, nullptr, 9, parameter_rule::number, "the slab height must be a number",
     0.1, "cell sides", "a slab's thickness over a cell's side"},
};
inline constexpr int PARAMETER_COUNT = sizeof(PARAMETERS) / sizeof(PARAMETERS[0]);

// The row named `name`; nullptr for none.
constexpr const parameter_row* find_parameter(std::string_view name) {
    for (const parameter_row& row : PARAMETERS) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

// A parameter's default as its member holds it (0.4 is 0.4f).
constexpr float real_default(std::string_view name) { return static_cast<float>(find_parameter(name)->default_value); }
constexpr std::int32_t whole_default(std::string_view name) {
    return static_cast<std::int32_t>(find_parameter(name)->default_value);
}

// The value of a row's member, as a double (exact for both kinds).
inline double parameter_value(const landscape& land, const parameter_row& row) {
    return row.real ? static_cast<double>(land.*row.real) : static_cast<double>(land.*row.whole);
}
// Sets a row's member from a double: rounded to single precision, or converted to a whole number.
inline void set_parameter(landscape& land, const parameter_row& row, double value) {
    if (row.real) {
        land.*row.real = static_cast<float>(value);
    } else {
        land.*row.whole = static_cast<std::int32_t>(value);
    }
}

// Every parameter of `from` into `to`, bit for bit; the cells are left alone.
inline void copy_parameters(const landscape& from, landscape& to) {
    for (const parameter_row& row : PARAMETERS) {
        if (row.real) {
            to.*row.real = from.*row.real;
        } else {
            to.*row.whole = from.*row.whole;
        }
    }
}

// Every parameter at its default; the cells are left alone.
inline void set_default_parameters(landscape& land) {
    for (const parameter_row& row : PARAMETERS) set_parameter(land, row, row.default_value);
}

// "p_bare, p_sand, ..., slab_height".
inline std::string parameter_names() {
    std::string names;
    for (const parameter_row& row : PARAMETERS) names += (names.empty() ? "" : ", ") + std::string(row.name);
    return names;
}
