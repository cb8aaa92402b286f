// Landscapes: vegdune.init's fresh runs with vegdune-init's settings, read by
// that program's own option rules (generate/init_options), and run.stats, the
// figures of vegdune-stats for the landscape a run holds.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>

#include "analysis/stats.h"
#include "generate/init_options.h"
#include "generate/landscape.h"
#include "model/lee_geometry.h"
#include "model/scenario_rules.h"
#include "python/arguments.h"
#include "python/module_parts.h"
#include "python/run_handle.h"

namespace py = pybind11;

namespace vegdune_python {

namespace {

// A value given from Python as vegdune-init's command line would hold it:
// numbers as Python prints them, (x, y) pairs joined by `joint`.
std::string option_text(const py::handle& value, const char* joint) {
    // Text passes unchanged and must be tested first, so that "10,0" and the pair (10, 0) come out
    // as the same option text.
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
        std::string text;
        // Only the outer level uses `joint`; nested pairs are joined by a comma. With joint "x",
        // (256, 128) gives "256x128".
        for (const auto item : value) text += (text.empty() ? "" : joint) + option_text(item, ",");
        return text;
    }
    return py::str(value).cast<std::string>();
}

// vegdune-init's settings from the options given (the package passes only
// those), read by vegdune-init's own option rules, so that a refusal is the
// program's text: each option is read as --name VALUE.
tools::init_settings settings_of(const py::object& preset, const py::dict& options) {
    std::vector<std::pair<std::string, std::string>> given;
    // None adds no --preset at all, rather than an empty one. A preset stands ahead of every other
    // option in the list.
    if (!preset.is_none()) given.emplace_back("--preset", option_text(preset, ","));
    for (const auto item : options) {
        const std::string key = py::str(item.first);
        const py::handle value = item.second;
        // The package's landscape_seed is the program's --seed. Underscores then become hyphens,
        // so p_bare is passed as --p-bare.
        std::string name = key == "landscape_seed" ? std::string("seed") : key;
        std::replace(name.begin(), name.end(), '_', '-');
        // The list becomes one --period for each entry, in the order given: [(10, 0, 50), (0, 5,
        // 20)] gives --period 10,0,50 and then --period 0,5,20. An empty list adds nothing.
        if (key == "periods") {
            for (const auto period : value) given.emplace_back("--period", option_text(period, ","));
            continue;
        }
        // size is the one option whose numbers are joined by x, as in --size 256x128; other tuples
        // and lists are joined by commas.
        given.emplace_back("--" + name, option_text(value, key == "size" ? "x" : ","));
    }
    return tools::read_init_options(given);
}

// vegdune-init's warnings (settings it takes but doubts) as Python warnings.
void warn_about(const tools::init_settings& s) {
    for (const std::string& warning : tools::settings_warnings(s)) {
        // PyErr_WarnEx returns nonzero when the caller's warning filter turns the warning into an
        // error. The Python exception is then already set, and error_already_set carries it out
        // through the C++ frames. Stack level 2 places the warning one Python frame above the one
        // that called into the module.
        if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) throw py::error_already_set();
    }
}

// With a dir, the run is written to disk and loaded back from there; without one it is built in
// memory, and `force` and `call` play no part. Both ways start from the same settings, so they are
// refused and warned about alike.
std::unique_ptr<run_handle> init(const py::object& preset, const py::dict& options, const py::object& dir,
                                 bool force, const std::string& call) {
    const tools::init_settings s = settings_of(preset, options);
    // Settings are read and warned about before anything is written, so a refusal, or a warning
    // raised as an error, leaves the directory as it was.
    warn_about(s);
    if (!dir.is_none()) {
        const std::string path = path_text(dir);
        // From here only C++ values are used: path and s were taken from the Python arguments
        // above. The handle is converted to a Python object after the return, when the GIL is held
        // again.
        const py::gil_scoped_release release;
        tools::write_run_directory(path, s, call, force);
        return load_run_dir(path);
    }
    // A run in memory carries an empty directory name, both in the simulation and in its metadata.
    // Code such as panel_of tests for that empty name to tell it from a run with a directory.
    auto record = std::make_unique<model_record>();
    tools::build_run(s, *record);
    auto run = std::make_unique<simulation>(std::move(record), std::string(), fresh_run_names());
    return std::make_unique<run_handle>(std::move(run), fresh_metadata(std::string(), fresh_run_names()));
}

