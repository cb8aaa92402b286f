// A run's snapshots in one netCDF-4 file: height, vegetation and net change of
// every snapshot along an unlimited time axis, with the run's parameters,
// scenario and the caller's attributes. Each snapshot is on disk before
// append() returns, so a run that is stopped keeps every snapshot it reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/common.h"
#include "formats/netcdf_layout.h"
#include "model/model.h"

namespace formats {

class snapshot_series {
public:
    // Starts a new series for landscapes of the size of `land` (its cells are
    // not written; append them). An earlier file at `path` is replaced once the
    // new one is ready. Refuses (formats_error, naming the file) a file the
    // library cannot create and a grid size beyond the series' limits.
    static snapshot_series create(const std::string& path, const landscape& land, const file_metadata& meta);

    // Continues the series of a resumed run: keeps the snapshots up to and
    // including `checkpoint_iteration` and drops the later ones, which the
    // interrupted run wrote after its checkpoint and the resumed run writes
    // again, so that the file ends as that of a run never interrupted. The
    // header (attributes included) is kept as it was. Refuses (formats_error)
    // a series that cannot be opened to continue it.
    static snapshot_series resume(const std::string& path, std::int64_t checkpoint_iteration);

    snapshot_series(snapshot_series&&) = default;
    snapshot_series& operator=(snapshot_series&&) = default;
    ~snapshot_series() = default; // closes the file; call close() to hear of a failure

    // Appends the snapshot of `iteration`, which must come after the last one,
    // of a landscape of the series' size, and syncs the file. Refuses
    // (formats_error, naming the file) a closed series, a landscape of another
    // size, an iteration out of order, too little room on the disk or under
    // the file size limit for the snapshot, and a sync that fails.
    void append(std::int64_t iteration, const landscape& land);
    void close();

    const std::string& path() const { return file_.path(); }
    std::size_t count() const { return count_; }
    // The iteration of the last snapshot; -1 when there is none.
    std::int64_t last_iteration() const { return last_iteration_; }

private:
    // A descriptor of the file, kept to sync it to the disk: the library only
    // hands its buffers to the system.
    class descriptor {
    public:
        descriptor() = default;
        explicit descriptor(int fd) : fd_(fd) {}
        descriptor(descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
        descriptor& operator=(descriptor&& other) noexcept;
        ~descriptor();
        int get() const { return fd_; }

    private:
        int fd_ = -1;
    };

    snapshot_series() = default;
    void sync();

    nc::handle file_;
    descriptor disk_;
    nc::layout ids_;
    std::size_t count_ = 0;
    std::int64_t last_iteration_ = -1;
    std::vector<std::int16_t> ints_;
    std::vector<float> floats_;
};

} // namespace formats
