/*
 * Writes a run's snapshots as records of one netCDF file that grows along its time dimension, and
 * continues such a file after a restart. create builds the header under a temporary name and
 * renames it into place; resume first cuts the file back to the checkpoint, then reopens it for
 * writing. Both leave an open series whose append adds one record and syncs it to disk. The record
 * count and the last iteration, shared by these methods, decide where the next record goes and
 * which iterations are accepted. A separate descriptor of the same file serves the room checks and
 * fsync.
 */
#include "formats/snapshot_series.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace formats {

namespace {

int open_descriptor(const std::string& path, const std::string& shown) {
    // Without O_CREAT the file must exist already. `path` is the name opened, perhaps a temporary
    // one, while `shown` is the name the user knows.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw formats_error(shown + ": cannot open the series for syncing: " + std::strerror(errno));
    return fd;
}

// Room a snapshot may take at most: its raw values (deflate never grows them by
// more than a fraction of a per cent) and the library's bookkeeping beside them.
std::uint64_t room_for_snapshot(std::size_t cells) { return cells * 8u + (64u << 10); }

// Refuses to write when the disk or the file size limit has no room for `need`
// more bytes. A write that fails inside the HDF5 library leaves it unable to
// shut down cleanly at the end of the process, so the common failures are
// caught before it is asked.
void check_room(int fd, const std::string& path, std::uint64_t need) {
    // If the system cannot tell the free space or the limit, that check is passed over and the
    // write itself has to show the failure.
    struct statvfs disk;
    if (::fstatvfs(fd, &disk) == 0) {
        // f_bavail counts the blocks open to ordinary users, without those reserved for root, in
        // units of f_frsize.
        const std::uint64_t free_bytes = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
        if (free_bytes < need) {
            throw formats_error(format_message("%s: no room on the disk for the next snapshot (%llu bytes free, up to "
                                               "%llu needed)",
                                               path.c_str(), static_cast<unsigned long long>(free_bytes),
                                               static_cast<unsigned long long>(need)));
        }
    }
    struct rlimit limit;
    struct stat info;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && ::fstat(fd, &info) == 0) {
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        // The limit applies to the whole file, not to one write, so the present size is added.
        if (size + need > static_cast<std::uint64_t>(limit.rlim_cur)) {
            throw formats_error(format_message("%s: the file size limit (%llu bytes) leaves no room for the next "
                                               "snapshot (up to %llu bytes more)",
                                               path.c_str(), static_cast<unsigned long long>(limit.rlim_cur),
                                               static_cast<unsigned long long>(need)));
        }
    }
}

// The code below addresses these by fixed index in var_layer: 0 for heights, 1 for vegetation, 2
// for net changes.
const std::vector<layer> SERIES_LAYERS{layer::height, layer::vegetation, layer::net_change};

nc::handle create_file(const std::string& path, const std::string& shown) {
    int id = -1;
    // NC_CLOBBER is needed because the temporary file already exists by the time this is called.
    const int status = nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id);
    if (status != NC_NOERR) throw formats_error(shown + ": cannot create the file: " + nc_strerror(status));
    return nc::handle(id, shown);
}

// One whole snapshot record copied from one file to another.
void copy_record(int from, const nc::layout& in, int to, const nc::layout& out, std::size_t record,
                 const std::string& path, std::vector<std::int16_t>& ints, std::vector<float>& floats) {
    const std::size_t start[] = {record, 0, 0};
    const std::size_t count[] = {1, in.size_y, in.size_x};
    // The caller passes the same buffers for each record, so only the first call has to allocate.
    ints.resize(in.size_x * in.size_y);
    floats.resize(in.size_x * in.size_y);
    // Heights and net changes are 16-bit whole numbers; vegetation, index 1, is copied as float
    // below.
    for (int k : {0, 2}) {
        nc::check(nc_get_vara_short(from, in.var_layer[k], start, count, ints.data()), path, "cannot read a snapshot");
        nc::check(nc_put_vara_short(to, out.var_layer[k], start, count, ints.data()), path, "cannot write a snapshot");
    }
    nc::check(nc_get_vara_float(from, in.var_layer[1], start, count, floats.data()), path, "cannot read a snapshot");
    nc::check(nc_put_vara_float(to, out.var_layer[1], start, count, floats.data()), path, "cannot write a snapshot");
    double time = 0;
    int iteration = 0;
    // time and iteration have the record as their only dimension, so just start[0] is used.
    nc::check(nc_get_var1_double(from, in.var_time, start, &time), path, "cannot read a snapshot");
    nc::check(nc_put_var1_double(to, out.var_time, start, &time), path, "cannot write a snapshot");
    nc::check(nc_get_var1_int(from, in.var_iteration, start, &iteration), path, "cannot read a snapshot");
    nc::check(nc_put_var1_int(to, out.var_iteration, start, &iteration), path, "cannot write a snapshot");
}

} // namespace

