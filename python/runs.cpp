// vegdune.Run: one run of the one run flow's simulation, where it stands in
// its scenario, its seeding and stepping (with Ctrl-C stopping it at an event
// boundary), and its copies.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pythread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>

#include "model/lee_geometry.h"
#include "observe/run_record.h"
#include "python/arguments.h"
#include "python/module_parts.h"
#include "python/run_handle.h"

namespace py = pybind11;

namespace vegdune_python {

namespace {

// The interpreter's main thread: only there does Python deliver Ctrl-C.
unsigned long main_thread_ident = 0;

// Ctrl-C while a run steps on the main thread. Python's own SIGINT handler only
// notes the signal, for the interpreter to act on once the step returns; this
// one, put in front of it for the length of the step, also asks the stepping
// run to stop before its next event and then hands the signal on to Python's.
// Only the main thread steps under it, so there is one such run at a time.
std::atomic<std::atomic<bool>*> interrupted_run{nullptr};
// The SIGINT action found when a watch is set up. on_sigint forwards to it and the destructor puts
// it back, so it must be filled before our handler goes in.
struct sigaction python_sigint;

// May run between any two instructions of the stepping code, so it only stores a flag and
// forwards. errno is kept across it, because the interrupted code may be about to read the errno
// of its own failed call.
void on_sigint(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    if (std::atomic<bool>* stop = interrupted_run.load()) stop->store(true);
    // SA_SIGINFO tells which of the two handler members is in use. They may share storage, so
    // calling the other one would call through the wrong signature.
    if (python_sigint.sa_flags & SA_SIGINFO) {
        python_sigint.sa_sigaction(signal, info, context);
    } else {
        python_sigint.sa_handler(signal);
    }
    errno = saved_errno;
}

// Scope guard: the constructor puts on_sigint in front of Python's handler and the destructor
// takes it out again, also when an exception ends the scope. It cannot be copied, since a second
// destructor would restore the old action twice.
class sigint_watch {
public:
    explicit sigint_watch(std::atomic<bool>* stop) {
        struct sigaction current;
        // With a null new action sigaction only reports the current one. If even that fails
        // nothing is installed, and the step runs with SIGINT as it stands.
        if (::sigaction(SIGINT, nullptr, &current) != 0) return;
        const bool handled = (current.sa_flags & SA_SIGINFO) ? current.sa_sigaction != nullptr
                                                              : current.sa_handler != SIG_DFL &&
                                                                    current.sa_handler != SIG_IGN;
        if (!handled) return; // the default ends the process, an ignored signal stays ignored
        // Both globals are set before the handler is installed, because a signal can arrive as
        // soon as sigaction returns: on_sigint would then need the action to forward to and the
        // flag to raise.
        python_sigint = current;
        interrupted_run.store(stop);
        struct sigaction ours = current;
        // Starting from a copy keeps the signal mask and the other flags of the action found.
        // SA_SIGINFO is added because on_sigint takes three arguments, even where the action it
        // replaces takes one.
        ours.sa_flags = current.sa_flags | SA_SIGINFO;
        ours.sa_sigaction = &on_sigint;
        installed_ = ::sigaction(SIGINT, &ours, nullptr) == 0;
        if (!installed_) interrupted_run.store(nullptr);
    }
    // The old action goes back first and the pointer is cleared after it, so on_sigint still finds
    // the run's flag for as long as it is installed.
    ~sigint_watch() {
        if (!installed_) return;
        ::sigaction(SIGINT, &python_sigint, nullptr);
        interrupted_run.store(nullptr);
    }
    sigint_watch(const sigint_watch&) = delete;
    sigint_watch& operator=(const sigint_watch&) = delete;

private:
    // Stays false when there was no handler to stand in front of or the install failed; the
    // destructor then leaves the signal's action alone.
    bool installed_ = false;
};

// Python's handlers of the signals that came meanwhile, run with the GIL taken
// back for them; one that raises (KeyboardInterrupt) ends the step.
void run_python_signal_handlers() {
    // The callers play runs with the GIL released, while PyErr_CheckSignals runs Python code and
    // error_already_set picks up the pending Python error; both need the GIL.
    const py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// Plays the run on until the step that completes `until` (0: to the end),
// without the GIL. On the main thread Ctrl-C stops it at the next event
// boundary, so the landscape holds all its sand, and Python's handler then
// raises KeyboardInterrupt; a handler that does not raise lets the run go on.
void advance(run_handle& run, std::int64_t until) {
    // Taken before the vegetation check and held over each pass of the loop, the Python signal
    // handlers included, so the run counts as busy until the target is reached or an exception
    // leaves.
    const run_handle::claim busy(run);
    run.check_vegetation_writes();
    scenario_hooks hooks;
    hooks.print_progress = false;
    hooks.stop_request = &run.stop();
    hooks.stop_after_iteration = until;
    const bool main_thread = PyThread_get_thread_ident() == main_thread_ident;
    for (;;) {
        // A flag left over from an earlier Ctrl-C would stop this pass at once. It is cleared
        // before the watch goes in, so a Ctrl-C that the watch catches is not wiped out.
        run.stop().store(false);
        scenario_end end = scenario_end::complete;
        std::exception_ptr failure;
        {
            // Empty on other threads, which leave the signal's action alone. The enclosing block
            // ends the watch before Python's handlers run below; if one of them sets a new SIGINT
            // handler, the watch can no longer overwrite it.
            std::optional<sigint_watch> watch;
            if (main_thread) watch.emplace(&run.stop());
            // Exceptions are held rather than let through, so that the watch is gone and the
            // vegetation bookkeeping is done before the caller sees them.
            try {
                end = run.sim().advance(hooks);
            } catch (const run_stopped&) {
                // Marks the run as having stopped in the middle of an event, unlike a stop
                // request, which ends at an event boundary. copy_run passes the mark on.
                run.stopped_inside_event();
                failure = std::current_exception();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        run.forget_changed_vegetation();
        // A failure of the dynamics goes ahead of a pending signal: it is thrown first, and
        // Python's handlers are not run from here.
        if (failure) std::rethrow_exception(failure);
        if (main_thread) run_python_signal_handlers();
        // Getting here after a stop request means the Python handler did not raise, so the loop
        // plays on to the same target. With until 50 and a stop in iteration 20, the next pass
        // goes on from there to 50.
        if (end != scenario_end::stop_requested) return;
    }
}

void run_until(run_handle& run, std::int64_t iteration) {
    // Needed for more than speed: advance takes 0 as "to the end", so without this return
    // run_until(0) on a fresh run would play all of it. step(0) ends here too.
    if (iteration <= run.sim().iteration()) return;
    // A target at or past the run's length becomes 0, to the end. With 100 iterations in total,
    // 120 is passed on as 0 and 40 as 40.
    advance(run, iteration >= run.sim().total_iterations() ? 0 : iteration);
}

// The seed is checked before anything changes, so a refused one leaves the generator, the noted
// seed and the run id as they were.
void seed_run(run_handle& run, const seed_arg& seed) {
    const run_handle::claim busy(run);
    // Every seeding starts another course of the run: a new run id.
    if (seed.is_none()) {
        run.sim().seed(seed_source::clock());
        // No seed is below 0, so -1 can stand for "no fixed seed"; seeded_with shows it as None.
        run.meta().seed = -1;
        run.meta().run_id = tools::new_run_id();
        return;
    }
    const long long k = seed.get();
    // Checked while still a long long: 4294967297 would narrow to 1 in the cast below and pass as
    // a good seed. ranmar_init would not report a bad value either, as it swaps in a default pair.
    if (k < 0 || k > SEED_MAX) {
        throw py::value_error(format_message("seed %lld lies outside 0 to %d (vegdune's own clock seeds are 0 to %d)",
                                             k, SEED_MAX, CLOCK_SEED_MAX));
    }
    run.sim().seed(seed_source::fixed(static_cast<int>(k)));
    run.meta().seed = static_cast<std::int32_t>(k);
    run.meta().run_id = tools::new_run_id();
}

// The claim keeps the run from being stepped while its parts are read one after another; otherwise
// the copy could pair a landscape with a position or generator of another moment.
std::unique_ptr<run_handle> copy_run(run_handle& run) {
    const run_handle::claim busy(run);
    auto record = std::make_unique<model_record>(run.sim().record());
    auto twin = std::make_unique<simulation>(std::move(record), run.dir(), run.names());
    // The new simulation is built from the record, directory and names alone, so position and
    // generator are set separately. Without them the twin would not go on with the same draws from
    // the same place.
    twin->position() = run.sim().position();
    twin->generator() = run.sim().generator();
    auto copy = std::make_unique<run_handle>(std::move(twin), run.meta());
    // The mark is not part of the meta data handed over above, so a copy of a run stopped inside
    // an event has to be given it here.
    if (run.inside_event()) copy->stopped_inside_event();
    return copy;
}

// The same calls of simulation::advance as step() makes, timed in C++ alone:
// the yardstick of the per-call cost of a step from Python.
double advance_natively(run_handle& run, int calls, int iterations) {
    // Taken before the clock starts, so the time holds only the loop. Unlike advance above, the
    // loop has no vegetation check, signal watch or handling of a stop.
    const run_handle::claim busy(run);
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) {
        scenario_hooks hooks;
        hooks.print_progress = false;
        hooks.stop_request = &run.stop();
        // Worked out anew for each call from where the run stands, as step does, and turned into 0
        // once it reaches the run's length.
        const std::int64_t until = run.sim().iteration() + iterations;
        hooks.stop_after_iteration = until >= run.sim().total_iterations() ? 0 : until;
        run.sim().advance(hooks);
    }
    // Read before the vegetation bookkeeping, which is done once for all the calls and is not part
    // of the measured time.
    const auto end = std::chrono::steady_clock::now();
    run.forget_changed_vegetation();
    return std::chrono::duration<double>(end - start).count();
}

// Gives, for example, "<vegdune.Run 100 x 80, iteration 5 of 50, in memory>", or the directory in
// place of "in memory". It takes no claim, so a busy run can still be printed.
std::string describe(run_handle& run) {
    const landscape& land = run.land();
    std::string text = format_message("<vegdune.Run %d x %d, iteration %lld of %lld", land.size_x, land.size_y,
                                      static_cast<long long>(run.sim().iteration()),
                                      static_cast<long long>(run.sim().total_iterations()));
    text += run.dir().empty() ? ", in memory>" : ", " + run.dir() + ">";
    return text;
}

const char* const run_doc = R"doc(One simulation: the landscape with its cells, the wind scenario, where the run
stands in it and the run's own random generator.

Make one with vegdune.load(DIR), vegdune.init(...) or vegdune.resume(PATH); it
cannot be made directly.

The cells are numpy arrays of shape (size_y, size_x), row y = 0 first as in the
grid files, that view the run's own memory: heights (int16, slabs),
vegetation (float32, 0 to 1) and net_change (int16, slabs gained minus lost
since the last season). Writing into them changes the landscape; vegetation
written outside 0 to 1 (or NaN) is refused when the run next steps.

Raises
------
RuntimeError
    From any method that steps, saves or changes the run while it is busy on
    another thread: "this run is busy on another thread (stepping or saving);
    a run goes on one thread at a time, several runs go on at once".

Notes
-----
A run goes on one thread at a time; different runs go on on different threads
at once, each with its own generator, and give the bits of separate processes.
Ctrl-C while a run steps on the main thread stops it at the next event
boundary and raises KeyboardInterrupt; the landscape holds all its sand and the
run goes on from there exactly as if it had not been stopped.
)doc";

// The run's position in its scenario and what it is: read-only properties.
void bind_run_position(run_class& run) {
    // The lambdas bound here read the run at the moment of asking and take no claim, unlike the
    // methods that step, seed or copy it.
    run.def_property_readonly("iteration", [](run_handle& r) { return r.sim().iteration(); },
                              "int: completed iterations (one iteration is size_x * size_y cells drawn by the wind).")
        .def_property_readonly("total_iterations", [](run_handle& r) { return r.sim().total_iterations(); },
                               "int: the run's length in iterations.")
        .def_property_readonly("complete", [](run_handle& r) { return r.sim().complete(); },
                               "bool: True once the run's length has passed.")
        .def_property_readonly("period", [](run_handle& r) { return r.sim().position().period_index; },
                               "int: the wind period being played, an index into scenario['periods'], 0 to 11 "
                               "(period 1 of the scenario file is 0).")
        .def_property_readonly("wind",
                               [](run_handle& r) {
                                   const wind_period& p = r.sim().record().periods[r.sim().position().period_index];
                                   return py::make_tuple(p.dx, p.dy);
                               },
                               "tuple of int: the hop (dx, dy) of the period being played; (0, 0) is a calm.")
        .def_property_readonly("lee_geometry", [](run_handle& r) { return lee_geometry_name(r.land().lee); },
                               "str: the shadow test's lee geometry, 'mirrored' or 'legacy', as the run directory's "
                               "run_settings.json states it (a directory that states none: 'legacy'; "
                               "vegdune.init's lee_geometry, by default 'mirrored').")
        .def_property_readonly("size", [](run_handle& r) { return py::make_tuple(r.land().size_x, r.land().size_y); },
                               "tuple of int: (size_x, size_y) in cells.")
        .def_property_readonly("dir",
                               [](run_handle& r) -> py::object {
                                   // An empty directory name is how the handle marks a run made in
                                   // memory; describe makes the same test.
                                   if (r.dir().empty()) return py::none();
                                   return py::str(r.dir());
                               },
                               "str or None: the run directory the run saves into, None for a run made in memory.")
        .def_property_readonly("stepping", &run_handle::stepping,
                               "bool: True while the run is busy (stepping or saving) on some thread.")
        .def_property_readonly("run_id", [](run_handle& r) { return r.meta().run_id; },
                               "str: the run's id, 32 hex digits, new for each run loaded or made and at each "
                               "seeding, kept by copies and checkpoints. It is the run_id of vegdune-stats' rows "
                               "and of vegdune-run's run.json for a run resumed there.")
        .def_property_readonly("seeded_with",
                               [](run_handle& r) -> py::object {
                                   // Tests for below 0 rather than for 0, because 0 is a seed like
                                   // the others.
                                   if (r.meta().seed < 0) return py::none();
                                   return py::int_(r.meta().seed);
                               },
                               "int or None: the seed K the generator was last seeded with (run.seed(K), "
                               "run.run(seed=K)), None while unseeded or seeded from the clock.");
}

// The limits 30081 and 999 are written out here and in run_run_doc, while the error message takes
// them from SEED_MAX and CLOCK_SEED_MAX. A change of the constants has to be carried into these
// texts by hand.
const char* const seed_doc = R"doc(Seeds the run's generator afresh with ranmar_init(1802, seed), as vegdune-run --seed does.

A run that is loaded or made is unseeded. Every seeding gives the run a new run_id.

Parameters
----------
seed : int or None
    0 to 30081 (vegdune.SEED_MAX); 0 to 999 are the streams vegdune's clock
    can choose. None leaves the generator unseeded: it seeds itself from the
    clock at its first draw, as vegdune does.

Raises
------
ValueError
    A seed outside 0 to 30081: "seed K lies outside 0 to 30081 (vegdune's own
    clock seeds are 0 to 999)".
RuntimeError
    A seed that is no whole number (pybind11's "Unable to cast"), or a run
    busy on another thread.
)doc";

// Quotes the message thrown in the binding of step, so the two have to change together.
const char* const step_doc = R"doc(Plays the given number of iterations, fewer when the run's length comes first.

Parameters
----------
iterations : int, default 1
    0 or more.

Raises
------
ValueError
    Fewer than 0 iterations ("step takes 0 or more iterations"), or vegetation
    written outside 0 to 1 since the last step (naming the cell).
RunStopped
    When the dynamics cannot go on.
KeyboardInterrupt
    Ctrl-C on the main thread: the step stops at the next event boundary and
    the next step completes it.

Notes
-----
Runs without the GIL.
)doc";

const char* const run_until_doc = R"doc(Plays on until `iteration` iterations are complete, or the run's length if that comes first.

Nothing happens when the run stands there already.

Parameters
----------
iteration : int
    The iteration to stand at afterwards.

Raises
------
ValueError
    Vegetation written outside 0 to 1 since the last step (naming the cell).
RunStopped
    When the dynamics cannot go on.
KeyboardInterrupt
    Ctrl-C on the main thread, at the next event boundary.

Notes
-----
Runs without the GIL.
)doc";

