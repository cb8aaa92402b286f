// What the file formats share: their one-line errors, the description of a
// landscape that goes into a file beside its cells, and the three layers.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "io/run_settings.h"
#include "model/model.h"

namespace formats {

// A file that cannot be read or written (the one refusal of the house): one
// line of plain text that names the file.
using formats_error = run_refused;

// The three values a cell holds, as the files name them.
enum class layer { height, vegetation, net_change };
constexpr layer ALL_LAYERS[] = {layer::height, layer::vegetation, layer::net_change};

// The variable name in netCDF files: height, vegetation, net_change.
// Neither this nor the other plain questions below (grid_word, scenario_of,
// shortest_float, significant, the names of files, cell_value) refuses anything.
const char* variable_name(layer which);
// The word of the text grid names: heights, vegetation, changes.
const char* grid_word(layer which);

// The wind scenario of a run, for the attributes of a file.
struct scenario_info {
    wind_period periods[PERIOD_COUNT];
    std::int32_t total_iterations;
    std::int32_t season_iterations;
};
scenario_info scenario_of(const model_record& record);

// One attribute the caller adds to a file, under the caller's name (seed, run_id,
// program_version, history ...).
struct attribute {
    std::string name;
    std::variant<std::string, std::int64_t, double> value;
};

// What a file says about its landscape beside the cells.
struct file_metadata {
    std::string title;
    // Side of a cell in metres; 0 when not known, and the coordinates count cells.
    double cell_size = 0.0;
    // Thickness of a slab in metres; 0 keeps heights in slabs. Used by the single
    // grids only: a snapshot series always holds slabs.
    double slab_thickness = 0.0;
    // Where the grid lies (its south-west corner and coordinate system), when the
    // run declares it; none: the corner at (0, 0) and no coordinate system.
    std::optional<georeference> georef;
    // False when only the grid's size is known, not the run parameters beside it.
    bool parameters_known = true;
    std::optional<scenario_info> scenario;
    std::vector<attribute> attributes;
};

// Refuses (formats_error) values a file declares but cannot hold, before
// their memory is taken: a file must hold at least one byte for every
// COMPRESSION_MAX bytes of values it declares (beyond a first MiB), which
// leaves room for any compression a grid is stored with (deflate, netCDF-4's
// usual one, packs at most about 1032 bytes into one). A variable whose
// values were never written (only fill) in a tiny file is refused so too:
// "PATH: its variable height declares 512000000 bytes of values, more than its
// 6421 bytes can hold".
constexpr std::uint64_t COMPRESSION_MAX = 32768;
void check_declared_bytes(const std::string& path, const std::string& what, std::uint64_t declared);

// Refuses a cell size or slab thickness that is not a positive finite number.
void check_lengths(const file_metadata& meta);

// A file written whole beside its target and renamed into place by commit(),
// so that a failure leaves nothing behind and an earlier file intact.
class atomic_output {
public:
    // Refuses (formats_error) a temporary file it cannot make: "cannot create TARGET: reason".
    explicit atomic_output(const std::string& target);
    ~atomic_output(); // removes the temporary file unless committed
    atomic_output(const atomic_output&) = delete;
    atomic_output& operator=(const atomic_output&) = delete;

    const std::string& temporary() const { return temporary_; }
    const std::string& target() const { return target_; }
    // Syncs the finished temporary file, renames it onto the target and syncs
    // the directory. Refuses a failed sync or rename: "cannot write TARGET: reason".
    void commit();

private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

// Syncs a file that is complete on disk (its data and then its directory entry).
// Refuses (formats_error) a file it cannot sync: "cannot sync PATH: reason".
void sync_file(const std::string& path);

// The shortest decimal text that reads back as the same float.
std::string shortest_float(float value);
// A number in at most `digits` significant figures, as %g writes it ("0.25", "1e+06").
std::string significant(double value, int digits);

// Names of files: the directory a path lies in ("." for a bare name, "/" at
// the root), its last name, and the path with its extension (if any) replaced.
std::string directory_of(const std::string& path);
std::string base_name(const std::string& path);
std::string with_extension(const std::string& path, const std::string& extension);

// A value of the landscape in the unit the metadata asks for: heights and net
// changes in slabs, or in metres when a slab thickness is given.
inline double cell_value(const cell& c, layer which, double slab_thickness) {
    switch (which) {
    case layer::height: return slab_thickness > 0 ? c.height * slab_thickness : c.height;
    case layer::net_change: return slab_thickness > 0 ? c.net_change * slab_thickness : c.net_change;
    case layer::vegetation: break;
    }
    return c.vegetation;
}

} // namespace formats