snapshot_series snapshot_series::create(const std::string& path, const landscape& land, const file_metadata& meta) {
    // The metadata and the grid size are checked before any output is made, so a refusal here
    // touches no file.
    check_lengths(meta);
    if (land.size_x < 1 || land.size_y < 1 || land.size_x > GRID_MAX || land.size_y > GRID_MAX) {
        throw formats_error(format_message("%s: the grid size %d x %d is off the grid", path.c_str(), land.size_x,
                                           land.size_y));
    }
    // The series is built under the temporary name, and `path` changes only at the commit; a
    // failure before that leaves an older file there as it was.
    atomic_output output(path);
    {
        // The header and the coordinates take far less than a snapshot.
        const int fd = open_descriptor(output.temporary(), path);
        try {
            // Zero cells leaves only the 65,536 bytes allowed for bookkeeping.
            check_room(fd, path, room_for_snapshot(0));
        } catch (...) {
            ::close(fd);
            // The descriptor is a plain int here, so it has to be closed on this way out as well
            // as on the normal one.
            throw;
        }
        ::close(fd);
    }
    snapshot_series series;
    series.file_ = create_file(output.temporary(), path);
    const int ncid = series.file_.id();
    series.ids_ = nc::define_layout(ncid, path, land.size_x, land.size_y, meta.cell_size, meta.slab_thickness,
                                    SERIES_LAYERS, true, meta.georef);
    nc::put_global_attributes(ncid, path, land, meta);
    // Dimensions, variables and attributes must all be defined by now; the coordinates are data
    // and follow.
    nc::check(nc_enddef(ncid), path, "cannot write the header");
    nc::write_coordinates(ncid, path, series.ids_, meta.cell_size, meta.georef);
    // Opened after create_file, and still good after the rename, since a descriptor follows the
    // file and not its name.
    series.disk_ = descriptor(open_descriptor(output.temporary(), path));
    // Synced before the commit, so that the final name does not come to stand for a header still
    // in memory.
    series.sync();
    // The open file follows its new name: the rename moves no data.
    output.commit();
    return series;
}

snapshot_series snapshot_series::resume(const std::string& path, std::int64_t checkpoint_iteration) {
    std::size_t keep = 0;
    std::size_t records = 0;
    {
        nc::handle old = nc::open_for_reading(path);
        const nc::layout in = nc::find_series(old.id(), path);
        const std::vector<int> iterations = nc::read_iterations(old.id(), path, in);
        records = iterations.size();
        // Records after the checkpoint, or out of order, are dropped.
        while (keep < records && iterations[keep] <= checkpoint_iteration &&
               (keep == 0 || iterations[keep] > iterations[keep - 1])) {
            // With iterations 0, 10, 20, 30 and a checkpoint at 20, keep ends at 3 of 4 records.
            // With 0, 10, 5, 20 it ends at 2: the first record out of order drops those behind it
            // too.
            ++keep;
        }
        // When every record is kept the file is not rewritten, only reopened below.
        if (keep < records) {
            // An unlimited dimension cannot shrink: the kept records go into a
            // fresh file with the same header, which then takes the old one's place.
            atomic_output output(path);
            {
                nc::handle fresh = create_file(output.temporary(), path);
                const double cell_size = nc::global_double(old.id(), "cell_size", 0.0);
                const std::optional<georeference> georef = nc::read_georeference(old.id(), path, in);
                const nc::layout out = nc::define_layout(fresh.id(), path, static_cast<int>(in.size_x),
                                                         static_cast<int>(in.size_y), cell_size, 0.0, SERIES_LAYERS,
                                                         true, georef);
                int attributes = 0;
                nc::check(nc_inq_natts(old.id(), &attributes), path, "cannot read the attributes");
                // Copying all global attributes carries over what the first run recorded, which
                // resume is not given again. This happens before nc_enddef, while the header is
                // still open.
                for (int k = 0; k < attributes; ++k) {
                    // One more than the longest name, for the closing zero.
                    char name[NC_MAX_NAME + 1];
                    nc::check(nc_inq_attname(old.id(), NC_GLOBAL, k, name), path, "cannot read the attributes");
                    nc::check(nc_copy_att(old.id(), NC_GLOBAL, name, fresh.id(), NC_GLOBAL), path,
                              "cannot copy the attributes");
                }
                nc::check(nc_enddef(fresh.id()), path, "cannot write the header");
                nc::write_coordinates(fresh.id(), path, out, cell_size, georef);
                std::vector<std::int16_t> ints;
                std::vector<float> floats;
                for (std::size_t r = 0; r < keep; ++r) copy_record(old.id(), in, fresh.id(), out, r, path, ints, floats);
                // Closed explicitly so that a failure to flush is reported before the commit puts
                // this file in place of the old one.
                fresh.close();
            }
            old.close();
            output.commit();
        }
    }
    snapshot_series series;
    int id = -1;
    const int status = nc_open(path.c_str(), NC_WRITE, &id);
    if (status != NC_NOERR) throw formats_error(path + ": cannot open the series to continue it: " + nc_strerror(status));
    series.file_ = nc::handle(id, path);
    // Opened only after any rewrite has been committed; an earlier descriptor would belong to the
    // file that was replaced.
    series.disk_ = descriptor(open_descriptor(path, path));
    // Ids are looked up afresh, as those found before belong to a handle that is closed and
    // perhaps to another file.
    series.ids_ = nc::find_series(id, path);
    const std::vector<int> iterations = nc::read_iterations(id, path, series.ids_);
    series.count_ = iterations.size();
    // -1 for a series without records lets append accept iteration 0.
    series.last_iteration_ = iterations.empty() ? -1 : iterations.back();
    return series;
}

