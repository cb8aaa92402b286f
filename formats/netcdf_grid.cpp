/*
 * Moves landscapes and rasters between memory and netCDF files. Writing goes to a temporary file
 * that is committed only after a successful close. Reading a variable of any file runs in stages,
 * each refusing what the next could not handle: the shape, the cell spacing, then the values,
 * which are turned north first and west first as they are unpacked. Snapshots of a series are
 * reached through the ids that nc::find_series checks, by their position in the list of
 * iterations.
 */
#include "formats/netcdf_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "formats/netcdf_layout.h"
#include "model/parameters.h"

namespace formats {

void write_netcdf_grid(const std::string& path, const landscape& land, const std::vector<layer>& layers,
                       const file_metadata& meta) {
    check_lengths(meta);
    atomic_output output(path);
    {
        int id = -1;
        const int status = nc_create(output.temporary().c_str(), NC_NETCDF4 | NC_CLOBBER, &id);
        if (status != NC_NOERR) throw formats_error(path + ": cannot create the file: " + nc_strerror(status));
        nc::handle file(id, path);
        const nc::layout ids = nc::define_layout(id, path, land.size_x, land.size_y, meta.cell_size,
                                                 meta.slab_thickness, layers, false, meta.georef);
        nc::put_global_attributes(id, path, land, meta);
        // Definitions and attributes come before this call and data after it; made explicitly, it
        // reports a header that cannot be written as such.
        nc::check(nc_enddef(id), path, "cannot write the header");
        nc::write_coordinates(id, path, ids, meta.cell_size, meta.georef);
        std::vector<std::int16_t> ints;
        std::vector<float> floats;
        for (layer which : layers) {
            const int var = ids.var_layer[nc::layer_index(which)];
            // This choice must match the type define_layer gave the variable: float for vegetation
            // and for anything in metres, else short. On a mismatch the library would convert the
            // values without a word.
            if (which == layer::vegetation || meta.slab_thickness > 0) {
                nc::gather_float(land, which, meta.slab_thickness, floats);
                nc::check(nc_put_var_float(id, var, floats.data()), path, "cannot write the grid");
            } else {
                nc::gather_int16(land, which, ints);
                nc::check(nc_put_var_short(id, var, ints.data()), path, "cannot write the grid");
            }
        }
        // Closed by hand because the library may write out data as late as this, and close()
        // throws on failure. A full disk thus stops the function before the commit.
        file.close();
    }
    output.commit();
}

// A file that cannot be opened yields 0 bytes and so false. The second signature is that of every
// HDF5 file, so true is a hint and opening the file decides.
bool looks_like_netcdf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    if (in.gcount() < 4) return false;
    return std::memcmp(head, "CDF", 3) == 0 || std::memcmp(head, "\x89HDF\r\n\x1a\n", 8) == 0;
}

namespace nc {

// The library converts each of these types to double. It does not convert characters and strings,
// which fall to the default with the user-defined types.
bool numeric(nc_type type) {
    switch (type) {
    case NC_BYTE: case NC_UBYTE: case NC_SHORT: case NC_USHORT: case NC_INT: case NC_UINT:
    case NC_INT64: case NC_UINT64: case NC_FLOAT: case NC_DOUBLE: return true;
    default: return false;
    }
}

// The fill value that readers take for missing cells: the _FillValue, else the
// type's default fill unless filling is off (bytes have none, as netCDF readers take it).
bool fill_value(int ncid, int var, nc_type type, double& fill) {
    nc_type att_type;
    std::size_t length = 0;
    // A _FillValue of any length but 1 is passed over as if it were absent, and the type's default
    // is tried instead.
    if (nc_inq_att(ncid, var, "_FillValue", &att_type, &length) == NC_NOERR && length == 1) {
        return nc_get_att_double(ncid, var, "_FillValue", &fill) == NC_NOERR;
    }
    int no_fill = 1;
    // With filling off, a short of -32767 is data like any other and must not be taken for a gap.
    if (nc_inq_var_fill(ncid, var, &no_fill, nullptr) != NC_NOERR || no_fill) return false;
    switch (type) {
    case NC_SHORT: fill = NC_FILL_SHORT; return true;
    case NC_USHORT: fill = NC_FILL_USHORT; return true;
    case NC_INT: fill = NC_FILL_INT; return true;
    case NC_UINT: fill = NC_FILL_UINT; return true;
    // The 64-bit fills have no exact double, but the data is read as doubles too, so a filled cell
    // rounds to the same number and still compares equal.
    case NC_INT64: fill = static_cast<double>(NC_FILL_INT64); return true;
    case NC_UINT64: fill = static_cast<double>(NC_FILL_UINT64); return true;
    case NC_FLOAT: fill = NC_FILL_FLOAT; return true;
    case NC_DOUBLE: fill = NC_FILL_DOUBLE; return true;
    default: return false;
    }
}

// An empty result covers an attribute that is absent, not numeric, without values or unreadable,
// so callers need only test for empty or loop over nothing.
std::vector<double> attribute_values(int ncid, int var, const char* name) {
    nc_type type;
    std::size_t length = 0;
    if (nc_inq_att(ncid, var, name, &type, &length) != NC_NOERR || !numeric(type) || length == 0) return {};
    std::vector<double> values(length);
    if (nc_get_att_double(ncid, var, name, values.data()) != NC_NOERR) return {};
    return values;
}

} // namespace nc

