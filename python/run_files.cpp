// A vegdune.Run's files: loading a run directory (or a part of one), resuming
// from a checkpoint, saving the results, writing a whole run directory and
// writing checkpoints. Every function here is C++ work on files alone, bound
// without the GIL.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <optional>

#include "formats/grid_source.h"
#include "io/run_files.h"
#include "io/run_lock.h"
#include "io/run_settings.h"
#include "io/run_writers.h"
#include "python/arguments.h"
#include "python/module_parts.h"
#include "python/run_handle.h"
#include "rundir/run_directory.h"
#include "run/checkpoint.h"

namespace py = pybind11;

namespace vegdune_python {

namespace {

// vegdune.load(NAME): a run directory as vegdune loads it, or with a part
// (DIR:results, DIR:snapshot:K ...) the run of DIR's scenario and parameters
// starting from that part's grids, made in memory (it saves where it is told).
std::unique_ptr<run_handle> load_source(const std::string& name) {
    const std::optional<formats::run_source> source = formats::parse_run_source(name);
    if (!source || source->part == formats::run_part::latest || source->part == formats::run_part::input) {
        return load_run_dir(source ? source->dir : name);
    }
    std::unique_ptr<run_handle> handle = load_run_dir(source->dir);
    const tools::run_directory run = tools::open_run_directory(source->dir);
    formats::read_grid_set(formats::resolve_run_source(run, *source).set, handle->land(), true);
    const run_names names = handle->names();
    handle->belong_to(std::string(), names);
    handle->meta() = fresh_metadata(std::string(), names);
    handle->remember_vegetation();
    return handle;
}

bool same_directory(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error);
}

void save(run_handle& run, const optional_path_arg& dir) {
    const std::string target = dir.is_none() ? run.dir() : dir.get();
    if (target.empty()) {
        throw py::value_error("this run was made in memory and has no run directory: give save a directory that "
                              "holds a run, or make one with run.write(DIR) first");
    }
    if (!dir.is_none() && !same_directory(target, run.dir()) && !tools::is_file(run_paths(target).list_file())) {
        throw py::value_error(target + " holds no " + RUN_LIST_NAME +
                              ", so there are no names to save the results under: make it a run directory with "
                              "run.write(DIR), or save into a directory that holds a run");
    }
    const run_handle::claim busy(run);
    // Not while a program (or another save) works in that directory.
    const run_lock lock(target, "python (vegdune module save)");
    save_run(run.sim().record(), run.names(), target);
}

void write_directory(run_handle& run, const path_arg& dir_arg, bool force) {
    const std::string& dir = dir_arg.get();
    const run_handle::claim busy(run);
    if (!tools::is_directory(dir)) {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error || !tools::is_directory(dir)) {
            throw py::value_error("cannot create the directory " + dir + ": " +
                                  (error ? error.message() : "not a directory"));
        }
    } else if (!force && tools::is_file(run_paths(dir).list_file())) {
        throw py::value_error(dir + " already holds a run (" + RUN_LIST_NAME + "); give force=True to replace it");
    }
    const run_names names = fresh_run_names();
    const run_lock lock(dir, "python (vegdune module write)");
    const model_record& record = run.sim().record();
    // The lee geometry goes with the landscape; other settings there are kept.
    run_settings settings = read_run_settings(dir);
    settings.lee = record.land.lee;
    write_run_files(run_paths(dir, names), record, settings);
    // The run's inputs are now the files just written.
    run.meta().inputs = digest_inputs(names, dir);
    // run.dir and repr read the directory without claiming the run: it
    // changes with the GIL held.
    const py::gil_scoped_acquire gil;
    run.belong_to(dir, names);
}

