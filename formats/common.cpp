/*
 * Puts finished files on disk without exposing half-written ones, and gives the readers and
 * writers their common checks, path helpers and number texts. An atomic_output creates a temporary
 * file beside its target; the caller fills it through temporary() and closes it, then commit()
 * syncs the data, sets the permissions, renames and syncs the directory, in that order. If
 * commit() is not reached or throws before the rename, the destructor removes the temporary file
 * and the target keeps its earlier content.
 */
#include "formats/common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace formats {

namespace {

// A layer's names, in the order of the layers.
struct layer_names {
    const char* variable;
    const char* grid_word;
};
// Indexed by the numeric value of layer, so the entries must stay in the enum's order:
// layer::net_change is 2 and picks the third.
constexpr layer_names LAYER_NAMES[] = {{"height", "heights"}, {"vegetation", "vegetation"}, {"net_change", "changes"}};

} // namespace

const char* variable_name(layer which) { return LAYER_NAMES[static_cast<int>(which)].variable; }

const char* grid_word(layer which) { return LAYER_NAMES[static_cast<int>(which)].grid_word; }

scenario_info scenario_of(const model_record& record) {
    scenario_info info{};
    for (int k = 0; k < PERIOD_COUNT; ++k) info.periods[k] = record.periods[k];
    info.total_iterations = record.total_iterations;
    info.season_iterations = record.season_iterations;
    return info;
}

void check_lengths(const file_metadata& meta) {
    // The negated comparison also catches NaN, which a plain "< 0" would let through. Zero passes,
    // because it stands for a length that is not given.
    if (!(meta.cell_size >= 0) || !std::isfinite(meta.cell_size)) {
        throw formats_error(format_message("the cell size %g is not a positive length in metres", meta.cell_size));
    }
    if (!(meta.slab_thickness >= 0) || !std::isfinite(meta.slab_thickness)) {
        throw formats_error(
            format_message("the slab thickness %g is not a positive length in metres", meta.slab_thickness));
    }
}

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string with_extension(const std::string& path, const std::string& extension) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot counts only in the last name and not as its first character after a slash: "a.b/grid"
    // and "a/.grid" keep their whole name and get the extension appended.
    const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has ? path.substr(0, dot) : path) + extension;
}

namespace {

void sync_directory(const std::string& path) {
    const int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return; // a directory that cannot be opened for syncing still holds the file
    ::fsync(fd);
    ::close(fd);
}

// Syncs a file's data to disk; refuses with "FAILURE: reason" when it cannot.
void sync_data(const std::string& path, const std::string& failure) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Copied before close, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw formats_error(failure + ": " + reason);
    }
    ::close(fd);
}

} // namespace

void sync_file(const std::string& path) {
    sync_data(path, "cannot sync " + path);
    sync_directory(path);
}

atomic_output::atomic_output(const std::string& target) : target_(target) {
    // mkstemp replaces the six X in place. The pattern starts with the target's own path, so the
    // later rename stays within one directory.
    std::string pattern = target + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw formats_error("cannot create " + target + ": " + std::strerror(errno));
    ::close(fd);
    temporary_ = pattern;
}

atomic_output::~atomic_output() {
    if (!committed_) std::remove(temporary_.c_str());
}

void atomic_output::commit() {
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    sync_data(temporary_, "cannot write " + target_);
    // mkstemp makes the file private; a grid is as readable as any file the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temporary_.c_str(), 0666 & ~mask);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw formats_error("cannot write " + target_ + ": " + std::strerror(errno));
    }
    // The temporary name is gone after the rename, so the destructor has nothing left to remove,
    // even if a later step fails.
    committed_ = true;
    sync_directory(target_);
}

std::string shortest_float(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string significant(double value, int digits) { return format_message("%.*g", digits, value); }

} // namespace formats

namespace formats {

void check_declared_bytes(const std::string& path, const std::string& what, std::uint64_t declared) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return; // the reader says what is wrong with it
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // Dividing the declared size avoids an overflow that multiplying the file's size could cause.
    // 512000000 / 32768 is 15625, so a file of 6421 bytes is refused and one of 15625 bytes
    // passes.
    if (declared <= (1u << 20) || declared / COMPRESSION_MAX <= size) return;
    throw formats_error(format_message("%s: its %s declares %llu bytes of values, more than its %llu bytes can hold",
                                       path.c_str(), what.c_str(), static_cast<unsigned long long>(declared),
                                       static_cast<unsigned long long>(size)));
}

} // namespace formats