namespace {

// 2^26 is 67,108,864 cells, a square of 8192 x 8192; read as doubles they take 512 MiB.
constexpr long long MAX_CELLS = 1LL << 26; // as the ESRI reader

const char* type_text(nc_type type) {
    switch (type) {
    case NC_CHAR: return "characters";
    case NC_STRING: return "strings";
    default: return "values of a compound or user-defined type";
    }
}

// The spacing of a dimension's coordinate variable, and its lowest value in
// `lowest`; 0 when it has none or a single value.
double spacing(int ncid, int dim, std::size_t length, const std::string& where, const char* axis, double& lowest) {
    char name[NC_MAX_NAME + 1];
    if (nc_inq_dimname(ncid, dim, name) != NC_NOERR || length < 2) return 0.0;
    int var = -1;
    int ndims = 0;
    int dimid = -1;
    nc_type type;
    // The test for one dimension must come before nc_inq_vardimid, which writes an id for each
    // dimension while dimid has room for one.
    if (nc_inq_varid(ncid, name, &var) != NC_NOERR || nc_inq_var(ncid, var, nullptr, &type, &ndims, nullptr, nullptr) != NC_NOERR ||
        ndims != 1 || !nc::numeric(type)) {
        return 0.0;
    }
    nc_inq_vardimid(ncid, var, &dimid);
    // A variable may bear the dimension's name and yet run along another; it is then no coordinate
    // of this one.
    if (dimid != dim) return 0.0;
    std::vector<double> c(length);
    nc::check(nc_get_var_double(ncid, var, c.data()), where, std::string("cannot read the coordinate ") + name);
    const double step = c[1] - c[0];
    lowest = std::min(c.front(), c.back());
    if (step == 0 || !std::isfinite(step)) {
        throw formats_error(where + ": the " + axis + " coordinate " + name + " does not step from one cell to the next");
    }
    // The first step is the reference for the rest, sign included: after a step of 10, one of
    // 10.005 passes, while 10.02 or -10 is refused. Written as !(a <= b), the test refuses NaN as
    // well.
    for (std::size_t k = 1; k + 1 < length; ++k) {
        const double d = c[k + 1] - c[k];
        if (!(std::fabs(d - step) <= 1e-3 * std::fabs(step))) {
            throw formats_error(where + ": uneven cells: the " + axis + " coordinate " + name + " steps by " +
                                significant(step, 6) + " and then by " + significant(d, 6) +
                                ", and vegdune's cells are all alike");
        }
    }
    return step;
}

// The id of a variable, or a refusal that lists (some of) the file's variables.
int find_variable(int ncid, const std::string& path, const std::string& name) {
    int var = -1;
    if (nc_inq_varid(ncid, name.c_str(), &var) == NC_NOERR) return var;
    // From here on the call ends in a refusal. In a file of 25 variables the first 20 are named,
    // followed by an ellipsis.
    int count = 0;
    nc_inq_nvars(ncid, &count);
    std::string names;
    for (int k = 0; k < count && k < 20; ++k) {
        char found[NC_MAX_NAME + 1];
        if (nc_inq_varname(ncid, k, found) == NC_NOERR) names += (names.empty() ? "" : ", ") + std::string(found);
    }
    if (count > 20) names += ", ...";
    throw formats_error(path + ": no variable " + name + " (" + (count ? "it holds " + names : "it holds none") + ")");
}

// A numeric variable of rows and columns (leading dimensions of length 1 allowed).
struct grid_variable {
    int var = -1;
    nc_type type = NC_NAT;
    int ndims = 0;
    // Sized for the library's maximum because nc_inq_var fills in every dimension before the shape
    // has been checked.
    int dimids[NC_MAX_VAR_DIMS] = {};
    std::size_t rows = 0;
    std::size_t columns = 0;
};

// Refuses a variable of anything but numbers, of other dimensions than a
// grid's, without cells or with more than this reader takes.
grid_variable read_grid_shape(int ncid, int var, const std::string& where) {
    grid_variable g;
    g.var = var;
    nc::check(nc_inq_var(ncid, var, nullptr, &g.type, &g.ndims, g.dimids, nullptr), where, "cannot read the variable");
    if (!nc::numeric(g.type)) throw formats_error(where + ": the variable holds " + type_text(g.type) + ", not numbers");
    std::vector<std::size_t> lengths(g.ndims);
    std::string shape;
    // All the lengths are gathered before judging, so that a refusal can show the whole shape,
    // such as time = 12, y = 100, x = 200.
    for (int k = 0; k < g.ndims; ++k) {
        char dim_name[NC_MAX_NAME + 1];
        nc::check(nc_inq_dim(ncid, g.dimids[k], dim_name, &lengths[k]), where, "cannot read the dimensions");
        shape += (k ? ", " : "") + std::string(dim_name) + " = " + std::to_string(lengths[k]);
    }
    bool grid = g.ndims >= 2;
    // For (1, 50, 80) the loop looks at the first length alone and accepts it; for (12, 50, 80) it
    // stops there with grid false.
    for (int k = 0; grid && k + 2 < g.ndims; ++k) grid = lengths[k] == 1;
    if (!grid) {
        throw formats_error(where + ": the variable has the dimensions (" + shape +
                            "), not a grid of rows and columns" +
                            (g.ndims > 2 ? " (for one snapshot of a series, use vegdune-export --snapshot)" : ""));
    }
    g.rows = lengths[g.ndims - 2];
    g.columns = lengths[g.ndims - 1];
    if (g.rows == 0 || g.columns == 0) throw formats_error(where + ": the variable has no cells (" + shape + ")");
    if (static_cast<long long>(g.rows) * static_cast<long long>(g.columns) > MAX_CELLS) {
        throw formats_error(where + ": " + std::to_string(g.columns) + " x " + std::to_string(g.rows) +
                            " cells is more than this reader takes");
    }
    return g;
}

// The steps of the x and y coordinates (0 where there are none) and their
// lowest values; refuses cells that are not square.
struct cell_steps {
    // The steps keep their sign, which tells unpack_values whether to turn the grid over. A lowest
    // value means something only beside a step that is not 0.
    double x = 0, y = 0;
    double low_x = 0, low_y = 0;
};
cell_steps read_cell_steps(int ncid, const grid_variable& g, const std::string& where) {
    cell_steps steps;
    // The axes go by position, not by name: the last dimension but one is y, the last is x.
    steps.y = spacing(ncid, g.dimids[g.ndims - 2], g.rows, where, "y", steps.low_y);
    steps.x = spacing(ncid, g.dimids[g.ndims - 1], g.columns, where, "x", steps.low_x);
    // Compared only when both steps are known, and without their signs: 10 along x and -10 along y
    // are square cells.
    if (steps.x != 0 && steps.y != 0 &&
        !(std::fabs(std::fabs(steps.x) - std::fabs(steps.y)) <= 1e-3 * std::fabs(steps.x))) {
        throw formats_error(where + ": non-square cells: " + significant(std::fabs(steps.x), 6) + " along x and " +
                            significant(std::fabs(steps.y), 6) + " along y, and vegdune's cells are square");
    }
    return steps;
}

// The grid's values as stored, row by row; refuses more than the file can hold.
std::vector<double> read_stored_values(int ncid, const grid_variable& g, const std::string& path,
                                       const std::string& name, const std::string& where) {
    // Leading dimensions are read at index 0 with a count of 1, so the last two alone span the
    // grid.
    std::vector<std::size_t> start(g.ndims, 0);
    std::vector<std::size_t> count(g.ndims, 1);
    count[g.ndims - 2] = g.rows;
    count[g.ndims - 1] = g.columns;
    std::size_t type_size = 8;
    nc::check(nc_inq_type(ncid, g.type, nullptr, &type_size), where, "cannot read the variable");
    // Checked before the buffer is reserved, and in the file's own type: 1000 x 1000 shorts
    // declare 2,000,000 bytes, though as doubles they will take 8,000,000.
    check_declared_bytes(path, "variable " + name, static_cast<std::uint64_t>(g.rows) * g.columns * type_size);
    std::vector<double> raw(g.rows * g.columns);
    nc::check(nc_get_vara_double(ncid, g.var, start.data(), count.data(), raw.data()), where, "cannot read the values");
    return raw;
}

// The stored values unpacked (scale_factor, add_offset) into the raster,
// north first and west first, with the fill and missing values marked missing.
void unpack_values(int ncid, const grid_variable& g, const cell_steps& steps, const std::vector<double>& raw,
                   raster& out) {
    double fill = 0;
    const bool has_fill = nc::fill_value(ncid, g.var, g.type, fill);
    const std::vector<double> missing_values = nc::attribute_values(ncid, g.var, "missing_value");
    const std::vector<double> scale = nc::attribute_values(ncid, g.var, "scale_factor");
    const std::vector<double> offset = nc::attribute_values(ncid, g.var, "add_offset");
    out.values.resize(raw.size());
    out.missing.assign(raw.size(), 0);
    // North first: a y coordinate that grows along the rows puts the south first.
    const bool flip_rows = steps.y > 0;
    // A step of 0, where there is no coordinate, turns nothing: the rows are then taken as north
    // first and the columns as west first.
    const bool flip_columns = steps.x < 0;
    const std::size_t rows = g.rows, columns = g.columns;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns; ++c) {
            const double v = raw[r * columns + c];
            // In a grid of 3 rows and 4 columns with the south first, the value at r = 0, c = 1
            // goes to (3 - 1 - 0) * 4 + 1 = 9, in the last row.
            const std::size_t to = (flip_rows ? rows - 1 - r : r) * columns + (flip_columns ? columns - 1 - c : c);
            // Fill and missing values are given in stored units, so v is compared before scaling;
            // a NaN equals nothing and needs its own test.
            bool gone = std::isnan(v) || (has_fill && v == fill);
            for (double m : missing_values) gone = gone || v == m;
            out.missing[to] = gone ? 1 : 0;
            double value = v;
            // Scale first, then offset: 250 stored with a scale of 0.1 and an offset of 100
            // becomes 125. Missing cells get a number too, so readers must look at the missing
            // flags.
            if (!scale.empty()) value *= scale[0];
            if (!offset.empty()) value += offset[0];
            out.values[to] = value;
        }
    }
}

} // namespace

