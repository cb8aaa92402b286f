/*
 * Converts between a grid's place, kept as its south-west corner, cell size and coordinate system
 * text, and the forms that files use: a geotransform, cell centres, a .prj and a netCDF crs
 * variable. Coordinate systems that are read in go through normalised_wkt, which has GDAL parse
 * them and write them out again as WKT. An empty text means no coordinate system throughout, and
 * the writers then leave it out. GDAL's own messages are silenced around parsing and export, so a
 * failure reaches the user as one formats_error naming its source.
 */
#include "formats/georef.h"

#include <netcdf.h>

#include <cerrno>
#include <cmath>
#include <cpl_error.h>
#include <cstring>
#include <ogr_spatialref.h>

#include "formats/common.h"
#include "io/files.h"
#include "io/run_writers.h"
#include "model/model.h"

namespace formats {

namespace {

// GDAL reports its errors to a handler of the calling thread; this one keeps
// them quiet while it lives, and the caller words the refusal.
struct quiet_gdal {
    // The handlers form a stack, so each push needs exactly one pop. That is why copies are
    // forbidden: a copy would pop a handler it never pushed.
    quiet_gdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~quiet_gdal() { CPLPopErrorHandler(); }
    quiet_gdal(const quiet_gdal&) = delete;
    quiet_gdal& operator=(const quiet_gdal&) = delete;
};

// A spatial reference from any text GDAL takes; false when it takes none.
bool reference_of(const std::string& text, OGRSpatialReference& srs) {
    const quiet_gdal quiet;
    // Keeps coordinates in x, y order (east before north), even where the system's definition
    // lists north first.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs.SetFromUserInput(text.c_str()) == OGRERR_NONE;
}

// Returns the WKT in the form the options ask for, GDAL's default when they are null, or an empty
// text on failure, for which the callers word their own refusal.
std::string exported(const OGRSpatialReference& srs, const char* const* options) {
    char* wkt = nullptr;
    const quiet_gdal quiet;
    if (srs.exportToWkt(&wkt, options) != OGRERR_NONE || wkt == nullptr) {
        CPLFree(wkt);
        return "";
    }
    // The buffer belongs to GDAL's allocator, so the text is copied first and the buffer then
    // given back with CPLFree.
    std::string text(wkt);
    CPLFree(wkt);
    return text;
}

// Seventeen significant digits let a double read back unchanged, which the GeoTransform text
// relies on.
std::string length_text(double value) { return format_message("%.17g", value); }

void put_text(int ncid, int var, const char* name, const std::string& value, const std::string& path) {
    const int status = nc_put_att_text(ncid, var, name, value.size(), value.c_str());
    if (status != NC_NOERR) {
        throw formats_error(path + ": cannot write the attribute " + name + ": " + nc_strerror(status));
    }
}

void put_double(int ncid, int var, const char* name, double value, const std::string& path) {
    const int status = nc_put_att_double(ncid, var, name, NC_DOUBLE, 1, &value);
    if (status != NC_NOERR) {
        throw formats_error(path + ": cannot write the attribute " + name + ": " + nc_strerror(status));
    }
}

std::string text_attribute(int ncid, int var, const char* name) {
    nc_type type;
    std::size_t length = 0;
    // An attribute that is absent or not of type NC_CHAR counts as empty, so callers need no
    // separate case for it.
    if (nc_inq_att(ncid, var, name, &type, &length) != NC_NOERR || type != NC_CHAR) return "";
    std::string text(length, '\0');
    if (length > 0 && nc_get_att_text(ncid, var, name, text.data()) != NC_NOERR) return "";
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// CF's names of the transverse Mercator, which UTM zones are; other
// coordinate systems keep their WKT only (GDAL and xarray's readers take it).
void put_cf_mapping(int ncid, int var, const OGRSpatialReference& srs, const std::string& path) {
    const char* projection = srs.GetAttrValue("PROJECTION");
    // A system without a projection, such as a geographic one, gives null here and gets no CF
    // parameters; its WKT is written by the caller all the same.
    if (projection == nullptr || std::strcmp(projection, SRS_PT_TRANSVERSE_MERCATOR) != 0) return;
    put_text(ncid, var, "grid_mapping_name", "transverse_mercator", path);
    put_double(ncid, var, "longitude_of_central_meridian", srs.GetProjParm(SRS_PP_CENTRAL_MERIDIAN, 0.0), path);
    put_double(ncid, var, "latitude_of_projection_origin", srs.GetProjParm(SRS_PP_LATITUDE_OF_ORIGIN, 0.0), path);
    put_double(ncid, var, "scale_factor_at_central_meridian", srs.GetProjParm(SRS_PP_SCALE_FACTOR, 1.0), path);
    put_double(ncid, var, "false_easting", srs.GetProjParm(SRS_PP_FALSE_EASTING, 0.0), path);
    put_double(ncid, var, "false_northing", srs.GetProjParm(SRS_PP_FALSE_NORTHING, 0.0), path);
    put_double(ncid, var, "semi_major_axis", srs.GetSemiMajor(), path);
    put_double(ncid, var, "inverse_flattening", srs.GetInvFlattening(), path);
}

} // namespace

// Settings without units or georef leave the defaults of grid_place standing.
grid_place place_of(const run_settings& settings) {
    grid_place place;
    if (settings.units) place.cell_size = settings.units->cell_size_m;
    if (settings.georef) place.georef = *settings.georef;
    return place;
}

// In GDAL's order: west edge, cell width, 0, north edge, 0, negative cell height. The place holds
// the south edge, so the north edge is found from the rows: y_origin 1000 with 20 rows of 5 m
// gives 1100 and a step of -5.
std::array<double, 6> geotransform_of(const grid_place& place, int rows) {
    const double c = place.cell_size;
    return {place.georef.x_origin, c, 0.0, place.georef.y_origin + rows * c, 0.0, -c};
}

// The inverse of geotransform_of, which also takes grids stored from south to north. south_first
// tells the caller which edge row 0 lies on; it is set only when no check refuses the grid.
grid_place place_from_geotransform(const std::array<double, 6>& t, int rows, const std::string& source,
                                   bool& south_first) {
    for (double v : t) {
        if (!std::isfinite(v)) throw formats_error(source + ": the grid's geotransform holds a value that is not finite");
    }
    if (t[2] != 0 || t[4] != 0) {
        throw formats_error(source + ": the grid is rotated or sheared in its coordinate system; vegdune's rows run "
                                     "west to east: warp it north up first (gdalwarp)");
    }
    // The width keeps its sign, so a grid running from east to west is refused below, while the
    // height's sign only tells the order of the rows.
    const double width = t[1];
    const double height = std::fabs(t[5]);
    if (!(width > 0) || !(height > 0)) {
        throw formats_error(source + ": the grid's pixels have no size (geotransform " + length_text(t[1]) + ", " +
                            length_text(t[5]) + ")");
    }
    if (width != height) {
        throw formats_error(source + ": non-square cells: " + length_text(width) + " wide and " + length_text(height) +
                            " high, and vegdune's cells are square");
    }
    south_first = t[5] > 0;
    grid_place place;
    place.cell_size = width;
    place.georef.x_origin = t[0];
    // t[3] is the outer edge of row 0. With rows from the north it is the top, and the south edge
    // lies rows cells below: 1100 - 20 * 5 = 1000.
    place.georef.y_origin = south_first ? t[3] : t[3] - rows * height;
    return place;
}

std::vector<double> x_centres(const grid_place& place, int columns) {
    std::vector<double> xs(static_cast<std::size_t>(columns));
    // Each centre is computed from the origin, not from its neighbour, so rounding errors do not
    // add up. An origin of 500 with cells of 10 gives 505, 515 and so on.
    for (int i = 0; i < columns; ++i) xs[i] = place.georef.x_origin + (i + 0.5) * place.cell_size;
    return xs;
}

std::vector<double> y_centres(const grid_place& place, int rows) {
    std::vector<double> ys(static_cast<std::size_t>(rows));
    // Row 0 is the northernmost, so the values fall: 3 rows of 10 above an origin of 0 give 25,
    // 15, 5.
    for (int j = 0; j < rows; ++j) ys[j] = place.georef.y_origin + (rows - j - 0.5) * place.cell_size;
    return ys;
}

std::string normalised_wkt(const std::string& text, const std::string& source) {
    OGRSpatialReference srs;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos || !reference_of(text, srs)) {
        throw formats_error(source + ": names no coordinate system that GDAL reads");
    }
    const std::string wkt = exported(srs, nullptr);
    if (wkt.empty()) throw formats_error(source + ": the coordinate system cannot be written as WKT");
    return wkt;
}

// Meant for messages and labels, so it refuses nothing: an empty or unreadable text gives "none",
// a system without a name "unnamed".
std::string crs_name(const std::string& wkt) {
    OGRSpatialReference srs;
    if (wkt.empty() || !reference_of(wkt, srs)) return "none";
    const char* name = srs.GetName();
    return name != nullptr && *name ? name : "unnamed";
}

// An empty text passes, since a grid without a coordinate system is allowed.
void check_metric_crs(const std::string& wkt, const std::string& source) {
    if (wkt.empty()) return;
    OGRSpatialReference srs;
    if (!reference_of(wkt, srs)) throw formats_error(source + ": names no coordinate system that GDAL reads");
    if (srs.IsGeographic()) {
        throw formats_error(source + ": the coordinate system " + crs_name(wkt) +
                            " is geographic (degrees), and vegdune's cells are square in metres: reproject the grid "
                            "first, e.g. gdalwarp -t_srs EPSG:326NN for its UTM zone");
    }
    if (srs.IsProjected() || srs.IsLocal()) {
        const char* unit = nullptr;
        const double to_metre = srs.GetLinearUnits(&unit);
        // GetLinearUnits gives the metres in one unit, so a system in feet has about 0.3048 and is
        // refused. The tolerance lets rounding in the stored factor pass.
        if (std::fabs(to_metre - 1.0) > 1e-12) {
            throw formats_error(source + ": the coordinate system " + crs_name(wkt) + " measures in " +
                                (unit ? unit : "another unit") +
                                ", and vegdune's cells are measured in metres: reproject the grid first (gdalwarp)");
        }
    }
}

std::string prj_path(const std::string& grid_path) {
    const auto slash = grid_path.rfind('/');
    const auto dot = grid_path.rfind('.');
    // A dot before the last slash belongs to a directory: "runs.v2/grid" becomes
    // "runs.v2/grid.prj", while "out/grid.asc" becomes "out/grid.prj".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return grid_path + ".prj";
    return grid_path.substr(0, dot) + ".prj";
}

std::string read_prj(const std::string& grid_path) {
    const std::string prj = prj_path(grid_path);
    std::string text;
    const file_read_result read = read_regular_file(prj, 1 << 20, text);
    // Only a file that does not exist means no coordinate system. One that is there but cannot be
    // read is refused, because the grid would otherwise silently lose its place.
    if (read.status == file_read::cannot_open && read.error == ENOENT) return "";
    if (read.status != file_read::ok) throw formats_error("cannot read " + prj + ": not a readable projection file");
    return normalised_wkt(text, prj);
}

std::string prj_text(const std::string& crs_wkt, const std::string& prj) {
    OGRSpatialReference srs;
    if (!reference_of(crs_wkt, srs)) throw formats_error("cannot write " + prj + ": the coordinate system is not WKT");
    // GDAL takes its options as a list that ends with a null pointer.
    const char* const esri[] = {"FORMAT=WKT1_ESRI", nullptr};
    const std::string text = exported(srs, esri);
    if (text.empty()) throw formats_error("cannot write " + prj + ": the coordinate system has no ESRI form");
    return text + "\n";
}

void write_prj(const std::string& grid_path, const std::string& crs_wkt) {
    if (crs_wkt.empty()) return;
    const std::string prj = prj_path(grid_path);
    // The text is made before the file is touched, so a coordinate system that cannot be converted
    // leaves an existing .prj as it was.
    const std::string text = prj_text(crs_wkt, prj);
    write_text_file(prj, text);
}

// Needs the dataset in define mode and without a variable named crs. The variable has no
// dimensions and serves as a carrier of attributes. The GeoTransform is written even without a
// coordinate system, so the grid's corner and cell size are kept.
int define_netcdf_crs(int ncid, const std::string& path, const grid_place& place, int rows) {
    int var = -1;
    int status = nc_def_var(ncid, "crs", NC_INT, 0, nullptr, &var);
    if (status != NC_NOERR) throw formats_error(path + ": cannot define the variable crs: " + nc_strerror(status));
    status = nc_def_var_fill(ncid, var, NC_NOFILL, nullptr);
    if (status != NC_NOERR) throw formats_error(path + ": cannot define the fill of crs: " + nc_strerror(status));
    const std::array<double, 6> t = geotransform_of(place, rows);
    std::string transform;
    for (double v : t) {
        if (!transform.empty()) transform += ' ';
        transform += length_text(v);
    }
    put_text(ncid, var, "GeoTransform", transform, path);
    if (!place.georef.crs_wkt.empty()) {
        OGRSpatialReference srs;
        if (reference_of(place.georef.crs_wkt, srs)) put_cf_mapping(ncid, var, srs, path);
        // The same text goes under two names because readers differ in which one they look for;
        // read_netcdf_crs tries crs_wkt first.
        put_text(ncid, var, "crs_wkt", place.georef.crs_wkt, path);
        put_text(ncid, var, "spatial_ref", place.georef.crs_wkt, path);
        put_text(ncid, var, "long_name", crs_name(place.georef.crs_wkt), path);
    }
    return var;
}

// The name must match the variable that define_netcdf_crs makes, as readers find it through this
// attribute.
void link_grid_mapping(int ncid, int var, const std::string& path) { put_text(ncid, var, "grid_mapping", "crs", path); }

std::string read_netcdf_crs(int ncid, int var, const std::string& path) {
    std::string mapping = text_attribute(ncid, var, "grid_mapping");
    // CF's extended form "crs: x y" names the variable first.
    mapping = mapping.substr(0, mapping.find_first_of(": "));
    if (mapping.empty()) return "";
    int mapping_var = -1;
    // A missing grid_mapping means no coordinate system, but one that points to nothing is
    // refused.
    if (nc_inq_varid(ncid, mapping.c_str(), &mapping_var) != NC_NOERR) {
        throw formats_error(path + ": the grid_mapping " + mapping + " names no variable of the file");
    }
    std::string wkt = text_attribute(ncid, mapping_var, "crs_wkt");
    if (wkt.empty()) wkt = text_attribute(ncid, mapping_var, "spatial_ref");
    if (wkt.empty()) return "";
    return normalised_wkt(wkt, path + ": " + mapping + ":crs_wkt");
}

} // namespace formats
