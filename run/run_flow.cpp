/*
 * Takes one run from its directory to its saved grids. run_flow owns the order: lock, load, seed,
 * prepare, refuse a hopeless length, play the scenario, save. The simulation it builds holds the
 * record, position and generator that all those steps work on, and ends up in the outcome for the
 * caller. A scenario that stops early still goes through the save, while a refusal or a lack of
 * memory skips what is left and comes back as a refused outcome.
 */
#include "run/run_flow.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "dynamics/outlook.h"
#include "io/result_guard.h"
#include "io/run_lock.h"
#include "run/stop_signals.h"

namespace {

void say(const char* text) { std::fputs(text, stdout); }

} // namespace

simulation::simulation(std::unique_ptr<model_record> record, std::string dir, run_names names)
    : record_(std::move(record)), paths_(std::move(dir), std::move(names)) {}

std::unique_ptr<simulation> simulation::load(const std::string& dir, bool whole_grids) {
    return load_into(std::make_unique<model_record>(), dir, whole_grids);
}

std::unique_ptr<simulation> simulation::load_into(std::unique_ptr<model_record> record, const std::string& dir,
                                                  bool whole_grids) {
    if (!record) throw std::bad_alloc();
    // Fills the record in place, so it must come before the move below; if it throws, the
    // unique_ptr frees the half-filled record.
    run_names names = load_run(*record, dir, whole_grids);
    return std::make_unique<simulation>(std::move(record), dir, std::move(names));
}

void simulation::seed(seed_source source) {
    // Wipes any earlier stream first. With from_clock nothing more is done, and the state stays
    // unseeded until its first draw.
    generator_ = ranmar_state{};
    if (!source.from_clock) ranmar_init(generator_, 1802, source.second_seed);
}

std::int64_t simulation::iteration() const {
    // Widened before multiplying, so the product of two ints cannot overflow.
    const std::int64_t cells = static_cast<std::int64_t>(land().size_x) * land().size_y;
    // The run clock advances by one grid's worth of cells per iteration: on 701 x 701 = 491401
    // cells, a clock of 1000000 is 2 completed iterations. A grid without cells gives 0 instead of
    // a division by zero.
    return cells > 0 ? position_.run_clock / cells : 0;
}

std::int64_t simulation::total_iterations() const {
    return record_->total_iterations > 0 ? record_->total_iterations : 0;
}

scenario_end simulation::advance(const scenario_hooks& hooks) {
    return run_scenario(*record_, position_, generator_, hooks);
}

// Blank lines separate the lines of the message: "a\nb" becomes "\na\n\nb\n". An empty message
// still gives "\n\n", and a trailing newline counts as one more, empty line.
std::string batch_failure_text(const std::string& message) {
    std::string text;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = message.find('\n', from);
        const std::size_t length = (end == std::string::npos ? message.size() : end) - from;
        text.push_back('\n');
        text.append(message, from, length);
        text.push_back('\n');
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return text;
}

std::string one_line(const std::string& message) {
    std::string text = message;
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

namespace {

// Between the scenario and the observer: iteration calls go on to the flow's observer.
struct observer_bridge : scenario_observer {
    run_observer* observer;
    const simulation* run;
    observer_bridge(run_observer* o, const simulation* r) : observer(o), run(r) {}
    // The record, position and generator are dropped because advance passes the simulation's own,
    // which the observer can reach through the run.
    void iteration_done(int iteration, const model_record&, const scenario_position&, const ranmar_state&) override {
        observer->iteration_done(iteration, *run);
    }
};

class console_layout {
public:
    explicit console_layout(const run_request& request) : batch_(request.console == run_console::batch),
                                                          program_(request.program) {}
    bool batch() const { return batch_; }
    void stage(const char* text) const {
        if (batch_) say(text);
    }
    void flush() const {
        if (batch_) std::fflush(stdout);
    }
    void failure(const std::string& message) const {
        if (batch_) {
            say(batch_failure_text(message).c_str());
            std::fflush(stdout);
        } else {
            // Flushed first, so that earlier output comes before the error when both streams end
            // in one place.
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", program_.c_str(), one_line(message).c_str());
        }
    }
    // Said only when a clean-up was done, so the console of a sound run is as ever.
    void removed(const std::vector<std::string>& paths) const {
        if (paths.empty()) return;
        std::string list;
        for (const std::string& path : paths) {
            if (!list.empty()) list += ", ";
            list += path;
        }
        const std::string line = format_message("%s %zu temporary file%s left by an interrupted save: %s",
                                                batch_ ? "Removed" : "removed", paths.size(),
                                                paths.size() == 1 ? "" : "s", list.c_str());
        if (batch_) {
            say("\n\n");
            say(line.c_str());
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %s\n", program_.c_str(), line.c_str());
        }
    }
    void stopped(const std::string& why) const {
        if (batch_) {
            say(format_message("\nRun stopped: %s\n", why.c_str()).c_str());
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "%s: run stopped: %s; saving the landscape as it stands\n", program_.c_str(),
                         why.c_str());
        }
    }

private:
    bool batch_;
    std::string program_;
};

// The outcome is passed through rather than made anew, so a run that was already loaded stays in
// outcome.run after the refusal.
run_outcome refused(run_outcome outcome, const console_layout& console, const std::string& message) {
    console.failure(message);
    outcome.status = EXIT_REFUSED;
    outcome.how = run_end::refused;
    outcome.message = message;
    return outcome;
}

} // namespace

