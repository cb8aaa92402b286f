#include "formats/netcdf_layout.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "formats/georef.h"
#include "model/parameters.h"

namespace formats::nc {

void check(int status, const std::string& path, const std::string& doing) {
    if (status != NC_NOERR) throw formats_error(path + ": " + doing + ": " + nc_strerror(status));
}

handle& handle::operator=(handle&& other) noexcept {
    if (this != &other) {
        close_quietly();
        id_ = other.id_;
        path_ = std::move(other.path_);
        other.id_ = -1;
    }
    return *this;
}

void handle::close() {
    if (id_ < 0) return;
    const int id = id_;
    id_ = -1;
    check(nc_close(id), path_, "cannot finish the file");
}

void handle::close_quietly() {
    if (id_ >= 0) nc_close(id_);
    id_ = -1;
}

handle open_for_reading(const std::string& path) {
    int id = -1;
    const int status = nc_open(path.c_str(), NC_NOWRITE, &id);
    if (status != NC_NOERR) throw formats_error(path + ": cannot open as netCDF: " + nc_strerror(status));
    return handle(id, path);
}

namespace {

// Measured on 701 x 701 runs of the presets: level 4 takes a tenth to a third
// off level 1 for a quarter more writing time; levels 6 and 9 gain a few per
// cent more for two to thirty times the time.
constexpr int DEFLATE_LEVEL = 4;

// The origin of the time axis: CF needs one. Time counts iterations as seconds
// from it, so that readers take the axis as time and its values stay the iterations.
constexpr const char* TIME_UNITS = "seconds since 1970-01-01 00:00:00";

constexpr const char* ORIENTATION =
    "Row y = 0 of the text grids is the first row of every variable and the northern edge; the y "
    "coordinate falls from it southward, x grows eastward from column x = 0, the lower-left corner "
    "of the grid lies at (0, 0). The grid is periodic: its east edge joins the west, its south the north.";

struct definer {
    int ncid;
    const std::string& path;

