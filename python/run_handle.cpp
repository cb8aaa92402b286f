// vegdune.Run's own state beside its simulation (run_handle.h).
#include "python/run_handle.h"

#include <pybind11/pybind11.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "observe/run_record.h"
#include "python/arguments.h"

namespace py = pybind11;

namespace vegdune_python {

namespace {

// Comparing bits rather than floats lets a NaN match itself, which == would never do.
std::uint32_t float_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

checkpoint_metadata fresh_metadata(const std::string& dir, const run_names& names) {
    checkpoint_metadata meta;
    meta.run_id = tools::new_run_id();
    if (!dir.empty()) {
        meta.inputs = digest_inputs(names, dir);
    } else {
        // The loop below runs to the size of meta.inputs, so this list needs at least that many
        // entries.
        const std::string* files[] = {&names.scenario_file, &names.parameter_file, &names.height_grid,
                                      &names.vegetation_grid, &names.change_grid};
        for (std::size_t k = 0; k < meta.inputs.size(); ++k) meta.inputs[k].name = *files[k];
    }
    return meta;
}

run_handle::run_handle(std::unique_ptr<simulation> run, checkpoint_metadata meta)
    : run_(std::move(run)), meta_(std::move(meta)) {
    // Whatever the grids hold now counts as accepted. Code that replaces the grids later, as
    // load_source does, has to call this again.
    remember_vegetation();
}

run_handle::claim::claim(run_handle& run) : run_(run) {
    bool expected = false;
    // A second claimant is refused at once instead of waiting. As the constructor throws, its
    // destructor does not run, so the holder's busy flag stays set.
    if (!run_.busy_.compare_exchange_strong(expected, true)) {
        throw std::runtime_error("this run is busy on another thread (stepping or saving); a run goes on one "
                                 "thread at a time, several runs go on at once");
    }
}

void run_handle::remember_vegetation() {
    const landscape& land = run_->land();
    accepted_.clear();
    // Counts cells as x * size_y + y: with size_y 100, cell x 2, y 5 is 205. The list thus ends up
    // in ascending order, which check_vegetation_writes relies on.
    std::uint32_t i = 0;
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y, ++i) {
            const float v = land.cells[x][y].vegetation;
            // Negating the range test also catches NaN, for which both comparisons are false.
            if (!(v >= 0.0f && v <= 1.0f)) accepted_.push_back({i, float_bits(v)});
        }
    }
}

void run_handle::forget_changed_vegetation() {
    const landscape& land = run_->land();
    // Dropping a cell whose bits changed means its old value is no longer excused if written
    // again. erase_if keeps the rest in order.
    std::erase_if(accepted_, [&](const accepted_cell& c) {
        const int x = static_cast<int>(c.index / land.size_y);
        const int y = static_cast<int>(c.index % land.size_y);
        return float_bits(land.cells[x][y].vegetation) != c.bits;
    });
}

// Nothing to look at when no view of the vegetation was about.
void run_handle::check_vegetation_writes() {
    // The flag outlives the views: a cell written through a view that is already gone still gets
    // checked.
    if (!vegetation_exposed_ && live_vegetation_views_ == 0) return;
    const landscape& land = run_->land();
    std::uint32_t i = 0;
    std::size_t next = 0; // the first noted cell not yet passed
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y, ++i) {
            const float v = land.cells[x][y].vegetation;
            if (v >= 0.0f && v <= 1.0f) [[likely]] continue;
            while (next < accepted_.size() && accepted_[next].index < i) ++next;
            // Both sequences ascend, so one pass with a single cursor is enough. A noted cell
            // passes only with its exact old bits: a noted 1.5 changed to 1.6 is refused.
            if (next < accepted_.size() && accepted_[next].index == i && accepted_[next].bits == float_bits(v)) {
                continue;
            }
            // The array is indexed [y, x] while cells is [x][y], hence the swapped order of the
            // first two arguments.
            throw py::value_error(format_message(
                "run.vegetation[%d, %d] (cell x %d, y %d) was set to %g, but vegetation lies from 0 to 1; the run "
                "does not step until the cell is put back in that range",
                y, x, x, y, static_cast<double>(v)));
        }
    }
    // Reached only when no cell was refused. After a throw the flag stays set, so the next check
    // scans again.
    vegetation_exposed_ = false;
}

std::unique_ptr<run_handle> load_run_dir(const std::string& dir) {
    // The nothrow form yields null on failure, which gives the record its own message, apart from
    // the one for the files.
    std::unique_ptr<model_record> record(new (std::nothrow) model_record);
    if (!record) throw memory_refusal("Not enough memory for the model record");
    std::unique_ptr<simulation> run;
    try {
        run = simulation::load_into(std::move(record), dir, true);
    } catch (const std::bad_alloc&) {
        throw memory_refusal("Not enough memory to read the run files");
    }
    checkpoint_metadata meta = fresh_metadata(dir, run->names());
    return std::make_unique<run_handle>(std::move(run), std::move(meta));
}

} // namespace vegdune_python