// Writes a checkpoint of the run: to `path`, or, for a run of a directory,
// where vegdune-run keeps its own (DIR/checkpoints/checkpoint_NNNNNN.vdck), so
// that vegdune-run DIR --resume goes on from it. Returns the path.
std::string write_run_checkpoint(run_handle& run, const optional_path_arg& path_arg) {
    const run_handle::claim busy(run);
    if (run.inside_event()) {
        throw py::value_error("the dynamics stopped this run inside an event (RunStopped), where no checkpoint can "
                              "be taken; save the landscape as it stands with run.save()");
    }
    std::string path;
    if (!path_arg.is_none()) {
        path = path_arg.get();
    } else if (run.dir().empty()) {
        throw py::value_error("this run was made in memory and has no run directory: give checkpoint a path");
    }
    if (path.empty()) {
        const run_paths& at = run.sim().paths();
        const std::string dir = at.checkpoints_dir();
        std::error_code error;
        std::filesystem::create_directory(dir, error);
        if (!tools::is_directory(dir)) {
            throw run_refused(format_message("Can't create the directory %s: %s", dir.c_str(),
                                             (error ? error.message() : std::string("not a directory")).c_str()));
        }
        path = at.checkpoint(static_cast<long>(run.sim().iteration()));
    }
    write_checkpoint(path, run.sim(), run.meta());
    return path;
}

// The run directory a checkpoint lies in when it lies where vegdune-run keeps
// them (DIR/checkpoints/NAME); empty otherwise.
std::string owner_of_checkpoint(const std::string& path) {
    const std::filesystem::path at = std::filesystem::absolute(path).lexically_normal();
    if (at.parent_path().filename() != CHECKPOINTS_NAME) return {};
    const std::string dir = at.parent_path().parent_path().string();
    return tools::is_file(run_paths(dir).list_file()) ? dir : std::string();
}

bool has_digests(const input_digests& inputs) {
    for (const input_digest& input : inputs) {
        for (const std::uint8_t b : input.digest) {
            if (b != 0) return true;
        }
    }
    return false;
}

// The inputs of `dir` must be those the checkpointed run began from, and the
// run of them its grid, parameters and scenario (run_refused, as vegdune-run
// --resume refuses).
void check_inputs_unchanged(const checkpoint& saved, const std::string& dir, const run_names& names,
                            const std::string& path) {
    const input_digests now = digest_inputs(names, dir);
    for (std::size_t k = 0; k < now.size(); ++k) {
        if (now[k].name != saved.meta.inputs[k].name || now[k].digest != saved.meta.inputs[k].digest) {
            throw run_refused(format_message(
                "The inputs changed since the run began: %s is not the file %s of %s; resume refused "
                "(resume without dir, or in the directory the run began in)",
                run_path(dir, now[k].name).c_str(), saved.meta.inputs[k].name.c_str(), path.c_str()));
        }
    }
    auto own = std::make_unique<model_record>();
    const run_paths inputs(dir, names);
    load_scenario(*own, inputs.scenario());
    load_parameters(own->land, inputs.parameters());
    check_checkpoint_fits(saved, *own, path);
}

// A run from a checkpoint, exactly where it was written: landscape, scenario,
// position, generator, run id and seed. It belongs to `dir` (by default the
// run directory the checkpoint lies in, if it lies in DIR/checkpoints/), whose
// inputs must be those the run began from, as vegdune-run --resume requires.
std::unique_ptr<run_handle> resume(const path_arg& path_arg, const optional_path_arg& dir_arg) {
    const std::string& path = path_arg.get();
    std::string dir = dir_arg.is_none() ? std::string() : dir_arg.get();
    run_names names = fresh_run_names();
    const checkpoint saved = read_checkpoint(path);
    if (dir_arg.is_none()) dir = owner_of_checkpoint(path);
    if (!dir.empty()) {
        if (!tools::is_file(run_paths(dir).list_file())) {
            throw tools::tool_error(dir + " holds no " + RUN_LIST_NAME + ", so it is no run directory to resume in");
        }
        names = read_run_list(dir);
        if (has_digests(saved.meta.inputs)) check_inputs_unchanged(saved, dir, names, path);
        check_checkpoint_lee(saved, read_run_settings(dir).lee_or_default(), path, dir);
    }
    auto run = std::make_unique<simulation>(std::make_unique<model_record>(), dir, names);
    restore_checkpoint(*run, saved);
    return std::make_unique<run_handle>(std::move(run), saved.meta);
}

const char* const load_doc = R"doc(Loads a run directory as vegdune does, with the loader's own checks.

Parameters
----------
dir : str or path
    DIR or DIR:input: the run directory. DIR:results, DIR:snapshot:K or
    DIR:snapshot:last: the run of DIR's scenario and parameters starting (at
    iteration 0) from those grids, made in memory; save(DIR2) or write(DIR2)
    keeps it.