void snapshot_series::append(std::int64_t iteration, const landscape& land) {
    const std::string& name = file_.path();
    if (!file_.is_open()) throw formats_error(name + ": the series is closed");
    if (static_cast<std::size_t>(land.size_x) != ids_.size_x || static_cast<std::size_t>(land.size_y) != ids_.size_y) {
        throw formats_error(format_message("%s: a landscape of %d x %d cells does not fit a series of %zu x %zu",
                                           name.c_str(), land.size_x, land.size_y, ids_.size_x, ids_.size_y));
    }
    // Iterations must rise strictly, which resume relies on when it cuts the file back. The upper
    // bound is that of the int variable the iteration is stored in.
    if (iteration <= last_iteration_ || iteration > INT32_MAX) {
        throw formats_error(format_message("%s: the snapshot of iteration %lld does not follow the last one (%lld)",
                                           name.c_str(), static_cast<long long>(iteration),
                                           static_cast<long long>(last_iteration_)));
    }
    // Eight bytes a cell cover the two 16-bit layers and the float one (2 + 2 + 4). A grid of 100
    // x 100 asks for 80,000 + 65,536 = 145,536 bytes.
    check_room(disk_.get(), name, room_for_snapshot(ids_.size_x * ids_.size_y));
    const int ncid = file_.id();
    // Records count from 0, so count_ is the first free one, and writing there lengthens the
    // unlimited dimension.
    const std::size_t start[] = {count_, 0, 0};
    const std::size_t extent[] = {1, ids_.size_y, ids_.size_x};
    nc::gather_int16(land, layer::height, ints_);
    nc::check(nc_put_vara_short(ncid, ids_.var_layer[0], start, extent, ints_.data()), name, "cannot write the heights");
    nc::gather_float(land, layer::vegetation, 0.0, floats_);
    nc::check(nc_put_vara_float(ncid, ids_.var_layer[1], start, extent, floats_.data()), name,
              "cannot write the vegetation");
    // This reuses the buffer of the heights, which must therefore be written before it is filled
    // again.
    nc::gather_int16(land, layer::net_change, ints_);
    nc::check(nc_put_vara_short(ncid, ids_.var_layer[2], start, extent, ints_.data()), name,
              "cannot write the net changes");
    const double time = static_cast<double>(iteration);
    const int whole = static_cast<int>(iteration);
    nc::check(nc_put_var1_double(ncid, ids_.var_time, start, &time), name, "cannot write the time");
    // The iteration goes last: a record that has it is complete.
    nc::check(nc_put_var1_int(ncid, ids_.var_iteration, start, &whole), name, "cannot write the iteration");
    sync();
    // Both move on only after the sync. If anything above throws, they still describe the last
    // finished record, and the next append writes over the same place.
    ++count_;
    last_iteration_ = iteration;
}

void snapshot_series::sync() {
    // The order matters: nc_sync hands the library's buffers to the system, and only then can
    // fsync bring them to the disk.
    nc::check(nc_sync(file_.id()), file_.path(), "cannot sync the series");
    // Any descriptor of a file syncs all of its data.
    if (::fsync(disk_.get()) != 0) throw formats_error(file_.path() + ": cannot sync the series: " + std::strerror(errno));
}

snapshot_series::descriptor& snapshot_series::descriptor::operator=(descriptor&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak; the test above keeps
        // self-assignment from closing the one being kept.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        // The source gives up ownership, so its destructor does not close the same descriptor
        // again.
        other.fd_ = -1;
    }
    return *this;
}

snapshot_series::descriptor::~descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

void snapshot_series::close() {
    file_.close();
    // Assigning an empty descriptor closes the one held. If closing the file throws, this is not
    // reached and the destructor closes it instead.
    disk_ = descriptor();
}

} // namespace formats
