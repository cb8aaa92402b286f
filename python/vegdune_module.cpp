// The extension vegdune._vegdune: runs of the one run flow's simulation, their
// cells as numpy views, and the library tools (the landscape generator,
// statistics, pictures). The package vegdune (python/vegdune/__init__.py)
// re-exports it and adds what is plainer in Python.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pythread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

#include "analysis/stats.h"
#include "formats/grid_source.h"
#include "generate/init_options.h"
#include "generate/landscape.h"
#include "io/run_files.h"
#include "io/run_settings.h"
#include "io/run_lock.h"
#include "io/run_writers.h"
#include "model/parameters.h"
#include "model/scenario_rules.h"
#include "observe/run_record.h"
#include "observe/seeded_run.h"
#include "picture/figure.h"
#include "picture/render.h"
#include "python/module_parts.h"
#include "rundir/run_directory.h"
#include "run/checkpoint.h"
#include "run/run_flow.h"
#include "run/version.h"

namespace py = pybind11;

namespace {

// The interpreter's main thread: only there does Python deliver Ctrl-C.
unsigned long main_thread_ident = 0;

// The names of the run files of a run made in memory, as vegdune-init writes them.
run_names fresh_names() {
    return run_names{"scenario.txt", "parameters.txt", "heights.txt", "vegetation.txt", "changes.txt"};
}

std::string path_text(const py::handle& path) {
    return py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
}

std::uint32_t float_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// What a checkpoint keeps beside the simulation, for a run that begins now:
// a run id of its own, no seed yet, and the inputs as read from `dir` (a run
// made in memory has input names but no digests).
checkpoint_metadata fresh_metadata(const std::string& dir, const run_names& names) {
    checkpoint_metadata meta;
    meta.run_id = tools::new_run_id();
    if (!dir.empty()) {
        meta.inputs = digest_inputs(names, dir);
    } else {
        const std::string* files[] = {&names.scenario_file, &names.parameter_file, &names.height_grid,
                                      &names.vegetation_grid, &names.change_grid};
        for (std::size_t k = 0; k < meta.inputs.size(); ++k) meta.inputs[k].name = *files[k];
    }
    return meta;
}

bool has_digests(const input_digests& inputs) {
    for (const input_digest& input : inputs) {
        for (const std::uint8_t b : input.digest) {
            if (b != 0) return true;
        }
    }
    return false;
}

// One run as Python holds it: the simulation, where it saves, what a
// checkpoint keeps beside it (run id, seed, inputs), and the vegetation as the
// run last left it, so that writes through the arrays can be told from values
// the run files gave (which the loader accepts as they are).
class run_handle {
public:
    run_handle(std::unique_ptr<simulation> run, std::string dir, run_names names, checkpoint_metadata meta)
        : run_(std::move(run)), dir_(std::move(dir)), names_(std::move(names)), meta_(std::move(meta)) {
        remember_vegetation();
    }

    simulation& sim() { return *run_; }
    const simulation& sim() const { return *run_; }
    landscape& land() { return run_->land(); }
    const std::string& dir() const { return dir_; }
    const run_names& names() const { return names_; }
    void belong_to(std::string dir, run_names names) {
        dir_ = std::move(dir);
        names_ = std::move(names);
    }
    checkpoint_metadata& meta() { return meta_; }
    const checkpoint_metadata& meta() const { return meta_; }
    // The dynamics stopped the run inside an event (RunStopped): it saves as it
    // stands but cannot be checkpointed, there is no event boundary to go on from.
    bool inside_event() const { return inside_event_; }
    void stopped_inside_event() { inside_event_ = true; }

    std::atomic<bool>& stop() { return stop_; }
    bool stepping() const { return busy_.load(); }

    // One thing at a time on a run: a step, a save or a change of its settings.
    class claim {
    public:
        explicit claim(run_handle& run) : run_(run) {
            bool expected = false;
            if (!run_.busy_.compare_exchange_strong(expected, true)) {
                throw std::runtime_error("this run is busy on another thread (stepping or saving); a run goes on one "
                                         "thread at a time, several runs go on at once");
            }
        }
        ~claim() { run_.busy_.store(false); }
        claim(const claim&) = delete;
        claim& operator=(const claim&) = delete;

    private:
        run_handle& run_;
    };

    // Vegetation outside 0 ... 1 as the run files gave it (or NaN, which the
    // seasons keep) is the run's own; note those cells, in cells[x][y] order.
    void remember_vegetation() {
        const landscape& land = run_->land();
        accepted_.clear();
        std::uint32_t i = 0;
        for (int x = 0; x < land.size_x; ++x) {
            for (int y = 0; y < land.size_y; ++y, ++i) {
                const float v = land.cells[x][y].vegetation;
                if (!(v >= 0.0f && v <= 1.0f)) accepted_.push_back({i, float_bits(v)});
            }
        }
    }

    // After a step: the seasons may have brought noted cells into range.
    void forget_changed_vegetation() {
        const landscape& land = run_->land();
        std::erase_if(accepted_, [&](const accepted_cell& c) {
            const int x = static_cast<int>(c.index / land.size_y);
            const int y = static_cast<int>(c.index % land.size_y);
            return float_bits(land.cells[x][y].vegetation) != c.bits;
        });
    }

    // A vegetation view was handed out: until the next step checks them, its
    // cells may have been written.
    void vegetation_view_made() {
        ++live_vegetation_views_;
        vegetation_exposed_ = true;
    }
    void vegetation_view_gone() { --live_vegetation_views_; }

    // Vegetation written through run.vegetation must lie in 0 ... 1, where every
    // season leaves it; values the run files gave are the loader's business.
    // Nothing to look at when no view of the vegetation was about.
    void check_vegetation_writes() {
        if (!vegetation_exposed_ && live_vegetation_views_ == 0) return;
        const landscape& land = run_->land();
        std::uint32_t i = 0;
        std::size_t next = 0; // the first noted cell not yet passed
        for (int x = 0; x < land.size_x; ++x) {
            for (int y = 0; y < land.size_y; ++y, ++i) {
                const float v = land.cells[x][y].vegetation;
                if (v >= 0.0f && v <= 1.0f) [[likely]] continue;
                while (next < accepted_.size() && accepted_[next].index < i) ++next;
                if (next < accepted_.size() && accepted_[next].index == i && accepted_[next].bits == float_bits(v)) {
                    continue;
                }
                throw py::value_error(format_message(
                    "run.vegetation[%d, %d] (cell x %d, y %d) was set to %g, but vegetation lies from 0 to 1; the run "
                    "does not step until the cell is put back in that range",
                    y, x, x, y, static_cast<double>(v)));
            }
        }
        vegetation_exposed_ = false;
    }

private:
    struct accepted_cell {
        std::uint32_t index; // x * size_y + y
        std::uint32_t bits;
    };