Returns
-------
Run
    The run, unseeded: use run.seed(K) or run.run(seed=K).

Raises
------
ValueError
    A refusal, with the text vegdune prints (as one line): files missing or
    bad, results not saved yet, a snapshot not there.
MemoryError
    No memory for the model record or the run files.
TypeError
    A dir that is no path.

Notes
-----
Runs without the GIL.
)doc";

const char* const resume_doc = R"doc(A run from a checkpoint, going on exactly where it was written.

The checkpoint is one of run.checkpoint or of vegdune-run --checkpoint-every
(or a stop); the run plays on and saves the bits it would have had without the
stop.

Parameters
----------
path : str or path
    The checkpoint.
dir : str or path or None, default None
    The run directory the run belongs to. By default the one the checkpoint
    lies in when it lies in DIR/checkpoints/ as vegdune-run keeps them, else
    none (save(DIR) then needs a directory).

Returns
-------
Run
    The run, with the checkpoint's run id and seed.

Raises
------
ValueError
    A damaged checkpoint or one of another format; a dir that holds no run; a
    directory whose input files are not those the run began from, or whose
    lee geometry is not the run's, as vegdune-run --resume refuses them.
TypeError
    A path or dir that is no path.

Notes
-----
Runs without the GIL.
)doc";

const char* const save_doc = R"doc(Saves the results as vegdune does, through its atomic save.

The results are output + each grid name of the run-file list. The run record
run.json of vegdune-run is left as it is: it records that program's runs, not
this one.

Parameters
----------
dir : str or path or None, default None
    Where: by default the run's directory; else a directory that holds a
    run-file list.

Raises
------
ValueError
    A run made in memory saved without dir; a dir that holds no run-file
    list; a failed save (which changes no result); a directory another
    program works in (its lock).
RuntimeError
    A run busy on another thread.
TypeError
    A dir that is no path.

Notes
-----
Runs without the GIL.
)doc";

const char* const write_doc = R"doc(Writes a complete run directory that starts from the landscape as it stands.

The files are scenario.txt, parameters.txt, heights.txt, vegetation.txt,
changes.txt, the run's lee geometry in run_settings.json and, last,
scenario_filenames.txt. The run then belongs to that directory (save() writes
its results there). A run of the directory starts the scenario afresh; to go
on with this run exactly, keep the Run (or a copy).

Parameters
----------
dir : str or path
    The directory, made if it is not there.
force : bool, default False
    Replace a run already there.

Raises
------
ValueError
    A directory that cannot be made; one that holds a run, without force; a
    file that cannot be written; a directory another program works in.
RuntimeError
    A run busy on another thread.
TypeError
    A dir that is no path.

Notes
-----
Runs without the GIL.
)doc";

const char* const checkpoint_doc = R"doc(Writes a checkpoint: everything the run needs to go on bit for bit, atomically.

The checkpoint holds the landscape, scenario, position, generator, run id,
seed and the digests of the input files, in vegdune-run's checkpoint format;
vegdune.resume(path) goes on from it.

Parameters
----------
path : str or path or None, default None
    Where. Without it a run of a directory writes
    DIR/checkpoints/checkpoint_NNNNNN.vdck (NNNNNN the completed iterations),
    where vegdune-run DIR --resume finds it.

Returns
-------
str
    The path written.

Raises
------
ValueError
    A run stopped by RunStopped (inside an event, where no checkpoint can be
    taken); a run made in memory without path; a file or directory that
    cannot be written.
RuntimeError
    A run busy on another thread.
TypeError
    A path that is no path.

Notes
-----
Runs without the GIL.
)doc";

} // namespace

void bind_run_files(py::module_& m, run_class& run) {
    const auto released = py::call_guard<py::gil_scoped_release>();
    run.def("save", &save, py::arg("dir") = py::none(), released, save_doc)
        .def("write", &write_directory, py::arg("dir"), py::arg("force") = false, released, write_doc)
        .def("checkpoint", &write_run_checkpoint, py::arg("path") = py::none(), released, checkpoint_doc);
    m.def(
        "load", [](const path_arg& dir) { return load_source(dir.get()); }, py::arg("dir"), released, load_doc);
    m.def("resume", &resume, py::arg("path"), py::arg("dir") = py::none(), released, resume_doc);
}

} // namespace vegdune_python
