// The one run flow: load a run directory, seed the run's generator, play the
// wind scenario, save the evolved grids. Every program and the Python module
// run a simulation through it; they differ only in their hooks (where the seed
// comes from, what watches between iterations, what asks the run to stop) and
// in how the console is laid out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "dynamics/scenario.h"
#include "io/run_files.h"
#include "io/run_paths.h"
#include "model/model.h"
#include "random/ranmar.h"

class stop_signals;

// Second seeds of ranmar_init(1802, K) that give a stream of their own
// (outside them the generator silently falls back to its default stream); the
// clock-seeded vegdune only ever uses 0 ... 999.
constexpr int SEED_MIN = 0;
constexpr int SEED_MAX = 30081;
constexpr int CLOCK_SEED_MAX = 999;

// Where the generator's seeds come from.
struct seed_source {
    bool from_clock = true; // the clock at the first draw, as the batch program does
    int second_seed = 0;    // otherwise ranmar_init(1802, second_seed)

    static seed_source clock() { return seed_source{}; }
    static seed_source fixed(int second_seed) { return seed_source{false, second_seed}; }
};

// One run: the record with its landscape, where it stands in the scenario, its
// own generator, and the directory and names it was loaded from. Two runs share
// nothing, so they may go on in one process, on two threads at once.
class simulation {
public:
    // `record` is loaded already (or built in memory); `dir` and `names` say
    // where it saves.
    simulation(std::unique_ptr<model_record> record, std::string dir, run_names names);

    // Loads the run directory with the loader's own checks (run_refused);
    // `whole_grids`: grid files with more values than the size needs are
    // refused (load_run), as the companions and the module load.
    static std::unique_ptr<simulation> load(const std::string& dir, bool whole_grids = false);
    // As load, into a record the caller obtained (null, no memory for one:
    // std::bad_alloc).
    static std::unique_ptr<simulation> load_into(std::unique_ptr<model_record> record, const std::string& dir,
                                                 bool whole_grids = false);

    model_record& record() { return *record_; }
    const model_record& record() const { return *record_; }
    landscape& land() { return record_->land; }
    const landscape& land() const { return record_->land; }
    scenario_position& position() { return position_; }
    const scenario_position& position() const { return position_; }
    ranmar_state& generator() { return generator_; }
    const ranmar_state& generator() const { return generator_; }
    // Where it was loaded from and saves: the directory and the list's names.
    const run_paths& paths() const { return paths_; }
    const std::string& dir() const { return paths_.dir; }
    const run_names& names() const { return paths_.names; }
    // From now on the run saves into `dir` under `names` (an empty `dir`: a
    // run made in memory, which saves nowhere of its own).
    void belong_to(std::string dir, run_names names) { paths_ = run_paths(std::move(dir), std::move(names)); }

    // Sets the generator afresh: unseeded (it seeds itself from the clock at
    // its first draw) or seeded with the given second seed.
    void seed(seed_source source);

    // Completed iterations, and the run's length in iterations (0 when negative).
    std::int64_t iteration() const;
    std::int64_t total_iterations() const;
    bool complete() const { return iteration() >= total_iterations(); }

    // Plays on from where the run stands (run_stopped when the dynamics cannot go on).
    scenario_end advance(const scenario_hooks& hooks);

    // The atomic save of the results, under the names the run-file list gives
    // now; refused (run_refused) as save_run refuses.
    void save() const { save_run(*record_, paths_.names, paths_.dir); }

private:
    std::unique_ptr<model_record> record_;
    scenario_position position_;
    ranmar_state generator_{};
    run_paths paths_;
};

enum class run_end {
    completed,      // the run's length has passed; results saved
    stop_requested, // a stop was asked for; results saved as the landscape stood
    stopped,        // the dynamics could not go on; results saved as the landscape stood
    refused,        // nothing ran, or the results could not be saved
};

// Watches a run of the flow; every call only reads the run.
struct run_observer {
    virtual ~run_observer() = default;
    // Loaded and seeded (or resumed), before the first event.
    virtual void run_started(const simulation&) {}
    // At the step that completes `iteration` (after its season).
    virtual void iteration_done(int, const simulation&) {}
    // The scenario has ended (how says why), before the results are saved.
    virtual void run_ending(const simulation&, run_end) {}
};

// How the flow lays out its stages and failures on the console.
enum class run_console {
    batch, // the batch program's stage messages, iteration lines and failure texts on standard output
    tool,  // nothing of its own but failures, one line "PROGRAM: message" on standard error
};

struct run_request {
    std::string dir = ".";
    seed_source seed = seed_source::clock();
    run_console console = run_console::batch;
    std::string program = "vegdune"; // names the failures of the tool console
    run_observer* observer = nullptr;
    const std::atomic<bool>* stop_request = nullptr; // read before every event
    // The signals that ask the run to stop (their request is read as
    // stop_request's). A run they stop saves and ends with 128 + the signal;
    // the batch console says so in one line.
    stop_signals* signals = nullptr;
    // Whether the flow takes the run directory's lock (run_lock) for itself;
    // false when the caller holds it already for longer.
    bool lock_directory = true;
    // Runs that cannot finish in practice (dynamics/outlook.h) are refused
    // unless allowed; `slow_option` names the option that allows them, for the
    // refusal to offer.
    bool allow_slow = false;
    std::string slow_option;
    // Grid files with more values than the size needs are refused (the
    // companions); the batch program reads the tokens it needs, as ever.
    bool whole_grids = false;
    // After loading and seeding, before the run starts: a resume puts back the
    // landscape, the position and the generator here. May throw run_refused.
    std::function<void(simulation&)> prepare;
};

struct run_outcome {
    int status = 0; // exit status: 0, 1 refused, 2 stopped, 128 + signal when `signals` stopped it
                    // (another stop request also gives 2; tools may say otherwise)
    run_end how = run_end::refused;
    std::string message;             // why it stopped or was refused (plain text)
    std::unique_ptr<simulation> run; // the run, once loaded
};

// Loads, runs and saves the run of `request`, laying out the console as it
// says; `record` is the storage for the run (null: none could be obtained).
// A refusal is not thrown: the lock held by another, loading, `prepare`, a run
// that cannot finish in practice ("Run that cannot finish in practice: ...;
// OPTION runs it all the same"), a failed save and too little memory end it
// refused (run_end::refused, status 1, the text in `message`).
run_outcome run_flow(std::unique_ptr<model_record> record, const run_request& request);
run_outcome run_flow(const run_request& request);

// A refusal's text as console lines: "\n" + line + "\n" for each of its lines.
std::string batch_failure_text(const std::string& message);
// The same as one line for a tool: the lines joined by a blank.
std::string one_line(const std::string& message);
