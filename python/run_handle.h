// One run as Python holds it (vegdune.Run), shared by the parts of the module
// that bind it: the simulation (which says where the run saves: its directory,
// empty for a run made in memory, and the names of its files), what a
// checkpoint keeps beside it (run id, seed, inputs), and the vegetation as the
// run last left it, so that writes through the arrays can be told from values
// the run files gave (which the loader accepts as they are).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/run_files.h"
#include "run/checkpoint.h"
#include "run/run_flow.h"

namespace vegdune_python {


// What a checkpoint keeps beside the simulation, for a run that begins now:
// a run id of its own, no seed yet, and the inputs as read from `dir` (a run
// made in memory has input names but no digests). Refuses what digest_inputs
// refuses (run_refused: an input that cannot be read).
checkpoint_metadata fresh_metadata(const std::string& dir, const run_names& names);

class run_handle {
public:
    run_handle(std::unique_ptr<simulation> run, checkpoint_metadata meta);

    simulation& sim() { return *run_; }
    const simulation& sim() const { return *run_; }
    landscape& land() { return run_->land(); }
    // The run directory the run saves into; empty: made in memory.
    const std::string& dir() const { return run_->dir(); }
    const run_names& names() const { return run_->names(); }
    void belong_to(std::string dir, run_names names) { run_->belong_to(std::move(dir), std::move(names)); }
    checkpoint_metadata& meta() { return meta_; }
    const checkpoint_metadata& meta() const { return meta_; }
    // The dynamics stopped the run inside an event (RunStopped): it saves as it
    // stands but cannot be checkpointed, there is no event boundary to go on from.
    bool inside_event() const { return inside_event_; }
    void stopped_inside_event() { inside_event_ = true; }

    std::atomic<bool>& stop() { return stop_; }
    bool stepping() const { return busy_.load(); }

    // One thing at a time on a run: a step, a save or a change of its settings
    // (std::runtime_error while another thread holds it).
    class claim {
    public:
        explicit claim(run_handle& run);
        ~claim() { run_.busy_.store(false); }
        claim(const claim&) = delete;
        claim& operator=(const claim&) = delete;

    private:
        run_handle& run_;
    };

    // Vegetation outside 0 ... 1 as the run files gave it (or NaN, which the
    // seasons keep) is the run's own; note those cells, in cells[x][y] order.
    void remember_vegetation();
    // After a step: the seasons may have brought noted cells into range.
    void forget_changed_vegetation();

    // A vegetation view was handed out: until the next step checks them, its
    // cells may have been written.
    void vegetation_view_made() {
        ++live_vegetation_views_;
        vegetation_exposed_ = true;
    }
    void vegetation_view_gone() { --live_vegetation_views_; }

    // Vegetation written through run.vegetation must lie in 0 ... 1, where every
    // season leaves it (pybind11::value_error naming the first cell that does
    // not); values the run files gave are the loader's business.
    void check_vegetation_writes();

private:
    struct accepted_cell {
        std::uint32_t index; // x * size_y + y
        std::uint32_t bits;
    };

    std::unique_ptr<simulation> run_;
    checkpoint_metadata meta_;
    bool inside_event_ = false;
    std::vector<accepted_cell> accepted_;
    int live_vegetation_views_ = 0;
    bool vegetation_exposed_ = false;
    std::atomic<bool> busy_{false};
    std::atomic<bool> stop_{false};
};

// The run of the run directory `dir`, loaded as vegdune loads it (run_refused;
// memory_refusal when there is no memory for the record or the files), with
// fresh metadata. Touches no Python object: callable without the GIL.
std::unique_ptr<run_handle> load_run_dir(const std::string& dir);

} // namespace vegdune_python
