#include "formats/series_observer.h"

namespace formats {

series_recorder::series_recorder(std::string path, int every, file_metadata meta, bool resume)
    : path_(std::move(path)), every_(every), meta_(std::move(meta)), resume_(resume) {}

void series_recorder::run_started(const simulation& run) {
    total_ = run.total_iterations();
    try {
        if (resume_) {
            series_.emplace(snapshot_series::resume(path_, run.iteration()));
        } else {
            file_metadata meta = meta_;
            meta.scenario = scenario_of(run.record());
            series_.emplace(snapshot_series::create(path_, run.land(), meta));
        }
        // The snapshot of the start, unless a resumed series holds it already (or
        // the checkpoint fell between two snapshots).
        const std::int64_t at = run.iteration();
        if ((at % every_ == 0 || at == total_) && at > series_->last_iteration()) record(at, run);
    } catch (const formats_error& error) {
        // Nothing has run yet: the run is refused as for any file it cannot write.
        throw run_refused(error.what());
    }
}

void series_recorder::iteration_done(int iteration, const simulation& run) {
    if (!series_ || (iteration % every_ != 0 && iteration != total_)) return;
    if (iteration <= series_->last_iteration()) return; // the start's snapshot, taken already
    try {
        record(iteration, run);
    } catch (const formats_error& error) {
        // Alone in a run flow, the run stops with what it simulated saved; an
        // observer that runs this one may catch it and go on.
        throw run_stopped(error.what());
    }
}

void series_recorder::run_ending(const simulation&, run_end) {
    if (!series_) return;
    try {
        series_->close();
    } catch (const formats_error&) {
        // Every snapshot was synced when it was written; a failing close loses none.
    }
    series_.reset();
}

void series_recorder::record(std::int64_t iteration, const simulation& run) {
    series_->append(iteration, run.land());
    ++written_;
}

} // namespace formats
