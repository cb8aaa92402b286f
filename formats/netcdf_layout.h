// The layout that every netCDF file of vegdune shares (internal to formats/):
// dimensions, coordinates, variables with their attributes, and the global
// attributes that describe the landscape. docs/formats.md describes it for users.
#pragma once

#include <netcdf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/common.h"
#include "model/model.h"

namespace formats::nc {

// Throws formats_error "PATH: DOING: reason" unless the call succeeded.
void check(int status, const std::string& path, const std::string& doing);

// An open netCDF file, closed when it goes.
class handle {
public:
    handle() = default;
    handle(int id, std::string path) : id_(id), path_(std::move(path)) {}
    ~handle() { close_quietly(); }
    handle(handle&& other) noexcept : id_(other.id_), path_(std::move(other.path_)) { other.id_ = -1; }
    handle& operator=(handle&& other) noexcept;
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;

    int id() const { return id_; }
    const std::string& path() const { return path_; }
    bool is_open() const { return id_ >= 0; }
    void close(); // reports a failure to close
    void close_quietly();

private:
    int id_ = -1;
    std::string path_;
};

// Refuses (formats_error) "PATH: cannot open as netCDF: reason".
handle open_for_reading(const std::string& path);

// Ids of what a layout defined; -1 where absent.
struct layout {
    int dim_time = -1;
    int dim_y = -1;
    int dim_x = -1;
    int var_time = -1;
    int var_iteration = -1;
    int var_x = -1;
    int var_y = -1;
    int var_crs = -1;
    int var_layer[3] = {-1, -1, -1}; // by layer
    std::size_t size_x = 0;
    std::size_t size_y = 0;
};

// Defines the dimensions, coordinates and the layers' variables. With `series`
// the layers carry a first dimension time (unlimited, one snapshot a chunk) and
// the coordinates time and iteration; heights are then always slabs. With a
// georeference the variable crs (formats/georef.h) is defined and every layer
// names it as its grid_mapping. Refuses what the library refuses to define:
// "PATH: cannot define ...: reason" (check).
layout define_layout(int ncid, const std::string& path, int size_x, int size_y, double cell_size,
                     double slab_thickness, const std::vector<layer>& layers, bool series,
                     const std::optional<georeference>& georef = std::nullopt);
// The coordinate values x and y (call after the definitions end): cell
// centres from the georeference's corner, else from (0, 0). Refuses a failed
// write: "PATH: cannot write the coordinate x: reason".
void write_coordinates(int ncid, const std::string& path, const layout& ids, double cell_size,
                       const std::optional<georeference>& georef = std::nullopt);
// The georeference a file of this layout holds (its crs variable and the
// corner of its coordinates), or none when it has no crs variable. Refuses
// coordinates it cannot read and a grid_mapping that names no variable.
std::optional<georeference> read_georeference(int ncid, const std::string& path, const layout& ids);
// The global attributes: conventions, parameters, scenario, the caller's
// attributes. Refuses a failed write: "PATH: cannot write the attribute NAME: reason".
void put_global_attributes(int ncid, const std::string& path, const landscape& land, const file_metadata& meta);

// The name of a layer's variable in the netCDF files.
inline std::size_t layer_index(layer which) { return static_cast<std::size_t>(which); }

// Cells of one layer in the files' order: row by row (y), row y = 0 first.
// These and the questions below (numeric, fill_value, attribute_values,
// global_double) refuse nothing.
void gather_int16(const landscape& land, layer which, std::vector<std::int16_t>& out);
void gather_float(const landscape& land, layer which, double slab_thickness, std::vector<float>& out);

// The ids of a snapshot series as snapshot_series writes it, or a refusal
// naming what is missing or of another type.
layout find_series(int ncid, const std::string& path);
// The iteration of every record of a series, in the file's order. Refuses a
// failed read and more records than the file can hold (check_declared_bytes).
std::vector<int> read_iterations(int ncid, const std::string& path, const layout& ids);

// Whether a variable of this type holds numbers.
bool numeric(nc_type type);
// The fill value that readers take for missing values: the _FillValue, else the
// type's default fill unless filling is off; false when there is none.
bool fill_value(int ncid, int var, nc_type type, double& fill);
// The values of a numeric attribute of a variable; empty when it has none.
std::vector<double> attribute_values(int ncid, int var, const char* name);

// A global attribute as a double, or `otherwise` when the file lacks it.
double global_double(int ncid, const char* name, double otherwise);

} // namespace formats::nc
