/*
 * Turns run_settings.json into a run_settings and back, and compares its units with the slab
 * height of the parameter file. read_run_settings parses the text, checks the top-level keys and
 * hands each section present to its own reader. A section left out stays an empty optional, so
 * "not stated" can be told from a stated default. The object readers check the kind, then the
 * keys, then the values, and the first fault found ends the load through refuse. run_settings_text
 * emits the same keys that the readers accept.
 */
#include "io/run_settings.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "io/files.h"
#include "io/run_files.h"
#include "io/run_paths.h"
#include "io/run_writers.h"
#include "model/model.h"

namespace {

using json = nlohmann::json;

[[noreturn]] void refuse(const std::string& file, const std::string& what) {
    throw run_refused(format_message("Bad value in file: %s: %s", file.c_str(), what.c_str()));
}

// Only the keys a reader knows: a misspelt choice must not quietly run the default.
void only_keys(const json& object, std::initializer_list<const char*> known, const std::string& file,
               const std::string& where) {
    for (const auto& item : object.items()) {
        bool ok = false;
        for (const char* key : known) ok = ok || item.key() == key;
        // `where` is the section's prefix, so a stray "cell" inside units is reported as
        // "units.cell"; at the top level it is empty.
        if (!ok) refuse(file, "unknown key \"" + where + item.key() + "\"");
    }
}

// The key must be present: callers test contains() first, so that an absent key is refused as
// missing in the file's own terms instead of by the JSON library's exception.
double positive_number(const json& object, const char* key, const std::string& file, const std::string& where) {
    const auto& value = object.at(key);
    if (!value.is_number()) refuse(file, where + key + " must be a number");
    const double v = value.get<double>();
    // Zero is refused along with negatives, since slab_height_of divides by the cell side.
    if (!std::isfinite(v) || v <= 0) refuse(file, where + key + " must be a finite length above 0");
    return v;
}

// As positive_number, but zero and negative values pass: an origin may lie on either side of its
// coordinate system's zero.
double finite_number(const json& object, const char* key, const std::string& file, const std::string& where) {
    const auto& value = object.at(key);
    if (!value.is_number()) refuse(file, where + key + " must be a number");
    const double v = value.get<double>();
    if (!std::isfinite(v)) refuse(file, where + key + " must be finite");
    return v;
}

lee_geometry read_lee(const json& value, const std::string& file) {
    if (value.is_string()) {
        if (value == "legacy") return lee_geometry::legacy;
        if (value == "mirrored") return lee_geometry::mirrored;
    }
    // Reached by an unknown text and by a value of another kind alike; dump() shows it as JSON, so
    // 3 and "3" stay distinguishable. refuse does not return, so no value is needed here.
    refuse(file, "lee_geometry is " + value.dump() + ", it must be \"legacy\" or \"mirrored\"");
}

run_units read_units(const json& value, const std::string& file) {
    if (!value.is_object()) refuse(file, "units must be an object");
    // Unknown keys are looked for before missing ones, so a misspelt "cell_size" is named itself
    // rather than reported as a missing cell_size_m.
    only_keys(value, {"cell_size_m", "slab_thickness_m", "iteration_days"}, file, "units.");
    for (const char* key : {"cell_size_m", "slab_thickness_m"})
        if (!value.contains(key)) refuse(file, std::string("units.") + key + " is missing");
    run_units units;
    units.cell_size_m = positive_number(value, "cell_size_m", file, "units.");
    units.slab_thickness_m = positive_number(value, "slab_thickness_m", file, "units.");
    if (value.contains("iteration_days")) units.iteration_days = positive_number(value, "iteration_days", file, "units.");
    return units;
}

georeference read_georef(const json& value, const std::string& file) {
    if (!value.is_object()) refuse(file, "georeference must be an object");
    only_keys(value, {"x_origin", "y_origin", "crs_wkt"}, file, "georeference.");
    georeference geo;
    for (const char* key : {"x_origin", "y_origin"})
        if (!value.contains(key)) refuse(file, std::string("georeference.") + key + " is missing");
    geo.x_origin = finite_number(value, "x_origin", file, "georeference.");
    geo.y_origin = finite_number(value, "y_origin", file, "georeference.");
    if (value.contains("crs_wkt")) {
        if (!value.at("crs_wkt").is_string()) refuse(file, "georeference.crs_wkt must be a text");
        geo.crs_wkt = value.at("crs_wkt").get<std::string>();
    }
    return geo;
}

} // namespace

run_settings read_run_settings(const std::string& dir) {
    // The settings file has a fixed name, so the path needs no run-file list and none is read.
    const std::string file = run_paths(dir).settings_file();
    std::string text;
    if (!read_whole_regular_file(file, SMALL_FILE_MAX, text)) return {};
    // With exceptions turned off, malformed text comes back as a discarded value, and is refused
    // below in the same form as JSON that is not an object.
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) refuse(file, "it must hold one JSON object");
    only_keys(root, {"lee_geometry", "units", "georeference"}, file, "");
    run_settings settings;
    if (root.contains("lee_geometry")) settings.lee = read_lee(root.at("lee_geometry"), file);
    if (root.contains("units")) settings.units = read_units(root.at("units"), file);
    if (root.contains("georeference")) settings.georef = read_georef(root.at("georeference"), file);
    return settings;
}

std::string run_settings_text(const run_settings& settings) {
    // Starts as an object, not as null: settings with nothing set then give "{}", which
    // read_run_settings accepts, where "null" would be refused.
    json root = json::object();
    if (settings.lee) root["lee_geometry"] = lee_geometry_name(*settings.lee);
    if (settings.units) {
        json units = {{"cell_size_m", settings.units->cell_size_m},
                      {"slab_thickness_m", settings.units->slab_thickness_m}};
        if (settings.units->iteration_days) units["iteration_days"] = *settings.units->iteration_days;
        root["units"] = units;
    }
    if (settings.georef) {
        // crs_wkt is written even when empty; it reads back as the same empty text.
        root["georeference"] = {{"x_origin", settings.georef->x_origin},
                                {"y_origin", settings.georef->y_origin},
                                {"crs_wkt", settings.georef->crs_wkt}};
    }
    return root.dump(2) + "\n";
}

void write_run_settings(const std::string& dir, const run_settings& settings) {
    write_text_file(run_paths(dir).settings_file(), run_settings_text(settings));
}

float slab_height_of(const run_units& units) {
    // The division is done in double and rounded once at the end. For 0.3 m slabs on 3 m cells the
    // quotient falls a hair below 0.1, yet rounds to the same float as 0.1.
    return static_cast<float>(units.slab_thickness_m / units.cell_size_m);
}

void check_units_against_slab_height(const run_units& units, float slab_height, const std::string& parameter_file) {
    const float declared = slab_height_of(units);
    // Exact equality is meant: both sides are single precision, so a parameter written as the
    // rounded quotient matches. A NaN slab height equals nothing and is refused.
    if (declared == slab_height) return;
    throw run_refused(format_message(
        "Bad value in file: %s: slab height is %s, but %s declares slabs %s m thick on cells %s m wide, "
        "which is %s",
        parameter_file.c_str(), float_text(slab_height).c_str(), RUN_SETTINGS_NAME,
        float_text(static_cast<float>(units.slab_thickness_m)).c_str(),
        float_text(static_cast<float>(units.cell_size_m)).c_str(), float_text(declared).c_str()));
}