raster read_netcdf_variable(const std::string& path, const std::string& name) {
    nc::handle file = nc::open_for_reading(path);
    const int ncid = file.id();
    const std::string where = path + ":" + name;
    const grid_variable g = read_grid_shape(ncid, find_variable(ncid, path, name), where);
    const cell_steps steps = read_cell_steps(ncid, g, where);
    const std::vector<double> raw = read_stored_values(ncid, g, path, name, where);

    raster out;
    out.source = where;
    out.columns = static_cast<int>(g.columns);
    out.rows = static_cast<int>(g.rows);
    // One known step stands for both sides; with neither the size is 0, meaning unknown.
    out.cell_size = std::fabs(steps.x != 0 ? steps.x : steps.y);
    // A place needs both coordinates; with one or none the raster is left without it.
    if (steps.x != 0 && steps.y != 0) {
        // Coordinates are the cells' centres: the corner lies half a cell further out.
        grid_place place;
        place.cell_size = out.cell_size;
        // For centres at 105, 115 and 125 the origin is 105 - 10 / 2 = 100. The lowest centre
        // serves whichever way the axis runs, so turning the grid does not move it.
        place.georef.x_origin = steps.low_x - out.cell_size / 2;
        place.georef.y_origin = steps.low_y - out.cell_size / 2;
        place.georef.crs_wkt = read_netcdf_crs(ncid, g.var, where);
        out.place = place;
    }
    unpack_values(ncid, g, steps, raw, out);
    file.close();
    return out;
}

