// A site's wind record: observations of speed and the direction the wind comes
// from, read from a station's CSV export (or, in formats/wind_netcdf.h, from
// 10 m components), and the share of the record's time each one stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// A record that cannot be read at all: one line of plain text naming the file.
struct wind_record_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The fastest surface winds measured are some 220 knots: a speed beyond is in another unit or garbled.
constexpr double MAX_SURFACE_KNOTS = 250;

enum class speed_unit { metres_per_second, knots, km_per_hour, miles_per_hour };
// "m/s", "knots", "km/h", "mph".
const char* unit_name(speed_unit unit);
// The speed in knots.
double to_knots(double speed, speed_unit unit);

struct wind_observation {
    enum kind_t { wind, calm, variable, missing };
    std::int64_t time = 0;    // seconds since 1970-01-01 00:00 UTC
    kind_t kind = missing;
    double knots = 0;         // wind and variable
    double from_degrees = 0;  // wind: the bearing the wind comes from, 0 to < 360
    int line = 0;             // where it stood in its file (0: not a text file)
};

struct wind_record {
    std::string source;                        // the file(s), for messages
    std::vector<wind_observation> observations; // in time order, one per time
    std::vector<std::string> problems;         // one line for each bad row or value, "FILE line N: ..."
    long long bad_rows = 0;                     // rows left out for those problems
};

// Which columns hold what, when the header's names do not say plainly; empty: found by name.
struct csv_columns {
    std::string time;
    std::string speed;
    std::string direction;
    std::optional<speed_unit> unit; // else from the speed column's name ("sknt", "speed (km/h)")
};

// Reads a CSV export: comment lines (#) and blank lines skipped, the first line
// left is the header; fields separated by commas, semicolons or tabs (whichever
// the header holds most). Columns are found by the common station-export names
// (time/date/valid..., speed/wspd/sknt/ff..., direction/wdir/drct/dd...) or by
// `columns`; instead of speed and direction, columns u10 and v10 (m/s, the
// direction the wind blows toward) may be given. Times are ISO dates with an
// optional time and zone ("2021-03-04 15:00", "2021-03-04T15:00:00Z",
// "2021/03/04 15:00+02:00", "2021-03-04"). Empty, NA, NaN, null, M and - are
// missing values (a gap, not an error); VRB is a variable direction; speed 0 is
// a calm. A row with an unreadable time, speed or direction, a negative speed,
// a speed past 250 knots (beyond any surface wind: another unit, or garbled),
// a direction outside 0 to 360 or a time that repeats another is left out with
// one line in `problems`. Refuses (wind_record_error) a file without a header,
// without the columns it needs (naming those it has), a speed column of no
// known unit without `columns.unit`, and one without a single observation.
wind_record read_wind_csv(const std::string& text, const std::string& source, const csv_columns& columns);
// The same of a file; also refuses (wind_record_error, "PATH: cannot be read")
// one that cannot be read.
wind_record read_wind_csv_file(const std::string& path, const csv_columns& columns);

// "2021-03-04 15:00" (UTC), and back: seconds since 1970 of a date and time; false when it is none.
std::string time_text(std::int64_t time);
bool parse_time(const std::string& text, std::int64_t& time);
// The calendar month of a time, 0 (January) to 11.
int month_of(std::int64_t time);

// An observation of the wind's components toward the east and the north, in m/s:
// its kind (wind or calm), speed in knots and the bearing it comes from.
void set_from_components(wind_observation& obs, double east, double north);

// Puts the observations of one or several records together in time order; a
// time that two hold is kept once, the first's, and named in `problems`.
wind_record merge_records(std::vector<wind_record> records);

// The time each observation stands for: the interval to the next one, but an
// interval longer than the gap limit is a gap, of which the observation stands
// only for the usual step (the median interval), as does the last one. So a
// regular record gives every observation an equal share. Missing values stand
// for their time as gaps.
struct record_time {
    std::vector<double> seconds;  // for each observation
    double step = 0;              // the usual step, seconds (the median interval; 3600 for a single observation)
    double gap_limit = 0;         // seconds
    double observed = 0;          // seconds of wind, calm and variable observations: the record's time
    long long missing = 0;        // observations without a value
    double missing_seconds = 0;
    long long long_intervals = 0; // intervals past the gap limit
    double interval_gap_seconds = 0;
    long long calms = 0, variables = 0, winds = 0;
    double calm_seconds = 0, variable_seconds = 0;
};
// `gap_after`: the gap limit in seconds; 0 takes three usual steps.
// Refuses (wind_record_error, "SOURCE: not a single observed wind or calm:
// every value is missing") a record without a single observed wind, calm or
// variable.
record_time time_shares(const wind_record& record, double gap_after);

} // namespace tools
