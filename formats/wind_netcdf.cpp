/*
 * Turns a netCDF file's wind components into a wind record, or passes a file that is not netCDF to
 * the CSV reader. The grid point and the time dimension are chosen once, from u10, and both
 * components are then read along time at that point. Missing values travel as NaN from the
 * component reader to the final loop, where times and components are matched by index. All arrays
 * are in memory before the file is closed and the observations are built.
 */
#include "formats/wind_netcdf.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "formats/netcdf_grid.h"
#include "formats/netcdf_layout.h"

namespace formats {

namespace {

using tools::wind_observation;

std::string text_attribute(int ncid, int var, const char* name) {
    nc_type type;
    std::size_t length = 0;
    // An absent attribute and one that is not of character type both give an empty text, so
    // callers cannot tell these from an attribute that is empty.
    if (nc_inq_att(ncid, var, name, &type, &length) != NC_NOERR || type != NC_CHAR) return {};
    // The length may count terminating zeros stored with the text; they are stripped below, as
    // otherwise a comparison with "standard" would fail.
    std::string text(length, '\0');
    if (nc_get_att_text(ncid, var, name, text.data()) != NC_NOERR) return {};
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// The variable of a dimension's coordinate, -1 when it has none.
int coordinate_of(int ncid, int dim) {
    // By netCDF convention a coordinate variable bears its dimension's name and runs along that
    // dimension alone. Both are checked, so a two-dimensional variable of the same name is not
    // taken.
    char name[NC_MAX_NAME + 1];
    int var = -1, ndims = 0, dimid = -1;
    if (nc_inq_dimname(ncid, dim, name) != NC_NOERR || nc_inq_varid(ncid, name, &var) != NC_NOERR) return -1;
    if (nc_inq_varndims(ncid, var, &ndims) != NC_NOERR || ndims != 1) return -1;
    nc_inq_vardimid(ncid, var, &dimid);
    return dimid == dim ? var : -1;
}

// Seconds a unit of "UNIT since DATE" and the epoch in seconds since 1970; false when it is not such a text.
bool time_units(const std::string& units, double& scale, std::int64_t& epoch) {
    // "hours since 1900-01-01 00:00:00.0" splits at index 5 into "hours", a scale of 3600, and the
    // date that starts 7 characters later, past " since ".
    const std::size_t since = units.find(" since ");
    if (since == std::string::npos) return false;
    std::string unit = units.substr(0, since);
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (unit == "seconds" || unit == "second" || unit == "s") scale = 1;
    else if (unit == "minutes" || unit == "minute") scale = 60;
    else if (unit == "hours" || unit == "hour" || unit == "h") scale = 3600;
    else if (unit == "days" || unit == "day" || unit == "d") scale = 86400;
    else return false;
    std::string date = units.substr(since + 7);
    // "1900-01-01 00:00:00.0": fractions of a second dropped; a bare hour "0:0:0" padded.
    const std::size_t dot = date.find('.');
    // The first 10 characters are the date itself, so a dot counts as the start of a fraction only
    // beyond them; in the example it stands at 19 and the text is cut to "1900-01-01 00:00:00".
    if (dot != std::string::npos && dot > 10) date = date.substr(0, dot);
    if (tools::parse_time(date, epoch)) return true;
    return date.size() >= 10 && tools::parse_time(date.substr(0, 10), epoch);
}

// Where to read: start has one index for each dimension of the variable, zero unless a nearest
// point was looked up, and time_dim_index says along which of them the read extends over times
// values. time_var is the coordinate variable that dates them.
struct point_choice {
    std::vector<std::size_t> start;
    int time_dim_index = -1;
    std::size_t times = 0;
    int time_var = -1;
};

// Index of the coordinate closest to the wanted one, by a scan that needs no sorted order. Of two
// equally close points the first wins, and a NaN coordinate is passed over because its comparison
// is false.
std::size_t nearest(int ncid, int dim, std::size_t length, double want, bool longitude, const std::string& where) {
    const int var = coordinate_of(ncid, dim);
    if (var < 0) throw formats_error(where + ": the dimension of " + (longitude ? "longitude" : "latitude") + " has no coordinate");
    std::vector<double> c(length);
    nc::check(nc_get_var_double(ncid, var, c.data()), where, "cannot read the coordinates");
    std::size_t best = 0;
    double best_d = INFINITY;
    for (std::size_t k = 0; k < length; ++k) {
        double d = std::fabs(c[k] - want);
        // Longitudes are compared around the circle: for -10 wanted and 350 in the file the
        // difference is 360 and the remainder 0, so files counted 0 to 360 and -180 to 180 both
        // match.
        if (longitude) d = std::fabs(std::remainder(c[k] - want, 360.0));
        if (d < best_d) best_d = d, best = k;
    }
    return best;
}

point_choice choose_point(int ncid, int var, const std::string& where, std::optional<std::pair<double, double>> at) {
    int ndims = 0;
    int dimids[NC_MAX_VAR_DIMS];
    nc::check(nc_inq_var(ncid, var, nullptr, nullptr, &ndims, dimids, nullptr), where, "cannot read the variable");
    point_choice p;
    p.start.assign(ndims, 0);
    std::string shape;
    std::vector<std::pair<int, std::size_t>> spatial; // index, length, of dimensions longer than 1
    for (int k = 0; k < ndims; ++k) {
        char name[NC_MAX_NAME + 1];
        std::size_t length = 0;
        nc::check(nc_inq_dim(ncid, dimids[k], name, &length), where, "cannot read the dimensions");
        shape += (k ? ", " : "") + std::string(name) + " = " + std::to_string(length);
        const int coordinate = coordinate_of(ncid, dimids[k]);
        const bool timelike = !std::strcmp(name, "time") || !std::strcmp(name, "valid_time") ||
                              (coordinate >= 0 && text_attribute(ncid, coordinate, "units").find(" since ") != std::string::npos);
        // Tested before the length, so a time dimension of length 1 is still found. A later
        // time-like dimension does not replace the first; if longer than 1 it is treated as
        // spatial, and refused below unless its name is one for latitude or longitude.
        if (timelike && p.time_dim_index < 0) {
            p.time_dim_index = k;
            p.times = length;
            p.time_var = coordinate;
        } else if (length > 1) {
            spatial.push_back({k, length});
        }
    }
    if (p.time_dim_index < 0 || p.time_var < 0) {
        throw formats_error(where + ": no time coordinate among the dimensions (" + shape + ")");
    }
    // With one point there is nothing to choose: at is neither needed nor compared with the
    // point's position.
    if (spatial.empty()) return p;
    if (!at) {
        throw formats_error(where + ": the wind is given at several points (" + shape +
                            "); choose one with --at LATITUDE,LONGITUDE");
    }
    for (const auto& [k, length] : spatial) {
        char name[NC_MAX_NAME + 1];
        nc_inq_dimname(ncid, dimids[k], name);
        const std::string n = name;
        const bool lon = n == "longitude" || n == "lon" || n == "x";
        const bool lat = n == "latitude" || n == "lat" || n == "y";
        if (!lon && !lat) throw formats_error(where + ": a dimension " + n + " that is neither time, latitude nor longitude (" + shape + ")");
        // The pair at holds latitude first and longitude second. Dimensions are told apart by
        // name, so their order in the file does not matter.
        p.start[k] = nearest(ncid, dimids[k], length, lon ? at->second : at->first, lon, where);
    }
    return p;
}

std::vector<double> read_component(int ncid, const std::string& path, const char* name, const point_choice& p) {
    const std::string where = path + ":" + name;
    int var = -1;
    if (nc_inq_varid(ncid, name, &var) != NC_NOERR) {
        throw formats_error(path + ": no variable " + name + " (the 10 m wind toward the " +
                            (name[0] == 'u' ? "east" : "north") + ", m/s)");
    }
    nc_type type;
    nc::check(nc_inq_vartype(ncid, var, &type), where, "cannot read the variable");
    if (!nc::numeric(type)) throw formats_error(where + ": the variable does not hold numbers");
    // One value along each dimension except time, so a single call reads the whole series at the
    // chosen point.
    std::vector<std::size_t> count(p.start.size(), 1);
    count[p.time_dim_index] = p.times;
    std::vector<double> raw(p.times);
    // With no times the read is skipped, and read_wind_netcdf refuses the then empty record at its
    // end.
    if (p.times > 0) nc::check(nc_get_vara_double(ncid, var, p.start.data(), count.data(), raw.data()), where, "cannot read the values");
    double fill = 0;
    const bool has_fill = nc::fill_value(ncid, var, type, fill);
    const std::vector<double> missing = nc::attribute_values(ncid, var, "missing_value");
    const std::vector<double> scale = nc::attribute_values(ncid, var, "scale_factor");
    const std::vector<double> offset = nc::attribute_values(ncid, var, "add_offset");
    for (double& v : raw) {
        // Fill and missing markers are compared with the values as stored, so this must come
        // before unpacking; once scaled, a marker would no longer match and would pass for wind.
        bool gone = std::isnan(v) || (has_fill && v == fill);
        for (double m : missing) gone = gone || v == m;
        if (gone) {
            v = NAN;
            continue;
        }
        // Scale first, then offset: a stored 1000 with scale 0.01 and offset 5 becomes 15. The
        // other order would give 10.05. An absent attribute leaves its step out.
        if (!scale.empty()) v *= scale[0];
        if (!offset.empty()) v += offset[0];
    }
    return raw;
}

} // namespace

tools::wind_record read_wind_netcdf(const std::string& path, std::optional<std::pair<double, double>> at) {
    nc::handle file = nc::open_for_reading(path);
    const int ncid = file.id();
    int u_var = -1;
    if (nc_inq_varid(ncid, "u10", &u_var) != NC_NOERR) {
        throw formats_error(path + ": no variable u10 (the 10 m wind toward the east, m/s)");
    }
    const point_choice p = choose_point(ncid, u_var, path + ":u10", at);
    const std::vector<double> u = read_component(ncid, path, "u10", p);
    const std::vector<double> v = read_component(ncid, path, "v10", p);

    const std::string units = text_attribute(ncid, p.time_var, "units");
    const std::string calendar = text_attribute(ncid, p.time_var, "calendar");
    double scale = 0;
    std::int64_t epoch = 0;
    if (!time_units(units, scale, epoch)) {
        throw formats_error(path + ": the time coordinate's units \"" + units +
                            "\" are not \"seconds|minutes|hours|days since DATE\"");
    }
    // An absent calendar is accepted as the standard one. Others, such as one with 360 days a
    // year, would put the times on wrong dates when counted as plain seconds from the epoch.
    if (!calendar.empty() && calendar != "standard" && calendar != "gregorian" && calendar != "proleptic_gregorian") {
        throw formats_error(path + ": the time coordinate's calendar is " + calendar + "; only the standard calendar is read");
    }
    std::vector<double> times(p.times);
    if (p.times > 0) nc::check(nc_get_var_double(ncid, p.time_var, times.data()), path, "cannot read the times");
    file.close();

    tools::wind_record record;
    record.source = path;
    for (std::size_t k = 0; k < p.times; ++k) {
        wind_observation obs;
        // Left out and counted as a bad row, since an observation without a time cannot be placed;
        // llround would also have no defined result for it.
        if (!std::isfinite(times[k])) {
            record.problems.push_back(path + ": time " + std::to_string(k) + " is not a number; left out");
            ++record.bad_rows;
            continue;
        }
        // Rounded to whole seconds, as fractional hours or days are seldom exact: 0.333333333
        // hours make 1199.9999988 s, which becomes 1200 where truncation would give 1199.
        obs.time = epoch + static_cast<std::int64_t>(std::llround(times[k] * scale));
        if (std::isnan(u[k]) || std::isnan(v[k])) {
            // One missing component makes the whole observation missing. It is still recorded with
            // its time, unlike the bad rows, which are dropped.
            obs.kind = wind_observation::missing;
        } else {
            tools::set_from_components(obs, u[k], v[k]);
            // Speed can be judged only after the two components are combined. An excessive one is
            // reported and dropped without refusing the file.
            if (obs.knots > tools::MAX_SURFACE_KNOTS) {
                record.problems.push_back(path + ": at " + tools::time_text(obs.time) + " u10 and v10 make " +
                                          std::to_string(static_cast<long long>(obs.knots)) +
                                          " knots, beyond any surface wind (more than 250); left out");
                ++record.bad_rows;
                continue;
            }
        }
        record.observations.push_back(obs);
    }
    // Reached both when the time dimension is empty and when each row was left out as bad; missing
    // observations count as present here.
    if (record.observations.empty()) throw formats_error(path + ": no times, so no wind");
    return tools::merge_records({record});
}

tools::wind_record read_wind_file(const std::string& path, const tools::csv_columns& columns,
                                  std::optional<std::pair<double, double>> at) {
    // The content decides, not the file name. The column choice applies to CSV alone, and at to
    // netCDF alone.
    if (looks_like_netcdf(path)) return read_wind_netcdf(path, at);
    return tools::read_wind_csv_file(path, columns);
}

} // namespace formats