std::vector<int> series_iterations(const std::string& path) {
    nc::handle file = nc::open_for_reading(path);
    const nc::layout ids = nc::find_series(file.id(), path);
    return nc::read_iterations(file.id(), path, ids);
}

// Reads a single attribute without find_series, so the file's layout is not checked; an absent or
// textual cell_size gives 0.
double series_cell_size(const std::string& path) {
    nc::handle file = nc::open_for_reading(path);
    return nc::global_double(file.id(), "cell_size", 0.0);
}

namespace {

std::string iterations_text(const std::vector<int>& iterations) {
    if (iterations.empty()) return "it holds no snapshot";
    std::string text = format_message("it holds %zu snapshot%s: ", iterations.size(), iterations.size() == 1 ? "" : "s");
    // Up to 8 iterations are listed in full; nine from 0 to 800 read "0, 100, ... 800".
    if (iterations.size() <= 8) {
        for (std::size_t k = 0; k < iterations.size(); ++k) text += (k ? ", " : "") + std::to_string(iterations[k]);
    } else {
        text += std::to_string(iterations[0]) + ", " + std::to_string(iterations[1]) + ", ... " +
                std::to_string(iterations.back());
    }
    return text;
}

} // namespace

void read_series_snapshot(const std::string& path, int iteration, landscape& land) {
    nc::handle file = nc::open_for_reading(path);
    const int ncid = file.id();
    const nc::layout ids = nc::find_series(ncid, path);
    const std::vector<int> iterations = nc::read_iterations(ncid, path, ids);
    const auto found = std::find(iterations.begin(), iterations.end(), iteration);
    // Looked up before land is touched, so asking for an iteration the series lacks leaves the
    // landscape as it was.
    if (found == iterations.end()) {
        throw formats_error(path + ": no snapshot of iteration " + std::to_string(iteration) + "; " +
                            iterations_text(iterations));
    }
    // Iterations and layers share the time dimension, so the position in the list is the record to
    // read. Among duplicates the first is taken.
    const std::size_t record = static_cast<std::size_t>(found - iterations.begin());
    land.size_x = static_cast<std::int32_t>(ids.size_x);
    land.size_y = static_cast<std::int32_t>(ids.size_y);
    for (const parameter_row& row : PARAMETERS) {
        if (row.rule == parameter_rule::grid_size) continue; // the grid's own dimensions say it
        // The landscape's present value is the fallback, so a parameter the file does not record
        // stays unchanged.
        set_parameter(land, row, nc::global_double(ncid, row.name, parameter_value(land, row)));
    }

    // In the order time, y, x, which find_series has checked for the three layers.
    const std::size_t start[] = {record, 0, 0};
    const std::size_t count[] = {1, ids.size_y, ids.size_x};
    const std::size_t cells = ids.size_x * ids.size_y;
    std::vector<std::int16_t> heights(cells), changes(cells);
    std::vector<float> vegetation(cells);
    nc::check(nc_get_vara_short(ncid, ids.var_layer[0], start, count, heights.data()), path, "cannot read the heights");
    nc::check(nc_get_vara_float(ncid, ids.var_layer[1], start, count, vegetation.data()), path,
              "cannot read the vegetation");
    nc::check(nc_get_vara_short(ncid, ids.var_layer[2], start, count, changes.data()), path,
              "cannot read the net changes");
    std::size_t k = 0;
    for (int y = 0; y < land.size_y; ++y) {
        // The file runs row by row while cells is indexed by x first, so k must advance with x in
        // the inner loop: on a grid 4 wide, x = 1, y = 2 is value 9.
        for (int x = 0; x < land.size_x; ++x, ++k) land.cells[x][y] = cell{heights[k], vegetation[k], changes[k]};
    }
    file.close();
}

} // namespace formats