py::dict stats(run_handle& run, const py::object& wind) {
    // The claim is taken before the GIL is let go and kept until the return. While measure runs,
    // another Python thread may run too, and the claim is what marks this run as busy to it.
    const run_handle::claim busy(run);
    // hop_of reads a Python object, so the wind is settled before the GIL is released. None falls
    // back on the scenario's prevailing wind.
    const wind_period w = wind.is_none() ? prevailing_wind(run.sim().record()) : hop_of(wind);
    tools::landscape_stats s;
    {
        const py::gil_scoped_release release;
        s = tools::measure(run.land(), w);
    }
    py::dict d;
    d["iteration"] = run.sim().iteration();
    d["sand_volume"] = s.sand_volume;
    d["mean_height"] = s.mean_height;
    d["max_height"] = s.max_height;
    d["height_sd"] = s.height_sd;
    d["bare_fraction"] = s.bare_fraction;
    d["vegetated_fraction"] = s.vegetated_fraction;
    d["mean_vegetation"] = s.mean_vegetation;
    d["shadow_fraction"] = s.shadow_fraction;
    d["crest_spacing"] = s.crest_spacing;
    d["lee_geometry"] = lee_geometry_name(s.lee);
    // The run's own columns of vegdune-stats.
    d["run_id"] = run.meta().run_id;
    // A negative seed means the run is unseeded and is shown as None; 0 is a real seed. Both
    // branches are wrapped in py::object because the conditional needs one common type.
    d["seed"] = run.meta().seed >= 0 ? py::object(py::int_(run.meta().seed)) : py::object(py::none());
    return d;
}

const char* const init_doc = R"doc(A fresh run with vegdune-init's settings; vegdune.init calls it.

Parameters
----------
preset : str or None
    vegdune-init's --preset.
options : dict
    The options given, by vegdune.init's names, each read as --option VALUE
    with the value as Python prints it.
dir : str or path or None
    Where to write the run directory as vegdune-init DIR does, then load it;
    None makes the run in memory.
force : bool
    Replace a run already in dir.
call : str
    The call as vegdune-init's record of the directory names it.

Returns
-------
Run
    The run, unseeded.

Raises
------
ValueError
    Settings vegdune-init refuses, with its text; a dir it cannot write.

Warns
-----
UserWarning
    For the settings vegdune-init takes but doubts.

Notes
-----
The run directory is written and loaded without the GIL.
)doc";

const char* const stats_doc = R"doc(The figures of vegdune-stats for the landscape as it stands.

Parameters
----------
wind : tuple of int or str or None, default None
    The wind (dx, dy), or its text "dx,dy", the shadow fraction and crest
    spacing are measured against; by default the scenario's first windy
    period that lasts.

Returns
-------
dict
    iteration, sand_volume, mean_height, max_height, height_sd,
    bare_fraction, vegetated_fraction, mean_vegetation, shadow_fraction,
    crest_spacing; lee_geometry, the run's, under which the shadow is tested;
    and the run's run_id and seed (None while unseeded), the last columns of
    vegdune-stats.

Raises
------
ValueError
    A wind the tools refuse (a calm has no direction).
RuntimeError
    A wind that is no pair of whole numbers, or a run busy on another thread.

Notes
-----
The landscape is measured without the GIL.
)doc";

} // namespace

// `run` is the class object bind_run returns, so bind_run has to come first. init goes on the
// module under an underscore, for the package's own vegdune.init to call, while stats becomes a
// method of Run.
void bind_landscapes(py::module_& m, run_class& run) {
    m.def("_init", &init, py::arg("preset"), py::arg("options"), py::arg("dir"), py::arg("force"), py::arg("call"),
          init_doc);
    run.def("stats", &stats, py::arg("wind") = py::none(), stats_doc);
}

} // namespace vegdune_python