    std::unique_ptr<simulation> run_;
    std::string dir_; // empty: made in memory
    run_names names_;
    checkpoint_metadata meta_;
    bool inside_event_ = false;
    std::vector<accepted_cell> accepted_;
    int live_vegetation_views_ = 0;
    bool vegetation_exposed_ = false;
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};
};

std::unique_ptr<run_handle> load_run_dir(const std::string& dir) {
    std::unique_ptr<model_record> record(new (std::nothrow) model_record);
    if (!record) {
        PyErr_SetString(PyExc_MemoryError, "Not enough memory for the model record");
        throw py::error_already_set();
    }
    std::unique_ptr<simulation> run;
    try {
        py::gil_scoped_release release;
        run = simulation::load_into(std::move(record), dir, true);
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, "Not enough memory to read the run files");
        throw py::error_already_set();
    }
    run_names names = run->names();
    checkpoint_metadata meta;
    {
        py::gil_scoped_release release;
        meta = fresh_metadata(dir, names);
    }
    return std::make_unique<run_handle>(std::move(run), dir, std::move(names), std::move(meta));
}

// vegdune.load(NAME): a run directory as vegdune loads it, or with a part
// (DIR:results, DIR:snapshot:K ...) the run of DIR's scenario and parameters
// starting from that part's grids, made in memory (it saves where it is told).
std::unique_ptr<run_handle> load_source(const std::string& name) {
    const std::optional<formats::run_source> source = formats::parse_run_source(name);
    if (!source || source->part == formats::run_part::latest || source->part == formats::run_part::input) {
        return load_run_dir(source ? source->dir : name);
    }
    std::unique_ptr<run_handle> handle = load_run_dir(source->dir);
    {
        py::gil_scoped_release release;
        const tools::run_directory run = tools::open_run_directory(source->dir);
        formats::read_grid_set(formats::resolve_run_source(run, *source).set, handle->land(), true);
    }
    const run_names names = handle->names();
    handle->belong_to(std::string(), names);
    handle->meta() = fresh_metadata(std::string(), names);
    handle->remember_vegetation();
    return handle;
}

// Ctrl-C while a run steps on the main thread. Python's own SIGINT handler only
// notes the signal, for the interpreter to act on once the step returns; this
// one, put in front of it for the length of the step, also asks the stepping
// run to stop before its next event and then hands the signal on to Python's.
// Only the main thread steps under it, so there is one such run at a time.
std::atomic<std::atomic<bool>*> interrupted_run{nullptr};
struct sigaction python_sigint;

void on_sigint(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (std::atomic<bool>* stop = interrupted_run.load()) stop->store(true);
    if (python_sigint.sa_flags & SA_SIGINFO) {
        python_sigint.sa_sigaction(signal, info, context);
    } else {
        python_sigint.sa_handler(signal);
    }
    errno = saved_errno;
}