const char* const run_run_doc = R"doc(Plays the run to its end.

With seed=K the generator is first seeded as vegdune-run --seed K does, so a
fresh run then saves byte for byte the results of vegdune-run --seed K (and of
vegdune started at a clock second ending in K).

Parameters
----------
seed : int or None, default None
    As for run.seed; None plays on with the generator as it stands.

Raises
------
ValueError
    A seed outside 0 to 30081, or vegetation written outside 0 to 1 since the
    last step (naming the cell).
RuntimeError
    A seed that is no whole number.
RunStopped
    When the dynamics cannot go on.
KeyboardInterrupt
    Ctrl-C on the main thread, at the next event boundary.

Notes
-----
Runs without the GIL.
)doc";

const char* const copy_doc = R"doc(An independent copy of the run as it stands: landscape, scenario, position and generator.

Both go on alike; reseed one to branch. A copy holds a whole model record
(about 6 MB, whatever the grid size).

Returns
-------
Run
    The copy, with the run's id, seed and directory.

Raises
------
RuntimeError
    A run busy on another thread.
)doc";

// Seeding, stepping, copies and the yardstick of a step's cost.
void bind_run_steps(run_class& run) {
    // The guard is in force only around the C++ call: pybind11 converts the arguments before it
    // and the result after it, with the GIL held. Bodies bound with it must not touch Python
    // objects unless they take the GIL back.
    const auto released = py::call_guard<py::gil_scoped_release>();
    run.def("seed", &seed_run, py::arg("seed"), seed_doc)
        .def(
            "step",
            [](run_handle& r, std::int64_t n) {
                // May be thrown with the GIL released: value_error is a plain C++ exception, which
                // pybind11 turns into the Python one after the guard has ended.
                if (n < 0) throw py::value_error("step takes 0 or more iterations");
                run_until(r, r.sim().iteration() + n);
            },
            py::arg("iterations") = 1, released, step_doc)
        .def("run_until", &run_until, py::arg("iteration"), released, run_until_doc)
        .def(
            "run",
            [](run_handle& r, const seed_arg& seed) {
                // None leaves the generator alone here, whereas seed(None) resets it to clock
                // seeding. seed_run and advance each take a claim of their own, one after the
                // other, and a refused seed throws before anything is played.
                if (!seed.is_none()) seed_run(r, seed);
                advance(r, 0);
            },
            py::arg("seed") = py::none(), released, run_run_doc)
        .def("copy", &copy_run, copy_doc)
        .def("__copy__", &copy_run, "The copy of copy.copy(run): run.copy().")
        .def(
            "__deepcopy__", [](run_handle& r, const py::object&) { return copy_run(r); },
            "The copy of copy.deepcopy(run): run.copy().")
        .def("__repr__", &describe, "The run's size, iteration and directory.");
}

} // namespace

run_class bind_run(py::module_& m) {
    // Asked of Python's threading module rather than taken from the current thread, because the
    // module may be imported on another one. It has to be set before a run steps, since advance
    // compares against it to decide on the signal watch.
    main_thread_ident = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    run_class run(m, "Run", run_doc);
    bind_run_position(run);
    bind_run_steps(run);
    m.def("_advance_natively", &advance_natively, py::arg("run"), py::arg("calls"), py::arg("iterations"),
          py::call_guard<py::gil_scoped_release>(),
          "The calls of run.step(iterations) made `calls` times in C++ alone, for the benchmarks; returns their "
          "seconds.");
    // Handed back so that the module's other binders can add their own methods to the same Python
    // class.
    return run;
}

} // namespace vegdune_python