    void text(int var, const char* name, const std::string& value) const {
        check(nc_put_att_text(ncid, var, name, value.size(), value.c_str()), path,
              std::string("cannot write the attribute ") + name);
    }
    void number(int var, const char* name, nc_type type, double value) const {
        check(nc_put_att_double(ncid, var, name, type, 1, &value), path,
              std::string("cannot write the attribute ") + name);
    }
    void ints(int var, const char* name, const std::vector<int>& values) const {
        check(nc_put_att_int(ncid, var, name, NC_INT, values.size(), values.data()), path,
              std::string("cannot write the attribute ") + name);
    }
    int variable(const char* name, nc_type type, const std::vector<int>& dims) const {
        int id = -1;
        check(nc_def_var(ncid, name, type, static_cast<int>(dims.size()), dims.data(), &id), path,
              std::string("cannot define the variable ") + name);
        return id;
    }
    // Every value of these variables is data: a fill value would only hide some
    // (an int16 fill is a possible height, and xarray turns integers with a fill into floats).
    void no_fill(int var) const { check(nc_def_var_fill(ncid, var, NC_NOFILL, nullptr), path, "cannot define the fill"); }
};

// The dimensions (time first in a series) and the coordinates x and y.
void define_axes(const definer& d, layout& ids, double cell_size, bool series) {
    const int ncid = d.ncid;
    const std::string& path = d.path;
    if (series) check(nc_def_dim(ncid, "time", NC_UNLIMITED, &ids.dim_time), path, "cannot define the dimension time");
    check(nc_def_dim(ncid, "y", ids.size_y, &ids.dim_y), path, "cannot define the dimension y");
    check(nc_def_dim(ncid, "x", ids.size_x, &ids.dim_x), path, "cannot define the dimension x");

    const bool metres = cell_size > 0;
    ids.var_x = d.variable("x", NC_DOUBLE, {ids.dim_x});
    ids.var_y = d.variable("y", NC_DOUBLE, {ids.dim_y});
    for (int var : {ids.var_x, ids.var_y}) d.no_fill(var);
    d.text(ids.var_x, "axis", "X");
    d.text(ids.var_y, "axis", "Y");
    if (metres) {
        d.text(ids.var_x, "standard_name", "projection_x_coordinate");
        d.text(ids.var_y, "standard_name", "projection_y_coordinate");
        d.text(ids.var_x, "units", "m");
        d.text(ids.var_y, "units", "m");
    } else {
        d.text(ids.var_x, "units", "1");
        d.text(ids.var_y, "units", "1");
    }
    // Short: plotting tools turn long_name and units into axis labels, and a
    // long one runs off a figure. The orientation attribute says the rest.
    const std::string in_cells = metres ? "" : ", in cells";
    d.text(ids.var_x, "long_name", "x eastward (cell centres" + in_cells + ")");
    d.text(ids.var_y, "long_name", "y northward (cell centres" + in_cells + ")");
}

// A series' coordinates of its records: time and iteration.
void define_time(const definer& d, layout& ids) {
    ids.var_time = d.variable("time", NC_DOUBLE, {ids.dim_time});
    ids.var_iteration = d.variable("iteration", NC_INT, {ids.dim_time});
    d.no_fill(ids.var_time);
    d.no_fill(ids.var_iteration);
    d.text(ids.var_time, "standard_name", "time");
    d.text(ids.var_time, "long_name", "model time: the iterations completed, counted as seconds from a nominal origin");
    d.text(ids.var_time, "units", TIME_UNITS);
    d.text(ids.var_time, "calendar", "standard");
    d.text(ids.var_time, "axis", "T");
    d.text(ids.var_iteration, "long_name", "iterations completed (one iteration: as many cells drawn as the grid has)");
    d.text(ids.var_iteration, "units", "1");
}

// What a layer's values are, in slabs or (heights and net changes) in metres.
const char* layer_long_name(layer which, bool in_metres) {
    switch (which) {
    case layer::height:
        return in_metres ? "height of the sand surface above the bare ground"
                         : "height of the sand surface in slabs (0 or less: bare ground)";
    case layer::vegetation: return "vegetation effectiveness, 0 (none) to 1 (full cover)";
    case layer::net_change:
        return in_metres ? "sand gained minus sand lost since the last season"
                         : "slabs gained minus slabs lost since the last season";
    }
    return "?";
}

// One layer's variable: its type, chunks, compression, fill and attributes.
int define_layer(const definer& d, layer which, const std::vector<int>& grid_dims, const std::vector<std::size_t>& chunk,
                 double slab_thickness, bool series) {
    const int ncid = d.ncid;
    const std::string& path = d.path;
    const bool in_metres = which != layer::vegetation && slab_thickness > 0 && !series;
    const nc_type type = which == layer::vegetation || in_metres ? NC_FLOAT : NC_SHORT;
    const int var = d.variable(variable_name(which), type, grid_dims);
    check(nc_def_var_chunking(ncid, var, NC_CHUNKED, chunk.data()), path, "cannot define the chunks");
    // Shuffled, the high bytes of the heights (never negative on sand) come together, nearly
    // all alike: 12 % smaller. Net changes take both signs, so their high bytes flip between
    // 0 and 0xff with the sign and shuffled they grow by 13 %; vegetation takes few distinct
    // values (sums of the seasons' responses), whose four bytes repeat together and shuffled
    // apart take twice the room. (701 x 701 runs of the barchan and nebkha presets.)
    const int shuffle = which == layer::height ? 1 : 0;
    check(nc_def_var_deflate(ncid, var, shuffle, 1, DEFLATE_LEVEL), path, "cannot define the compression");
    if (type == NC_FLOAT) {
        // A cell without a number is NaN already; NaN as the fill keeps every other value.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        check(nc_def_var_fill(ncid, var, NC_FILL, &nan), path, "cannot define the fill");
    } else {
        d.no_fill(var);
    }
    // Vegetation is never in metres: its units are always 1.
    d.text(var, "long_name", layer_long_name(which, in_metres));
    d.text(var, "units", in_metres ? "m" : "1");
    if (in_metres) d.number(var, "slab_thickness", NC_DOUBLE, slab_thickness);
    if (series) d.text(var, "coordinates", "iteration");
    return var;
}

} // namespace

layout define_layout(int ncid, const std::string& path, int size_x, int size_y, double cell_size,
                     double slab_thickness, const std::vector<layer>& layers, bool series,
                     const std::optional<georeference>& georef) {
    const definer d{ncid, path};
    layout ids;
    ids.size_x = static_cast<std::size_t>(size_x);
    ids.size_y = static_cast<std::size_t>(size_y);
    define_axes(d, ids, cell_size, series);
    if (georef) {
        grid_place place;
        place.georef = *georef;
        place.cell_size = cell_size > 0 ? cell_size : 1.0;
        ids.var_crs = define_netcdf_crs(ncid, path, place, size_y);
    }
    std::vector<int> grid_dims{ids.dim_y, ids.dim_x};
    std::vector<std::size_t> chunk{ids.size_y, ids.size_x};
    if (series) {
        define_time(d, ids);
        grid_dims.insert(grid_dims.begin(), ids.dim_time);
        chunk.insert(chunk.begin(), 1);
    }
    for (layer which : layers) {
        const int var = define_layer(d, which, grid_dims, chunk, slab_thickness, series);
        ids.var_layer[layer_index(which)] = var;
        if (ids.var_crs >= 0) link_grid_mapping(ncid, var, path);
    }
    return ids;
}

void write_coordinates(int ncid, const std::string& path, const layout& ids, double cell_size,
                       const std::optional<georeference>& georef) {
    grid_place place;
    place.cell_size = cell_size > 0 ? cell_size : 1.0;
    if (georef) place.georef = *georef;
    // North up: the first row is the northernmost, the largest y.
    const std::vector<double> xs = x_centres(place, static_cast<int>(ids.size_x));
    const std::vector<double> ys = y_centres(place, static_cast<int>(ids.size_y));
    check(nc_put_var_double(ncid, ids.var_x, xs.data()), path, "cannot write the coordinate x");
    check(nc_put_var_double(ncid, ids.var_y, ys.data()), path, "cannot write the coordinate y");
}

void put_global_attributes(int ncid, const std::string& path, const landscape& land, const file_metadata& meta) {
    const definer d{ncid, path};
    d.text(NC_GLOBAL, "Conventions", "CF-1.8");
    d.text(NC_GLOBAL, "title", meta.title.empty() ? "vegdune landscape" : meta.title);
    if (meta.georef) {
        // The corner named as the coordinates give it, exactly enough to find the grid again.
        const std::string corner = format_message("(%.17g, %.17g)", meta.georef->x_origin, meta.georef->y_origin);
        std::string text = ORIENTATION;
        const std::string origin_words = "at (0, 0)";
        text.replace(text.find(origin_words), origin_words.size(),
                     "at " + corner + " of the coordinate system of the variable crs");
        d.text(NC_GLOBAL, "orientation", text);
    } else {
        d.text(NC_GLOBAL, "orientation", ORIENTATION);
    }
    // The parameters under the names and in the order of the parameter file.
    // The grid's size always; the others when the landscape's parameters are known.
    for (const parameter_row& row : PARAMETERS) {
        if (!meta.parameters_known && row.rule != parameter_rule::grid_size) continue;
        d.number(NC_GLOBAL, row.name, row.real ? NC_FLOAT : NC_INT, parameter_value(land, row));
    }
    // The shadow test's geometry is the run directory's choice, known with its parameters.
    if (meta.parameters_known) d.text(NC_GLOBAL, "lee_geometry", lee_geometry_name(land.lee));
    if (meta.cell_size > 0) d.number(NC_GLOBAL, "cell_size", NC_DOUBLE, meta.cell_size);
    if (meta.slab_thickness > 0) d.number(NC_GLOBAL, "slab_thickness", NC_DOUBLE, meta.slab_thickness);
    if (meta.scenario) {
        const scenario_info& s = *meta.scenario;
        std::vector<int> dx, dy, n;
        for (const wind_period& p : s.periods) {
            dx.push_back(p.dx);
            dy.push_back(p.dy);
            n.push_back(p.iterations);
        }
        d.ints(NC_GLOBAL, "wind_dx", dx);
        d.ints(NC_GLOBAL, "wind_dy", dy);
        d.ints(NC_GLOBAL, "wind_iterations", n);
        d.number(NC_GLOBAL, "total_iterations", NC_INT, s.total_iterations);
        d.number(NC_GLOBAL, "season_iterations", NC_INT, s.season_iterations);
    }
    for (const attribute& a : meta.attributes) {
        if (const auto* text = std::get_if<std::string>(&a.value)) {
            d.text(NC_GLOBAL, a.name.c_str(), *text);
        } else if (const auto* whole = std::get_if<std::int64_t>(&a.value)) {
            const long long value = *whole;
            check(nc_put_att_longlong(ncid, NC_GLOBAL, a.name.c_str(),
                                      value >= INT32_MIN && value <= INT32_MAX ? NC_INT : NC_INT64, 1, &value),
                  path, "cannot write the attribute " + a.name);
        } else {
            d.number(NC_GLOBAL, a.name.c_str(), NC_DOUBLE, std::get<double>(a.value));
        }
    }
}

void gather_int16(const landscape& land, layer which, std::vector<std::int16_t>& out) {
    out.resize(static_cast<std::size_t>(land.size_x) * land.size_y);
    std::size_t k = 0;
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            const cell& c = land.cells[x][y];
            out[k++] = which == layer::height ? c.height : c.net_change;
        }
    }
}

