// vegdune: the batch simulation. Takes no arguments; reads the run named by
// scenario_filenames.txt in the working directory and writes the "output..." grids.
#include <memory>
#include <new>

#include "model/driver.h"

int main() {
    // The record is far too large for the stack; its fields are set by loading.
    std::unique_ptr<model_record> record(new (std::nothrow) model_record);
    return drive_run(record.get());
}