class sigint_watch {
public:
    explicit sigint_watch(std::atomic<bool>* stop) {
        struct sigaction current;
        if (::sigaction(SIGINT, nullptr, &current) != 0) return;
        const bool handled = (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction != nullptr
                                                              : current.sa_handler != SIG_DFL &&
                                                                    current.sa_handler != SIG_IGN;
        if (!handled) return; // the default ends the process, an ignored signal stays ignored
        python_sigint = current;
        interrupted_run.store(stop);
        struct sigaction ours = current;
        ours.sa_flags = current.sa_flags | SA_SIGINFO;
        ours.sa_sigaction = &on_sigint;
        installed_ = ::sigaction(SIGINT, &ours, nullptr) == 0;
        if (!installed_) interrupted_run.store(nullptr);
    }
    ~sigint_watch() {
        if (!installed_) return;
        ::sigaction(SIGINT, &python_sigint, nullptr);
        interrupted_run.store(nullptr);
    }
    sigint_watch(const sigint_watch&) = delete;
    sigint_watch& operator=(const sigint_watch&) = delete;

private:
    bool installed_ = false;
};

// Plays the run on until the step that completes `until` (0: to the end),
// with the GIL released. On the main thread Ctrl-C stops it at the next event
// boundary, so the landscape holds all its sand, and Python's handler then
// raises KeyboardInterrupt; a handler that does not raise lets the run go on.
void advance(run_handle& run, std::int64_t until) {
    const run_handle::claim busy(run);
    run.check_vegetation_writes();
    scenario_hooks hooks;
    hooks.print_progress = false;
    hooks.stop_request = &run.stop();
    hooks.stop_after_iteration = until;
    const bool main_thread = PyThread_get_thread_ident() == main_thread_ident;
    for (;;) {
        run.stop().store(false);
        scenario_end end = scenario_end::complete;
        std::exception_ptr failure;
        {
            std::optional<sigint_watch> watch;
            if (main_thread) watch.emplace(&run.stop());
            py::gil_scoped_release release;
            try {
                end = run.sim().advance(hooks);
            } catch (const run_stopped&) {
                run.stopped_inside_event();
                failure = std::current_exception();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        run.forget_changed_vegetation();
        if (failure) std::rethrow_exception(failure);
        if (main_thread && PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (end != scenario_end::stop_requested) return;
    }
}

void run_until(run_handle& run, std::int64_t iteration) {
    if (iteration <= run.sim().iteration()) return;
    advance(run, iteration >= run.sim().total_iterations() ? 0 : iteration);
}

void seed_run(run_handle& run, const py::object& seed) {
    const run_handle::claim busy(run);
    // Every seeding starts another course of the run: a new run id.
    if (seed.is_none()) {
        run.sim().seed(seed_source::clock());
        run.meta().seed = -1;
        run.meta().run_id = tools::new_run_id();
        return;
    }
    const long long k = seed.cast<long long>();
    if (k < 0 || k > SEED_MAX) {
        throw py::value_error(format_message("seed %lld lies outside 0 to %d (vegdune's own clock seeds are 0 to %d)",
                                             k, SEED_MAX, CLOCK_SEED_MAX));
    }
    run.sim().seed(seed_source::fixed(static_cast<int>(k)));
    run.meta().seed = static_cast<std::int32_t>(k);
    run.meta().run_id = tools::new_run_id();
}

// A check's refusal names the attribute it came from, not a file.
[[noreturn]] void refuse_setting(const run_refused& refusal, const std::string& attribute) {
    std::string text = refusal.what();
    const std::string file_form = "Bad value in file: " + attribute + ": ";
    if (text.rfind(file_form, 0) == 0) text = "Bad value in " + attribute + ": " + text.substr(file_form.size());
    throw py::value_error(one_line(text));
}

// A single-precision parameter as the shortest decimal that reads back as it
// (0.4, as the parameter file says, rather than 0.4000000059604645).
py::float_ shown_float(float value) {
    const double shown = std::strtod(float_text(value).c_str(), nullptr);
    const float back = static_cast<float>(shown);
    if (std::memcmp(&back, &value, sizeof value) == 0) return py::float_(shown);
    return py::float_(static_cast<double>(value));
}

py::object parameters_of(run_handle& run) {
    const landscape& land = run.land();
    py::dict d;
    for (const parameter_row& row : PARAMETERS) {
        if (row.real) {
            d[row.name] = shown_float(land.*row.real);
        } else {
            d[row.name] = land.*row.whole;
        }
    }
    return py::module_::import("types").attr("MappingProxyType")(d);
}

void set_parameters(run_handle& run, const py::object& mapping) {
    const run_handle::claim busy(run);
    landscape& land = run.land();
    // Only the nine parameters are read by the checks; the cells stay untouched.
    std::unique_ptr<landscape> wanted(new landscape);
    copy_parameters(land, *wanted);
    for (const auto item : py::dict(mapping)) {
        const std::string key = py::str(item.first);
        const py::handle value = item.second;
        const parameter_row* row = find_parameter(key);
        if (!row) throw py::value_error("unknown parameter '" + key + "'; the parameters are " + parameter_names());
        if (row->rule == parameter_rule::grid_size) {
            const std::int32_t size = value.cast<std::int32_t>();
            if (size != land.*row->whole) {
                throw py::value_error(format_message("%s is %d and stays so: a run keeps its grid size (make a run "
                                                     "of another size with vegdune.init(size=...))",
                                                     row->name, land.*row->whole));
            }
        } else if (row->real) {
            wanted.get()->*row->real = static_cast<float>(value.cast<double>());
        } else {
            wanted.get()->*row->whole = value.cast<std::int32_t>();
        }
    }
    try {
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
    return py::module_::import("types").attr("MappingProxyType")(d);
}

void set_scenario(run_handle& run, const py::object& mapping) {
    const run_handle::claim busy(run);
    model_record& record = run.sim().record();
    // The checks read the periods and the run lengths only.
    std::unique_ptr<model_record> wanted(new model_record);
    std::copy(std::begin(record.periods), std::end(record.periods), std::begin(wanted->periods));
    wanted->total_iterations = record.total_iterations;
    wanted->season_iterations = record.season_iterations;
    for (const auto item : py::dict(mapping)) {
        const std::string key = py::str(item.first);
        const py::handle value = item.second;
        if (key == "periods") {
            const auto periods = value.cast<std::vector<std::vector<std::int32_t>>>();
            if (periods.size() > PERIOD_COUNT) {
                throw py::value_error(format_message("a scenario has at most %d periods, not %zu", PERIOD_COUNT,
                                                     periods.size()));
            }
            for (int k = 0; k < PERIOD_COUNT; ++k) {
                if (k >= static_cast<int>(periods.size())) {
                    wanted->periods[k] = wind_period{0, 0, 0};
                    continue;
                }
                const auto& p = periods[k];
                if (p.size() != 3) {
                    throw py::value_error(format_message("period %d is not (dx, dy, iterations)", k));
                }
                wanted->periods[k] = wind_period{p[0], p[1], p[2]};
            }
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
        check_scenario(*wanted, "run.scenario");
    } catch (const run_refused& refusal) {
        refuse_setting(refusal, "run.scenario");
    }
    std::copy(std::begin(wanted->periods), std::end(wanted->periods), std::begin(record.periods));
    record.total_iterations = wanted->total_iterations;
    record.season_iterations = wanted->season_iterations;
}

// A view of one field of the cells, cells[x][y]: along a row (x) the step is a
// whole column of cells, the grid's stride.
template <class T>
py::array cell_view(const py::object& self, field_plane<T> (cell_grid::*field)()) {
    run_handle& run = self.cast<run_handle&>();
    landscape& land = run.land();
    const field_plane<T> plane = (land.cells.*field)();
    const std::vector<py::ssize_t> shape{land.size_y, land.size_x};
    const std::vector<py::ssize_t> strides{plane.step_y, plane.step_x};
    return py::array_t<T>(shape, strides, plane.first, self);
}

// The base of a vegetation view: keeps the run alive and tells it when the
// view (and every view made from it) is gone.
struct vegetation_keeper {
    py::object run;
};

py::array vegetation_view(const py::object& self) {
    run_handle& run = self.cast<run_handle&>();
    landscape& land = run.land();
    const std::vector<py::ssize_t> shape{land.size_y, land.size_x};
    const field_plane<float> plane = land.cells.vegetation();
    const std::vector<py::ssize_t> strides{plane.step_y, plane.step_x};
    py::capsule keeper(new vegetation_keeper{self}, [](void* p) {
        auto* keeper = static_cast<vegetation_keeper*>(p);
        keeper->run.cast<run_handle&>().vegetation_view_gone();
        delete keeper;
    });
    run.vegetation_view_made();
    return py::array_t<float>(shape, strides, plane.first, keeper);
}

// Values assigned to a cell array, as a numpy array, refused unless they are
// numbers the cells can hold: real numbers (bool, integers, floats; not text,
// objects or complex numbers: TypeError), finite, and for heights and net
// changes whole and within -32768 ... 32767 (ValueError naming the first cell
// that is not), rather than cast as numpy would (NaN into int16 is 0).
py::object checked_cells(const py::object& values, const char* name, bool whole) {
    const py::module_ np = py::module_::import("numpy");
    const py::object array = np.attr("asarray")(values);
    const std::string kind = py::str(array.attr("dtype").attr("kind"));
    if (kind != "b" && kind != "i" && kind != "u" && kind != "f") {
        throw py::type_error(std::string("run.") + name + " takes real numbers, not values of dtype " +
                             std::string(py::str(array.attr("dtype"))));
    }
    if (kind == "b" || (kind != "f" && !whole)) return array;
    const double low = whole ? -32768.0 : -3.4028234663852886e38;
    const double high = whole ? 32767.0 : 3.4028234663852886e38;
    const py::object as_float = array.attr("astype")("float64");
    py::object fits = np.attr("isfinite")(as_float);
    fits = fits.attr("__and__")(as_float.attr("__ge__")(low)).attr("__and__")(as_float.attr("__le__")(high));
    if (whole) fits = fits.attr("__and__")(np.attr("equal")(as_float, np.attr("floor")(as_float)));
    if (fits.attr("all")().cast<bool>()) return array;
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
    cell_view(self, member).attr("__setitem__")(py::ellipsis(), checked_cells(values, name, true));
}

std::unique_ptr<run_handle> copy_run(run_handle& run) {
    const run_handle::claim busy(run);
    auto record = std::make_unique<model_record>(run.sim().record());
    auto twin = std::make_unique<simulation>(std::move(record), run.sim().dir(), run.sim().names());
    twin->position() = run.sim().position();
    twin->generator() = run.sim().generator();
    auto copy = std::make_unique<run_handle>(std::move(twin), run.dir(), run.names(), run.meta());
    if (run.inside_event()) copy->stopped_inside_event();
    return copy;
}

bool same_directory(const std::string& a, const std::string& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error);
}

void save(run_handle& run, const py::object& dir) {
    const std::string target = dir.is_none() ? run.dir() : path_text(dir);
    if (target.empty()) {
        throw py::value_error("this run was made in memory and has no run directory: give save a directory that "
                              "holds a run, or make one with run.write(DIR) first");
    }
    if (!dir.is_none() && !same_directory(target, run.dir()) &&
        !tools::is_file(run_path(target, RUN_LIST_NAME))) {
        throw py::value_error(target + " holds no " + RUN_LIST_NAME +
                              ", so there are no names to save the results under: make it a run directory with "
                              "run.write(DIR), or save into a directory that holds a run");
    }
    const run_handle::claim busy(run);
    py::gil_scoped_release release;
    // Not while a program (or another save) works in that directory.
    const run_lock lock(target, "python (vegdune module save)");
    save_run(run.sim().record(), run.names(), target);
}

void write_directory(run_handle& run, const py::object& dir_arg, bool force) {
    const std::string dir = path_text(dir_arg);
    const run_handle::claim busy(run);
    if (!tools::is_directory(dir)) {
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error || !tools::is_directory(dir)) {
            throw py::value_error("cannot create the directory " + dir + ": " +
                                  (error ? error.message() : "not a directory"));
        }
    } else if (!force && tools::is_file(run_path(dir, RUN_LIST_NAME))) {
        throw py::value_error(dir + " already holds a run (" + RUN_LIST_NAME + "); give force=True to replace it");
    }
    const run_names names = fresh_names();
    {
        py::gil_scoped_release release;
        const run_lock lock(dir, "python (vegdune module write)");
        const model_record& record = run.sim().record();
        // The lee geometry goes with the landscape; other settings there are kept.
        run_settings settings = read_run_settings(dir);
        settings.lee = record.land.lee;
        write_scenario_file(record, run_path(dir, names.scenario_file));
        write_parameter_file(record.land, run_path(dir, names.parameter_file));
        write_grids(record.land, run_path(dir, names.height_grid), run_path(dir, names.vegetation_grid),
                    run_path(dir, names.change_grid));
        write_run_settings(dir, settings);
        // The list last: a directory is a run only once everything it names is there.
        write_text_file(run_path(dir, RUN_LIST_NAME),
                        run_list_text(names.scenario_file, names.parameter_file, names.height_grid,
                                      names.vegetation_grid, names.change_grid));
        // The run's inputs are now the files just written.
        run.meta().inputs = digest_inputs(names, dir);
    }
    run.belong_to(dir, names);
}

// A hop (dx, dy) given from Python, with the tools' own refusals (a calm has no direction).
wind_period hop_of(const py::handle& wind) {
    if (py::isinstance<py::str>(wind)) return tools::parse_wind(wind.cast<std::string>());
    const auto hop = wind.cast<std::pair<long long, long long>>();
    return tools::parse_wind(std::to_string(hop.first) + "," + std::to_string(hop.second));
}

wind_period wind_of(const py::object& wind, const model_record& record) {
    return wind.is_none() ? prevailing_wind(record) : hop_of(wind);
}

py::dict stats(run_handle& run, const py::object& wind) {
    const run_handle::claim busy(run);
    const wind_period w = wind_of(wind, run.sim().record());
    tools::landscape_stats s;
    {
        py::gil_scoped_release release;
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
    d["seed"] = run.meta().seed >= 0 ? py::object(py::int_(run.meta().seed)) : py::object(py::none());
    return d;
}

// Writes a checkpoint of the run: to `path`, or, for a run of a directory,
// where vegdune-run keeps its own (DIR/checkpoints/checkpoint_NNNNNN.vdck), so
// that vegdune-run DIR --resume goes on from it. Returns the path.
std::string write_run_checkpoint(run_handle& run, const py::object& path_arg) {
    const run_handle::claim busy(run);
    if (run.inside_event()) {
        throw py::value_error("the dynamics stopped this run inside an event (RunStopped), where no checkpoint can "
                              "be taken; save the landscape as it stands with run.save()");
    }
    std::string path;
    if (!path_arg.is_none()) {
        path = path_text(path_arg);
    } else if (run.dir().empty()) {
        throw py::value_error("this run was made in memory and has no run directory: give checkpoint a path");
    }
    py::gil_scoped_release release;
    if (path.empty()) {
        const std::string dir = tools::checkpoint_dir(run.dir());
        std::error_code error;
        std::filesystem::create_directory(dir, error);
        if (!tools::is_directory(dir)) {
            throw run_refused(format_message("Can't create the directory %s: %s", dir.c_str(),
                                             (error ? error.message() : std::string("not a directory")).c_str()));
        }
        path = run_path(dir, tools::checkpoint_name(static_cast<long>(run.sim().iteration())));
    }
    write_checkpoint(path, run.sim(), run.meta());
    return path;
}

// The run directory a checkpoint lies in when it lies where vegdune-run keeps
// them (DIR/checkpoints/NAME); empty otherwise.
std::string owner_of_checkpoint(const std::string& path) {
    const std::filesystem::path at = std::filesystem::absolute(path).lexically_normal();
    if (at.parent_path().filename() != "checkpoints") return {};
    const std::string dir = at.parent_path().parent_path().string();
    return tools::is_file(run_path(dir, RUN_LIST_NAME)) ? dir : std::string();
}

// A run from a checkpoint, exactly where it was written: landscape, scenario,
// position, generator, run id and seed. It belongs to `dir` (by default the
// run directory the checkpoint lies in, if it lies in DIR/checkpoints/), whose
// inputs must be those the run began from, as vegdune-run --resume requires.
std::unique_ptr<run_handle> resume(const py::object& path_arg, const py::object& dir_arg) {
    const std::string path = path_text(path_arg);
    std::string dir = dir_arg.is_none() ? std::string() : path_text(dir_arg);
    checkpoint saved;
    run_names names = fresh_names();
    std::unique_ptr<simulation> run;
    {
        py::gil_scoped_release release;
        saved = read_checkpoint(path);
        if (dir_arg.is_none()) dir = owner_of_checkpoint(path);
        if (!dir.empty()) {
            if (!tools::is_file(run_path(dir, RUN_LIST_NAME))) {
                throw tools::tool_error(dir + " holds no " + RUN_LIST_NAME + ", so it is no run directory to resume in");
            }
            names = read_run_list(dir);
            if (has_digests(saved.meta.inputs)) {
                const input_digests now = digest_inputs(names, dir);
                for (std::size_t k = 0; k < now.size(); ++k) {
                    if (now[k].name != saved.meta.inputs[k].name || now[k].digest != saved.meta.inputs[k].digest) {
                        throw run_refused(format_message(
                            "The inputs changed since the run began: %s is not the file %s of %s; resume refused "
                            "(resume without dir, or in the directory the run began in)",
                            run_path(dir, now[k].name).c_str(), saved.meta.inputs[k].name.c_str(), path.c_str()));
                    }
                }
                // The run of these inputs: its grid, parameters and scenario are the checkpoint's.
                auto own = std::make_unique<model_record>();
                load_scenario(*own, run_path(dir, names.scenario_file));
                load_parameters(own->land, run_path(dir, names.parameter_file));
                check_checkpoint_fits(saved, *own, path);
            }
        }
        if (!dir.empty()) check_checkpoint_lee(saved, read_run_settings(dir).lee_or_default(), path, dir);
        run = std::make_unique<simulation>(std::make_unique<model_record>(), dir, names);
        restore_checkpoint(*run, saved);
    }
    return std::make_unique<run_handle>(std::move(run), dir, names, saved.meta);
}


// The panel of a run as vegdune-render labels a run directory: its input at
// iteration 0, its results once complete, else the iteration it stands at (as
// a snapshot of it); a run made in memory as vegdune-run labels its snapshot
// pictures, by seed and iteration. The wind is the one of the period shown.
tools::figure_panel panel_of(run_handle& run) {
    const std::int64_t iteration = run.sim().complete() ? run.sim().total_iterations() : run.sim().iteration();
    const long long at = static_cast<long long>(iteration);
    std::string label;
    if (run.dir().empty()) {
        label = run.meta().seed >= 0 ? format_message("seed %d, iteration %lld", run.meta().seed, at)
                                     : format_message("iteration %lld", at);
    } else {
        const std::string name = tools::without_trailing_slash(run.dir());
        label = iteration == 0             ? name + ", iteration 0 (input)"
                : run.sim().complete() ? name + ", results"
                                       : format_message("%s, iteration %lld", name.c_str(), at);
    }
    return tools::figure_panel{&run.land(), label, tools::wind_at(run.sim().record(), at)};
}

py::array render(const py::object& runs_arg, double light_azimuth, double light_altitude, double exaggeration,
                 const py::object& shadow, int scale, bool legend, const py::object& labels, const py::object& title,
                 int columns, double slab_thickness, bool raster, const py::object& file) {
    std::vector<run_handle*> runs;
    if (py::isinstance<run_handle>(runs_arg)) {
        runs.push_back(&runs_arg.cast<run_handle&>());
    } else {
        for (const auto item : runs_arg) runs.push_back(&item.cast<run_handle&>());
    }
    if (runs.empty()) throw py::value_error("render needs at least one run");
    std::vector<std::string> names;
    if (py::isinstance<py::str>(labels)) {
        names.push_back(labels.cast<std::string>());
    } else if (!labels.is_none()) {
        names = labels.cast<std::vector<std::string>>();
    }
    if (names.size() > runs.size()) {
        throw py::value_error(format_message("%zu labels for %zu runs: give one for each run at most", names.size(),
                                             runs.size()));
    }
    if (scale < 0 || scale > 64) throw py::value_error("scale is 1 to 64 pixels a cell, or 0 to choose one");
    if (columns < 0 || columns > 1000) throw py::value_error("columns is 1 to 1000 panels a row, or 0 to choose");
    if (!(slab_thickness >= 0.0) || !std::isfinite(slab_thickness)) {
        throw py::value_error("slab_thickness is the metres a slab is thick, more than 0 (0: in slabs and cells)");
    }
    std::vector<std::unique_ptr<run_handle::claim>> claims;
    std::vector<const landscape*> rasters;
    std::vector<tools::figure_panel> panels;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        run_handle* run = runs[k];
        if (run->land().size_x != runs[0]->land().size_x || run->land().size_y != runs[0]->land().size_y) {
            throw py::value_error("the landscapes drawn side by side must have one size");
        }
        // A run drawn twice is claimed once.
        if (std::find(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(k), run) == runs.begin() + static_cast<std::ptrdiff_t>(k)) {
            claims.push_back(std::make_unique<run_handle::claim>(*run));
        }
        rasters.push_back(&run->land());
        panels.push_back(panel_of(*run));
        if (k < names.size()) panels.back().label = names[k];
    }
    tools::figure_options options;
    options.cells.light_azimuth = light_azimuth;
    options.cells.light_altitude = light_altitude;
    options.cells.exaggeration = exaggeration;
    if (!shadow.is_none()) {
        options.cells.mark_shadow = true;
        options.cells.shadow_wind = hop_of(shadow);
    }
    options.cells.scale = scale;
    options.legend = legend;
    options.columns = columns;
    options.slab_thickness = slab_thickness;
    // A run that declares its units and place is drawn in them, as vegdune-render draws it.
    if (!runs[0]->dir().empty()) {
        const std::string& dir = runs[0]->dir();
        tools::take_declaration(options, read_run_settings(dir), run_path(dir, RUN_SETTINGS_NAME));
    }
    if (!title.is_none()) options.title = title.cast<std::string>();
    const std::string picture_file = file.is_none() ? std::string() : path_text(file);
    if (!picture_file.empty() && !raster) {
        tools::format_of(picture_file, {tools::picture_format::png, tools::picture_format::svg,
                                        tools::picture_format::pdf}); // refused before any drawing
    }
    tools::rgb_image image;
    {
        py::gil_scoped_release release;
        if (raster) {
            image = tools::render_landscapes(rasters, options.cells);
            if (!picture_file.empty()) tools::write_png(image, picture_file);
        } else {
            image = tools::figure_image(panels, options);
            if (!picture_file.empty()) tools::write_figure(picture_file, panels, options);
        }
    }
    py::array_t<std::uint8_t> pixels({image.height, image.width, 3});
    std::memcpy(pixels.mutable_data(), image.pixels.data(), image.pixels.size());
    return pixels;
}

// A value given from Python as vegdune-init's command line would hold it:
// numbers as Python prints them, (x, y) pairs joined by `joint`.
std::string option_text(const py::handle& value, const char* joint) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
        std::string text;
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
    if (!preset.is_none()) given.emplace_back("--preset", option_text(preset, ","));
    for (const auto item : options) {
        const std::string key = py::str(item.first);
        const py::handle value = item.second;
        std::string name = key == "landscape_seed" ? std::string("seed") : key;
        std::replace(name.begin(), name.end(), '_', '-');
        if (key == "periods") {
            for (const auto period : value) given.emplace_back("--period", option_text(period, ","));
            continue;
        }
        given.emplace_back("--" + name, option_text(value, key == "size" ? "x" : ","));
    }
    return tools::read_init_options(given);
}

// vegdune-init's warnings (settings it takes but doubts) as Python warnings.
void warn_about(const tools::init_settings& s) {
    for (const std::string& warning : tools::settings_warnings(s)) {
        if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) throw py::error_already_set();
    }
}

std::unique_ptr<run_handle> init(const py::object& preset, const py::dict& options, const py::object& dir,
                                 bool force, const std::string& call) {
    const tools::init_settings s = settings_of(preset, options);
    warn_about(s);
    if (!dir.is_none()) {
        const std::string path = path_text(dir);
        {
            py::gil_scoped_release release;
            tools::write_run_directory(path, s, call, force);
        }
        return load_run_dir(path);
    }
    auto record = std::make_unique<model_record>();
    tools::build_run(s, *record);
    auto run = std::make_unique<simulation>(std::move(record), std::string(), fresh_names());
    return std::make_unique<run_handle>(std::move(run), std::string(), fresh_names(),
                                        fresh_metadata(std::string(), fresh_names()));
}

// The same calls of simulation::advance as step() makes, timed in C++ alone:
// the yardstick of the per-call cost of a step from Python.
double advance_natively(run_handle& run, int calls, int iterations) {
    const run_handle::claim busy(run);
    py::gil_scoped_release release;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        scenario_hooks hooks;
        hooks.print_progress = false;
        hooks.stop_request = &run.stop();
        const std::int64_t until = run.sim().iteration() + iterations;
        hooks.stop_after_iteration = until >= run.sim().total_iterations() ? 0 : until;
        run.sim().advance(hooks);
    }
    const auto end = std::chrono::steady_clock::now();
    run.forget_changed_vegetation();
    return std::chrono::duration<double>(end - start).count();
}

std::string describe(run_handle& run) {
    const landscape& land = run.land();
    std::string text = format_message("<vegdune.Run %d x %d, iteration %lld of %lld", land.size_x, land.size_y,
                                      static_cast<long long>(run.sim().iteration()),
                                      static_cast<long long>(run.sim().total_iterations()));
    text += run.dir().empty() ? ", in memory>" : ", " + run.dir() + ">";
    return text;
}

} // namespace

