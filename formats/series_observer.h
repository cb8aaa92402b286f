// A run's snapshots recorded in a netCDF series as the run goes: at its start,
// every N iterations and at its end, the iterations of the text snapshots.
// Watches the run flow and never changes the run. A series that cannot be
// created, or take the snapshot of the start, refuses the run (run_refused);
// a later snapshot that cannot be written stops it (run_stopped) unless the
// caller catches that and goes on, as vegdune-run does.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "formats/common.h"
#include "formats/snapshot_series.h"
#include "run/run_flow.h"

namespace formats {

class series_recorder : public run_observer {
public:
    // `meta` gives the attributes beside the run's own parameters and scenario
    // (seed, run id, program version ...). With `resume` the series at `path`
    // is continued from the iteration the resumed run starts at: the snapshots
    // after it are dropped and written again as the run reaches them.
    series_recorder(std::string path, int every, file_metadata meta, bool resume = false);

    void run_started(const simulation& run) override;
    void iteration_done(int iteration, const simulation& run) override;
    void run_ending(const simulation& run, run_end how) override;

    int written() const { return written_; }
    const std::string& path() const { return path_; }

private:
    void record(std::int64_t iteration, const simulation& run);

    std::string path_;
    int every_;
    file_metadata meta_;
    bool resume_;
    std::int64_t total_ = 0;
    std::optional<snapshot_series> series_;
    int written_ = 0;
};

} // namespace formats
