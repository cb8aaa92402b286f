/*
 * Takes one borrowed record through load, scenario and save, and turns the outcome into a console
 * message and an exit status. An early stop still reaches the save; a failure in any stage skips
 * what remains.
 */
#include "model/driver.h"

#include <cstdio>
#include <new>

#include "dynamics/scenario.h"
#include "io/run_files.h"

namespace {

void say(const char* text) { std::fputs(text, stdout); }

int end_with(const char* message, int status) {
    say(message);
    std::fflush(stdout);
    return status;
}

} // namespace

int drive_run(model_record* record) { return drive_run(record, scenario_options{}); }

int drive_run(model_record* record, const scenario_options& options) {
    if (!record) return end_with("\nNot enough memory for the model record\n", EXIT_REFUSED);
    try {
        say("\n\n\nstart loading  .....  ");
        const run_names loaded = load_run(*record);
        say("loading complete");
        say("\n\nstart scenario execution\n\n");
        // Pushes out buffered stage messages before the scenario starts.
        std::fflush(stdout);
        bool interrupted = false;
        // Only an interruption is caught here, so control falls through to the save; other
        // exceptions go to the outer handlers and leave the grids unsaved.
        try {
            run_scenario(*record, options);
        } catch (const run_interrupted& stop) {
            // The landscape is consistent; keep what was simulated.
            say(format_message("\nRun stopped: %s\n", stop.what()).c_str());
            interrupted = true;
        }
        say("\n\nstart saving  .....  ");
        save_run(*record, loaded);
        say("saving complete");
        // Checked after the save: if that throws a run_failure, its status is returned instead of
        // EXIT_INTERRUPTED (2).
        if (interrupted) {
            return end_with("\n\nThe run did not complete: the landscape was saved as it stood when it "
                            "stopped.\n\n\n\n",
                            EXIT_INTERRUPTED);
        }
        return end_with("\n\nExecuted succesfully!\n\n\n\n", 0);
    } catch (const run_failure& failure) {
        return end_with(failure.what(), failure.status);
    } catch (const std::bad_alloc&) {
        // Reading a run file whole can ask for more memory than there is.
        return end_with("\nNot enough memory to read the run files\n", EXIT_REFUSED);
    }
}