void bind_dunes(py::module_& m); // dunes_bindings.cpp

PYBIND11_MODULE(_vegdune, m) {
    m.doc() = "The compiled core of the package vegdune; use the package itself (import vegdune).";
    main_thread_ident = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

    static py::exception<run_stopped> stopped(m, "RunStopped", PyExc_RuntimeError);
    stopped.doc() = "The dynamics reached a state from which the run cannot go on (an event that could never end, "
                    "a height past its 16-bit range). The landscape is consistent: save it as it stands.";
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const run_refused& refusal) {
            PyErr_SetString(PyExc_ValueError, one_line(refusal.what()).c_str());
        } catch (const run_stopped& stop) {
            PyErr_SetString(stopped.ptr(), stop.what());
        }
    });

    py::class_<run_handle>(m, "Run", R"doc(
One simulation: the landscape with its cells, the wind scenario, where the run
stands in it and the run's own random generator. Make one with vegdune.load(DIR)
or vegdune.init(...).

The cells are numpy arrays of shape (size_y, size_x), row y = 0 first as in the
grid files, that view the run's own memory: heights (int16, slabs),
vegetation (float32, 0 to 1) and net_change (int16, slabs gained minus lost
since the last season). Writing into them changes the landscape; vegetation
written outside 0 to 1 (or NaN) is refused when the run next steps.

A run goes on one thread at a time; different runs go on on different threads
at once, each with its own generator, and give the bits of separate processes.
Ctrl-C while a run steps on the main thread stops it at the next event
boundary and raises KeyboardInterrupt; the landscape holds all its sand and the
run goes on from there exactly as if it had not been stopped.
)doc")
        .def_property("heights", [](const py::object& self) { return cell_view(self, &cell_grid::heights); },
                      [](const py::object& self, const py::object& v) { set_cells(self, &cell_grid::heights, v, "heights"); },
                      "Heights in slabs, int16, shape (size_y, size_x): a view of the run's cells (0 or less is "
                      "bare ground). Assigning an array copies it into the cells; values that are not whole numbers "
                      "from -32768 to 32767 (NaN, 1.5, 40000) raise ValueError and values that are not real numbers "
                      "TypeError, and nothing changes.")
        .def_property("vegetation", &vegetation_view,
                      [](const py::object& self, const py::object& v) {
                          vegetation_view(self).attr("__setitem__")(py::ellipsis(), checked_cells(v, "vegetation", false));
                      },
                      "Vegetation, float32 from 0 to 1, shape (size_y, size_x): a view of the run's cells. Values "
                      "written outside 0 to 1 (or NaN) are refused when the run next steps; assigning an array "
                      "refuses values that are not finite numbers at once (ValueError; TypeError for what is not a "
                      "real number).")
        .def_property("net_change", [](const py::object& self) { return cell_view(self, &cell_grid::net_changes); },
                      [](const py::object& self, const py::object& v) {
                          set_cells(self, &cell_grid::net_changes, v, "net_change");
                      },
                      "Slabs gained minus slabs lost since the last season, int16, shape (size_y, size_x): a view "
                      "of the run's cells.")
        .def_property("parameters", &parameters_of, &set_parameters,
                      "The nine parameters as a read-only mapping: p_bare, p_sand, veg_type, repose_bare, "
                      "repose_veg, shadow_angle, size_x, size_y, slab_height. Assign a mapping of some or all of "
                      "them to change them, e.g. run.parameters = {'p_bare': 0.3}; the loader's checks apply "
                      "(angles of repose under which an avalanche need not settle are refused with ValueError) and "
                      "the grid size stays as it is.")
        .def_property("scenario", &scenario_of, &set_scenario,
                      "The wind scenario as a read-only mapping: periods (12 tuples (dx, dy, iterations); (0, 0) is "
                      "a calm), total_iterations, season_iterations. Assign a mapping of some of them to change it, "
                      "e.g. run.scenario = {'total_iterations': 500}; periods not given in a shorter list last 0 "
                      "iterations. The loader's checks apply (ValueError).")
        .def_property_readonly("iteration", [](run_handle& r) { return r.sim().iteration(); },
                               "Completed iterations (one iteration is size_x * size_y cells drawn by the wind).")
        .def_property_readonly("total_iterations", [](run_handle& r) { return r.sim().total_iterations(); },
                               "The run's length in iterations.")
        .def_property_readonly("complete", [](run_handle& r) { return r.sim().complete(); },
                               "True once the run's length has passed.")
        .def_property_readonly("period", [](run_handle& r) { return r.sim().position().period_index; },
                               "The wind period being played: an index into scenario['periods'], 0 to 11 (period "
                               "1 of the scenario file is 0).")
        .def_property_readonly("wind",
                               [](run_handle& r) {
                                   const wind_period& p = r.sim().record().periods[r.sim().position().period_index];
                                   return py::make_tuple(p.dx, p.dy);
                               },
                               "The hop (dx, dy) of the period being played; (0, 0) is a calm.")
        .def_property_readonly("lee_geometry", [](run_handle& r) { return lee_geometry_name(r.land().lee); },
                               "The shadow test's lee geometry, 'mirrored' or 'legacy', as the run directory's "
                               "run_settings.json states it (a directory that states none: 'legacy'; "
                               "vegdune.init's lee_geometry, by default 'mirrored').")
        .def_property_readonly("size", [](run_handle& r) { return py::make_tuple(r.land().size_x, r.land().size_y); },
                               "(size_x, size_y) in cells.")
        .def_property_readonly("dir",
                               [](run_handle& r) -> py::object {
                                   if (r.dir().empty()) return py::none();
                                   return py::str(r.dir());
                               },
                               "The run directory the run saves into, or None for a run made in memory.")
        .def_property_readonly("stepping", &run_handle::stepping,
                               "True while the run is busy (stepping or saving) on some thread.")
        .def_property_readonly("run_id", [](run_handle& r) { return r.meta().run_id; },
                               "The run's id, 32 hex digits: new for each run loaded or made and at each seeding, "
                               "kept by copies and checkpoints. It is the run_id of vegdune-stats' rows and of "
                               "vegdune-run's run.json for a run resumed there.")
        .def_property_readonly("seeded_with",
                               [](run_handle& r) -> py::object {
                                   if (r.meta().seed < 0) return py::none();
                                   return py::int_(r.meta().seed);
                               },
                               "The seed K the generator was last seeded with (run.seed(K), run.run(seed=K)), or "
                               "None while unseeded or seeded from the clock.")
        .def("seed", &seed_run, py::arg("seed"),
             "Seeds the run's generator afresh with ranmar_init(1802, seed), as vegdune-run --seed does; seed is 0 "
             "to 30081 (0 to 999 are the streams vegdune's clock can choose). None leaves it unseeded: it seeds "
             "itself from the clock at its first draw, as vegdune does. A run that is loaded or made is unseeded.")
        .def("step", [](run_handle& r, std::int64_t n) {
                 if (n < 0) throw py::value_error("step takes 0 or more iterations");
                 run_until(r, r.sim().iteration() + n);
             },
             py::arg("iterations") = 1,
             "Plays the given number of iterations (fewer when the run's length comes first). A step interrupted "
             "part-way (Ctrl-C) is completed by the next step.")
        .def("run_until", &run_until, py::arg("iteration"),
             "Plays on until `iteration` iterations are complete, or the run's length if that comes first; nothing "
             "when the run stands there already.")
        .def("run",
             [](run_handle& r, const py::object& seed) {
                 if (!seed.is_none()) seed_run(r, seed);
                 advance(r, 0);
             },
             py::arg("seed") = py::none(),
             "Plays the run to its end. With seed=K the generator is first seeded as vegdune-run --seed K does, so a "
             "fresh run then saves byte for byte the results of vegdune-run --seed K (and of vegdune started at a "
             "clock second ending in K). Raises RunStopped when the dynamics cannot go on.")
        .def("save", &save, py::arg("dir") = py::none(),
             "Saves the results as vegdune does, through its atomic save: output + each grid name of the run-file "
             "list, in the run's directory or in `dir` (which must hold a run-file list). A failed save raises "
             "ValueError and changes no result. The run record run.json of vegdune-run is left as it is: it "
             "records that program's runs, not this one.")
        .def("write", &write_directory, py::arg("dir"), py::arg("force") = false,
             "Writes a complete run directory that starts from the landscape as it stands: scenario.txt, "
             "parameters.txt, heights.txt, vegetation.txt, changes.txt, the run's lee geometry in run_settings.json "
             "and, last, scenario_filenames.txt. The run "
             "then belongs to that directory (save() writes its results there). An existing run is replaced only "
             "with force=True. A run of the directory starts the scenario afresh; to go on with this run exactly, "
             "keep the Run (or a copy).")
        .def("stats", &stats, py::arg("wind") = py::none(),
             "The figures of vegdune-stats as a dict: iteration, sand_volume, mean_height, max_height, height_sd, "
             "bare_fraction, vegetated_fraction, mean_vegetation, shadow_fraction and crest_spacing, measured "
             "against `wind` (dx, dy), by default the scenario's first windy period that lasts; lee_geometry, the "
             "run's, under which the shadow is tested; and the run's "
             "run_id and seed (None while unseeded), the last columns of vegdune-stats.")
        .def("checkpoint", &write_run_checkpoint, py::arg("path") = py::none(),
             "Writes a checkpoint: everything the run needs to go on bit for bit (landscape, scenario, position, "
             "generator, run id, seed and the digests of its input files), in vegdune-run's checkpoint format, "
             "atomically. Without `path` a run of a directory writes DIR/checkpoints/checkpoint_NNNNNN.vdck "
             "(NNNNNN the completed iterations), where vegdune-run DIR --resume finds it. Returns the path. "
             "vegdune.resume(path) goes on from it. A run stopped by RunStopped cannot be checkpointed.")
        .def("copy", &copy_run,
             "An independent copy of the run as it stands: landscape, scenario, position and generator. Both go on "
             "alike; reseed one to branch. A copy holds a whole model record (about 6 MB, whatever the grid size).")
        .def("__copy__", &copy_run)
        .def("__deepcopy__", [](run_handle& r, const py::object&) { return copy_run(r); })
        .def("__repr__", &describe);

    m.def("load", [](const py::object& dir) { return load_source(path_text(dir)); }, py::arg("dir"),
          "Loads the run directory `dir` as vegdune does, with the loader's own checks (DIR and DIR:input alike). "
          "DIR:results, DIR:snapshot:K or DIR:snapshot:last give the run of DIR's scenario and parameters starting "
          "(at iteration 0) from those grids, made in memory: save(DIR2) or write(DIR2) keeps it. A refusal raises "
          "ValueError with the text vegdune prints (as one line). The run is unseeded: use run.seed(K) or "
          "run.run(seed=K).");
    m.def("_init", &init, py::arg("preset"), py::arg("options"), py::arg("dir"), py::arg("force"), py::arg("call"));
    m.def("resume", &resume, py::arg("path"), py::arg("dir") = py::none(),
          "A run from the checkpoint at `path` (written by run.checkpoint or by vegdune-run --checkpoint-every or "
          "a stop), going on exactly where it was written: it plays on and saves the bits the run would have had "
          "without the stop. It belongs to `dir`, by default the run directory the checkpoint lies in when it "
          "lies in DIR/checkpoints/ as vegdune-run keeps them, else to none (save(DIR) then needs a directory). "
          "A directory whose input files are not those the run began from is refused, as vegdune-run --resume "
          "refuses it. A damaged checkpoint or one of another format raises ValueError.");
    m.def("render", &render, py::arg("runs"), py::arg("light_azimuth") = 315.0, py::arg("light_altitude") = 45.0,
          py::arg("exaggeration") = 1.0, py::arg("shadow") = py::none(), py::arg("scale") = 0,
          py::arg("legend") = true, py::arg("labels") = py::none(), py::arg("title") = py::none(),
          py::arg("columns") = 0, py::arg("slab_thickness") = 0.0, py::arg("raster") = false,
          py::arg("file") = py::none(),
          "The figure of vegdune-render as an RGB array (height, width, 3) of uint8: each run a panel of "
          "hillshaded sand, bare ground grey and vegetation green in a north-up frame with ticks, its label and "
          "an arrow of the wind its period blows, and under the panels one legend of heights, vegetation and "
          "shadow. `runs` is a Run or a sequence of runs of one size, side by side on one height scale. A run "
          "of a directory is labelled as vegdune-render labels DIR (\"DIR, iteration 0 (input)\", \"DIR, "
          "results\") or DIR:snapshot:K (\"DIR, iteration K\"); a run made in memory as vegdune-run labels "
          "its snapshot pictures (\"seed K, iteration N\"). Options as vegdune-render's: light_azimuth "
          "(--light, compass degrees: 0 from row 0, 90 from the right), light_altitude (--altitude), "
          "exaggeration, shadow=(dx, dy) (--shadow: the wind shadow of that wind in blue), scale (--scale, pixels "
          "a cell, 0 chooses), legend=False (--no-legend), labels (--label, one a run), title, columns, "
          "slab_thickness (metres a slab: heights and distances in metres). raster=True gives the bare raster "
          "of cells alone, without frame, labels or legend. With file=PATH the picture is written too (PNG, or "
          "SVG or PDF by the name's extension; a raster as PNG).");
    bind_dunes(m);
    m.def("_advance_natively", &advance_natively, py::arg("run"), py::arg("calls"), py::arg("iterations"));
    m.attr("SEED_MAX") = SEED_MAX;
    m.attr("GRID_MAX") = GRID_MAX;
    m.attr("__version__") = program_version();
    vegdune_python::bind_grids(m);
}