void gather_float(const landscape& land, layer which, double slab_thickness, std::vector<float>& out) {
    out.resize(static_cast<std::size_t>(land.size_x) * land.size_y);
    std::size_t k = 0;
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            out[k++] = static_cast<float>(cell_value(land.cells[x][y], which, slab_thickness));
        }
    }
}

std::optional<georeference> read_georeference(int ncid, const std::string& path, const layout& ids) {
    int crs = -1;
    if (nc_inq_varid(ncid, "crs", &crs) != NC_NOERR) return std::nullopt;
    georeference at;
    double x0 = 0, y_last = 0, x1 = 0;
    const std::size_t first = 0, last = ids.size_y - 1, second = 1;
    check(nc_get_var1_double(ncid, ids.var_x, &first, &x0), path, "cannot read the coordinate x");
    check(nc_get_var1_double(ncid, ids.var_y, &last, &y_last), path, "cannot read the coordinate y");
    double side = 1.0;
    if (ids.size_x > 1) {
        check(nc_get_var1_double(ncid, ids.var_x, &second, &x1), path, "cannot read the coordinate x");
        side = x1 - x0;
    } else {
        side = global_double(ncid, "cell_size", 1.0);
    }
    at.x_origin = x0 - side / 2;
    at.y_origin = y_last - side / 2;
    const int layer_var = ids.var_layer[0] >= 0 ? ids.var_layer[0] : ids.var_layer[1];
    if (layer_var >= 0) at.crs_wkt = read_netcdf_crs(ncid, layer_var, path);
    return at;
}