run_outcome run_flow(const run_request& request) {
    // With nothrow a failed allocation gives null, which the other overload reports as a refusal.
    return run_flow(std::unique_ptr<model_record>(new (std::nothrow) model_record), request);
}

run_outcome run_flow(std::unique_ptr<model_record> record, const run_request& request) {
    const console_layout console(request);
    run_outcome outcome;
    if (!record) return refused(std::move(outcome), console, "Not enough memory for the model record");
    try {
        console.stage("\n\n\nstart loading  .....  ");
        // Declared at the top of the try block, so the lock is taken before the first file is read
        // and kept until after the save.
        std::optional<run_lock> lock;
        if (request.lock_directory) lock.emplace(request.dir, request.program);
        outcome.run = simulation::load_into(std::move(record), request.dir, request.whole_grids);
        simulation& run = *outcome.run;
        run.seed(request.seed);
        // Must follow seed, which would wipe a generator put back here, and precede the outlook,
        // which is judged from the position set here.
        if (request.prepare) request.prepare(run);
        if (!request.allow_slow) {
            const run_outlook outlook = outlook_of(run.record(), run.position());
            if (outlook.impractical()) {
                throw run_refused(impractical_text(run.record(), outlook) +
                                  (request.slow_option.empty() ? std::string()
                                                               : "; " + request.slow_option + " runs it all the same"));
            }
        }
        console.stage("loading complete");
        // Placed after the refusals above, so a run turned away by them leaves the directory's
        // temporaries alone. It also needs the names that loading found.
        console.removed(remove_stale_temporaries(run.names(), run.dir()));
        console.stage("\n\nstart scenario execution\n\n");
        console.flush();
        if (request.observer) request.observer->run_started(run);

        observer_bridge bridge(request.observer, &run);
        scenario_hooks hooks;
        hooks.print_progress = console.batch();
        // The bridge calls its observer unchecked, so it is hooked in only when there is one.
        hooks.observer = request.observer ? &bridge : nullptr;
        // When signals is set, its flag is the one read and request.stop_request is not.
        hooks.stop_request = request.signals ? request.signals->request() : request.stop_request;
        outcome.how = run_end::completed;
        try {
            // The inner try catches only run_stopped, so that case goes on to the save; a
            // run_refused from here would skip it.
            if (run.advance(hooks) == scenario_end::stop_requested) outcome.how = run_end::stop_requested;
        } catch (const run_stopped& stop) {
            // The landscape is consistent; keep what was simulated.
            console.stopped(stop.what());
            outcome.how = run_end::stopped;
            outcome.message = stop.what();
        }
        if (request.observer) request.observer->run_ending(run, outcome.how);
        // Stays 0 unless the scenario ended on a stop request, so a signal caught too late to stop
        // it leaves a completed run with status 0.
        const int signal = outcome.how == run_end::stop_requested && request.signals ? request.signals->caught() : 0;
        // Saving now: a second Ctrl-C must not cut the results short.
        if (signal) request.signals->hold();

        console.stage("\n\nstart saving  .....  ");
        // A failed save throws to the handler below, which turns the end into refused, although
        // run_ending was already told how the scenario ended.
        run.save();
        console.stage("saving complete");
        if (signal) {
            console.stage(format_message("\nStopped by signal %d: the landscape was saved as it stood\n", signal).c_str());
            // SIGINT, number 2, gives 130, for example.
            outcome.status = 128 + signal;
        } else if (outcome.how == run_end::completed) {
            console.stage("\n\nExecuted succesfully!\n\n\n\n");
            outcome.status = 0;
        } else {
            console.stage("\n\nThe run did not complete: the landscape was saved as it stood when it stopped.\n\n\n\n");
            // Also reached by a stop request that no signal made.
            outcome.status = EXIT_INTERRUPTED;
        }
        console.flush();
        return outcome;
    } catch (const run_refused& failure) {
        return refused(std::move(outcome), console, failure.what());
    } catch (const std::bad_alloc&) {
        // Reading a run file whole can ask for more memory than there is.
        return refused(std::move(outcome), console, "Not enough memory to read the run files");
    }
}
