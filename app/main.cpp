// vegdune: the batch simulation. Takes no arguments; reads the run named by
// scenario_filenames.txt in the working directory and writes the "output..." grids.
#include <memory>
#include <new>

#include "run/run_flow.h"
#include "run/stop_signals.h"

int main() {
    // The record is far too large for the stack; its fields are set by loading.
    std::unique_ptr<model_record> record(new (std::nothrow) model_record);
    run_request request; // the working directory, the clock seed, the batch console
    // Ctrl-C or a scheduler's SIGTERM stops the run at an event and saves it.
    stop_signals signals;
    request.signals = &signals;
    return run_flow(std::move(record), request).status;
}