double global_double(int ncid, const char* name, double otherwise) {
    nc_type type;
    std::size_t length = 0;
    if (nc_inq_att(ncid, NC_GLOBAL, name, &type, &length) != NC_NOERR || length != 1 || type == NC_CHAR ||
        type == NC_STRING) {
        return otherwise;
    }
    double value = otherwise;
    if (nc_get_att_double(ncid, NC_GLOBAL, name, &value) != NC_NOERR) return otherwise;
    return value;
}

// The ids of a series as written by snapshot_series, or a refusal naming what is missing.
layout find_series(int ncid, const std::string& path) {
    layout ids;
    auto dim = [&](const char* name, int& id, std::size_t* length) {
        if (nc_inq_dimid(ncid, name, &id) != NC_NOERR) {
            throw formats_error(path + ": not a snapshot series: it has no dimension " + name);
        }
        if (length) check(nc_inq_dimlen(ncid, id, length), path, "cannot read the dimensions");
    };
    dim("time", ids.dim_time, nullptr);
    dim("y", ids.dim_y, &ids.size_y);
    dim("x", ids.dim_x, &ids.size_x);
    auto var = [&](const char* name, nc_type type, int dims, int& id) {
        if (nc_inq_varid(ncid, name, &id) != NC_NOERR) {
            throw formats_error(path + ": not a snapshot series: it has no variable " + name);
        }
        nc_type found;
        int ndims = 0;
        int dimids[NC_MAX_VAR_DIMS];
        check(nc_inq_var(ncid, id, nullptr, &found, &ndims, dimids, nullptr), path, "cannot read the variables");
        const int expected[] = {ids.dim_time, ids.dim_y, ids.dim_x};
        bool shape = dims < 0 || ndims == dims;
        for (int k = 0; shape && k < dims; ++k) shape = dimids[k] == expected[k];
        if (found != type || !shape) {
            throw formats_error(path + ": not a snapshot series: the variable " + name +
                                " is not of the series' type and dimensions");
        }
    };
    var("time", NC_DOUBLE, 1, ids.var_time);
    var("iteration", NC_INT, 1, ids.var_iteration);
    var("x", NC_DOUBLE, -1, ids.var_x); // coordinates: only their presence matters
    var("y", NC_DOUBLE, -1, ids.var_y);
    var("height", NC_SHORT, 3, ids.var_layer[0]);
    var("vegetation", NC_FLOAT, 3, ids.var_layer[1]);
    var("net_change", NC_SHORT, 3, ids.var_layer[2]);
    if (ids.size_x < 1 || ids.size_y < 1 || ids.size_x > GRID_MAX || ids.size_y > GRID_MAX) {
        throw formats_error(format_message("%s: a series of %zu x %zu cells is not a vegdune grid", path.c_str(),
                                           ids.size_x, ids.size_y));
    }
    return ids;
}

std::vector<int> read_iterations(int ncid, const std::string& path, const layout& ids) {
    std::size_t records = 0;
    check(nc_inq_dimlen(ncid, ids.dim_time, &records), path, "cannot read the dimension time");
    // Each record holds its iteration, written when the record was.
    check_declared_bytes(path, "list of iterations", static_cast<std::uint64_t>(records) * sizeof(int));
    std::vector<int> iterations(records);
    if (records > 0) {
        check(nc_get_var_int(ncid, ids.var_iteration, iterations.data()), path, "cannot read the iterations");
    }
    return iterations;
}

} // namespace formats::nc
