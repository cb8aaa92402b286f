/*
 * Turns station CSV text, or wind components, into a time-ordered list of observations in knots
 * and UTC seconds, then works out how much time each one stands for. read_wind_csv takes a column
 * layout from the header line, passes the later rows through read_row, and lets order_and_unite
 * sort them and drop repeats. A faulty row becomes a line in problems and a count in bad_rows,
 * while a fault that spoils the whole record throws wind_record_error. merge_records uses the same
 * ordering step, and time_shares relies on that order because it subtracts neighbouring times.
 */
#include "analysis/wind_record.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

namespace tools {

const char* unit_name(speed_unit unit) {
    switch (unit) {
    case speed_unit::metres_per_second: return "m/s";
    case speed_unit::knots: return "knots";
    case speed_unit::km_per_hour: return "km/h";
    case speed_unit::miles_per_hour: return "mph";
    }
    return "?";
}

// A knot is 1852 metres per hour, so each unit is first brought to metres per hour: 10 m/s is
// 36000 / 1852, about 19.44 knots.
double to_knots(double speed, speed_unit unit) {
    switch (unit) {
    case speed_unit::metres_per_second: return speed * 3600.0 / 1852.0;
    case speed_unit::knots: return speed;
    case speed_unit::km_per_hour: return speed * 1000.0 / 1852.0;
    case speed_unit::miles_per_hour: return speed * 1609.344 / 1852.0;
    }
    return speed;
}

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day falls at the year's end, where it shifts no later month.
    y -= m <= 2;
    // An era is a cycle of 400 years, or 146097 days. Subtracting 399 first makes the division
    // round down for negative years too.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // March is month 0, and (153 * month + 2) / 5 gives the days before a month: 0 for March, 31
    // for April, 61 for May.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2021-03-04 the era is 5 and the day within it 7673, so 730485 + 7673 - 719468 gives day
    // 18690.
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, with the same eras and years from March. Day 0 falls in era 4,
// year 369, day 306, which comes out as 1970-01-01.
void civil_from_days(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The leap days are taken out before the division by 365, or the last days of a long cycle
    // would spill into the next year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Counts months from March, so 10 and 11 are January and February, for which the year goes up
    // by one again below.
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

// The month must be 1 to 12, since it indexes the table; parse_time tests it before calling. A
// century year is leap when 400 divides it: 1900 has 28 days in February, 2000 has 29.
int days_in_month(std::int64_t y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// Reads `count` digits at text[at]; false when they are not there.
bool digits(const std::string& text, std::size_t& at, int count, int& value) {
    value = 0;
    for (int k = 0; k < count; ++k, ++at) {
        // The cast matters because std::isdigit is undefined for a negative char, which a byte
        // beyond ASCII can be.
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips quotes as well as white space from both ends; a text of nothing else becomes empty.
std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r\n\"'");
    if (a == std::string::npos) return {};
    const std::size_t b = s.find_last_not_of(" \t\r\n\"'");
    return s.substr(a, b - a + 1);
}

// Starts with one field, so n separators outside quotes make n + 1 fields, empty ones included. A
// quote switches quoting and is not copied: a,"b,c", gives a, then b,c, then an empty field.
std::vector<std::string> split_fields(const std::string& line, char sep) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == sep && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    for (std::string& f : fields) f = trim(f);
    return fields;
}

// The name of a header field without its unit: "wind_speed_10m (km/h)" is "wind_speed_10m".
std::string base_name(const std::string& field) {
    std::string s = lower(field);
    const std::size_t cut = s.find_first_of("([");
    if (cut != std::string::npos) s = s.substr(0, cut);
    // Cutting at the bracket can leave a blank at the end, which must go before blanks become
    // underscores, or "speed (kn)" would end up as "speed_" and match nothing.
    s = trim(s);
    std::replace(s.begin(), s.end(), ' ', '_');
    return s;
}

// Entries in these lists must be lower case with underscores for blanks, because find_column
// compares them with what base_name returns.
const std::vector<std::string> TIME_NAMES = {"time", "date", "datetime", "date_time", "timestamp", "valid",
                                             "valid_time", "time_utc", "utc", "obs_time", "observation_time",
                                             "date_utc", "datetime_utc"};
const std::vector<std::string> SPEED_NAMES = {"speed", "wind_speed", "windspeed", "wind_speed_10m", "windspeed_10m",
                                              "ws", "ws10", "wspd", "sknt", "ff", "spd", "wind_spd", "si10", "fg"};
const std::vector<std::string> DIRECTION_NAMES = {"direction", "wind_direction", "winddirection", "wind_direction_10m",
                                                  "winddirection_10m", "wd", "wd10", "wdir", "drct", "dd", "dir",
                                                  "wind_dir"};

// Gives the leftmost match, or -1. A name from the caller is compared with the whole header field,
// unit included and case ignored, and the list is then not consulted.
int find_column(const std::vector<std::string>& header, const std::string& named,
                const std::vector<std::string>& names) {
    for (std::size_t k = 0; k < header.size(); ++k) {
        if (!named.empty() ? (header[k] == named || lower(header[k]) == lower(named))
                           : std::find(names.begin(), names.end(), base_name(header[k])) != names.end()) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

std::optional<speed_unit> unit_in_name(const std::string& field) {
    const std::string s = lower(field);
    // This name carries its unit without any of the spellings searched for below.
    if (base_name(field) == "sknt") return speed_unit::knots;
    if (s.find("km/h") != std::string::npos || s.find("kmh") != std::string::npos ||
        s.find("kph") != std::string::npos) {
        return speed_unit::km_per_hour;
    }
    if (s.find("m/s") != std::string::npos || s.find("m s-1") != std::string::npos || s.find("ms-1") != std::string::npos) {
        return speed_unit::metres_per_second;
    }
    if (s.find("mph") != std::string::npos) return speed_unit::miles_per_hour;
    // The short forms kn and kt count in brackets alone, as the bare letters could be part of
    // another word.
    if (s.find("knot") != std::string::npos || s.find("(kn)") != std::string::npos || s.find("(kt)") != std::string::npos ||
        s.find("[kn]") != std::string::npos || s.find("[kt]") != std::string::npos || s.find("(kts)") != std::string::npos) {
        return speed_unit::knots;
    }
    return std::nullopt;
}

// The comparison is in lower case, so "NaN" and "NA" match as well; an empty field is missing too.
bool is_missing_token(const std::string& value) {
    static const std::vector<std::string> words = {"", "na", "nan", "n/a", "null", "none", "m", "-", "--", "missing"};
    return std::find(words.begin(), words.end(), lower(value)) != words.end();
}

bool read_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "12kt" fails by not reaching the end.
    // The finite test turns away "inf", "nan" and numbers too large for a double.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// A comma wins any tie it is part of, and a header with no separator at all; a semicolon wins a
// tie with tabs. "time;speed, m/s;direction" has two semicolons to one comma, so it splits at
// semicolons.
char separator_of(const std::string& header) {
    const auto n = [&](char c) { return std::count(header.begin(), header.end(), c); };
    if (n(';') > n(',') && n(';') >= n('\t')) return ';';
    if (n('\t') > n(',')) return '\t';
    return ',';
}

// An index of -1 means no such column. A layout that read_header returns has its time set, and
// either both speed and direction or both u and v.
struct csv_layout {
    char sep = ',';
    int time = -1, speed = -1, direction = -1, u = -1, v = -1;
    speed_unit unit = speed_unit::metres_per_second;
    std::size_t width = 0;
};

csv_layout read_header(const std::string& line, const std::string& source, const csv_columns& columns) {
    csv_layout l;
    l.sep = separator_of(line);
    const std::vector<std::string> header = split_fields(line, l.sep);
    l.width = header.size();
    const std::string have = " (the header names " + join(header) + ")";
    const auto need = [&](int index, const std::string& named, const char* what, const char* option) {
        if (index >= 0) return;
        if (!named.empty()) throw wind_record_error(source + ": no column \"" + named + "\"" + have);
        throw wind_record_error(source + ": no " + what + " column" + have + "; name it with " + option);
    };
    l.time = find_column(header, columns.time, TIME_NAMES);
    need(l.time, columns.time, "time", "--time-column");
    l.speed = find_column(header, columns.speed, SPEED_NAMES);
    l.direction = find_column(header, columns.direction, DIRECTION_NAMES);
    // Components are a fallback, tried when the caller named neither column and the header lacks
    // speed or direction. The unit then keeps its default of m/s.
    if (columns.speed.empty() && columns.direction.empty() && (l.speed < 0 || l.direction < 0)) {
        l.u = find_column(header, "", {"u10", "u"});
        l.v = find_column(header, "", {"v10", "v"});
        if (l.u >= 0 && l.v >= 0) return l; // components, in m/s
    }
    // When just one component was found, speed or direction is absent, so one of these two calls
    // throws.
    need(l.speed, columns.speed, "wind speed", "--speed-column");
    need(l.direction, columns.direction, "wind direction", "--direction-column");
    const std::optional<speed_unit> named = unit_in_name(header[l.speed]);
    // A unit given by the caller wins over the one in the column's name.
    if (columns.unit) {
        l.unit = *columns.unit;
    } else if (named) {
        l.unit = *named;
    } else {
        throw wind_record_error(source + ": the speed column \"" + header[l.speed] +
                                "\" does not say its unit; give --units m/s, knots, km/h or mph");
    }
    return l;
}

// One row as an observation; false (and a line in `problems`) when it is bad.
bool read_row(const std::vector<std::string>& f, const csv_layout& l, const std::string& where,
              wind_observation& obs, std::vector<std::string>& problems) {
    // Absent columns are -1 and do not raise the maximum, and time is set, so the cast never sees
    // a negative number. A row may be shorter than the header if it reaches this column: with time
    // 0, speed 2 and direction 3, four fields are enough.
    const std::size_t last = static_cast<std::size_t>(std::max({l.time, l.speed, l.direction, l.u, l.v}));
    if (f.size() <= last) {
        problems.push_back(where + ": " + std::to_string(f.size()) + " field" + (f.size() == 1 ? "" : "s") +
                           ", but the header has " + std::to_string(l.width));
        return false;
    }
    if (!parse_time(f[l.time], obs.time)) {
        problems.push_back(where + ": the time \"" + f[l.time] +
                           "\" is not a date and time (YYYY-MM-DD HH:MM[:SS], with an optional zone)");
        return false;
    }
    double speed = 0, from = 0;
    if (l.u >= 0) {
        double u = 0, v = 0;
        // The comma expression stores the kind and then returns true, so the row is kept and
        // time_shares can count its time as missing.
        if (is_missing_token(f[l.u]) || is_missing_token(f[l.v])) return obs.kind = wind_observation::missing, true;
        if (!read_number(f[l.u], u) || !read_number(f[l.v], v)) {
            problems.push_back(where + ": the components \"" + f[l.u] + "\", \"" + f[l.v] + "\" are not numbers");
            return false;
        }
        set_from_components(obs, u, v);
        if (obs.knots > MAX_SURFACE_KNOTS) {
            problems.push_back(where + ": the components \"" + f[l.u] + "\", \"" + f[l.v] + "\" make a wind beyond any " +
                               "surface wind (more than 250 knots)");
            return false;
        }
        return true;
    }
    {
        const std::string& s = f[l.speed];
        const std::string& d = f[l.direction];
        if (is_missing_token(s)) return obs.kind = wind_observation::missing, true;
        if (!read_number(s, speed) || speed < 0) {
            problems.push_back(where + ": the speed \"" + s + "\" is not a number of " + unit_name(l.unit) +
                               " from 0");
            return false;
        }
        // The conversion has to come before the test, as the limit is in knots: 500 km/h is about
        // 270 knots and is refused.
        speed = to_knots(speed, l.unit);
        if (speed > MAX_SURFACE_KNOTS) {
            problems.push_back(where + ": the speed " + s + " " + unit_name(l.unit) +
                               " is beyond any surface wind (more than 250 knots); is the unit right?");
            return false;
        }
        const std::string dl = lower(d);
        // A calm is settled before the direction is looked at, so an empty or unreadable direction
        // does not cost the row.
        if (speed == 0) return obs.kind = wind_observation::calm, true;
        // Must come before the number test, which "vrb" would fail, making the row a bad one.
        if (dl == "vrb" || dl == "variable") {
            obs.kind = wind_observation::variable;
            obs.knots = speed;
            return true;
        }
        if (is_missing_token(d)) return obs.kind = wind_observation::missing, true;
        if (!read_number(d, from) || from < 0 || from > 360) {
            problems.push_back(where + ": the direction \"" + d +
                               "\" is not a bearing from 0 to 360 degrees (where the wind comes from)");
            return false;
        }
        // North gets a single value, which keeps from_degrees below 360.
        if (from == 360) from = 0;
    }
    obs.kind = speed == 0 ? wind_observation::calm : wind_observation::wind;
    obs.knots = speed;
    obs.from_degrees = from;
    return true;
}

} // namespace

// Reads from left to right with `at` as the cursor, and writes `time` on success alone. Separators
// may be left out, so "20210304 1500" reads the same as "2021-03-04 15:00".
bool parse_time(const std::string& raw, std::int64_t& time) {
    const std::string text = trim(raw);
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, at, 4, year)) return false;
    const bool dashed = at < text.size() && (text[at] == '-' || text[at] == '/');
    const char date_sep = dashed ? text[at] : 0;
    if (dashed) ++at;
    if (!digits(text, at, 2, month)) return false;
    // The second separator must be the same as the first, so "2021-03/04" is refused; the test
    // itself moves the cursor past it.
    if (dashed && (at >= text.size() || text[at++] != date_sep)) return false;
    if (!digits(text, at, 2, day)) return false;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        ++at;
        while (at < text.size() && text[at] == ' ') ++at;
        if (!digits(text, at, 2, hour)) return false;
        if (at < text.size() && text[at] == ':') ++at;
        if (!digits(text, at, 2, minute)) return false;
        if (at < text.size() && text[at] == ':') {
            ++at;
            if (!digits(text, at, 2, second)) return false;
            // A fraction of a second is read over and dropped.
            if (at < text.size() && text[at] == '.') {
                ++at;
                while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
            }
        }
        // 24:00 passes as the end of a day and second 60 as a leap second. The sum below carries
        // them over: 2021-03-04 24:00 becomes 2021-03-05 00:00.
        if (hour > 24 || minute > 59 || second > 60 || (hour == 24 && (minute || second))) return false;
    }
    int offset = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    if (at < text.size() && (text[at] == 'Z' || lower(text.substr(at)) == "utc")) {
        at = text.size();
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at++] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!digits(text, at, 2, oh)) return false;
        if (at < text.size() && text[at] == ':') ++at;
        // The minutes are optional: +02, +0200 and +02:00 all give 7200 seconds.
        if (at < text.size() && !digits(text, at, 2, om)) return false;
        if (oh > 14 || om > 59) return false;
        offset = sign * (oh * 3600 + om * 60);
    }
    // Text left over after the zone makes the whole time unreadable.
    if (at != text.size()) return false;
    // A zone east of UTC is ahead of it, so the offset is subtracted: 15:00+02:00 is 13:00 UTC. A
    // time without a zone counts as UTC.
    time = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return true;
}

std::string time_text(std::int64_t time) {
    // Rounds down, where plain division would round toward zero before 1970: time -1 gives day -1
    // and a rest of 86399, so 1969-12-31 23:59.
    std::int64_t days = time >= 0 ? time / 86400 : -((-time + 86399) / 86400);
    const std::int64_t rest = time - days * 86400;
    std::int64_t y = 0;
    int m = 0, d = 0;
    civil_from_days(days, y, m, d);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(y), m, d,
                  static_cast<int>(rest / 3600), static_cast<int>(rest % 3600 / 60));
    return buffer;
}

// The month is the one in UTC, with days rounded down as in time_text.
int month_of(std::int64_t time) {
    const std::int64_t days = time >= 0 ? time / 86400 : -((-time + 86399) / 86400);
    std::int64_t y = 0;
    int m = 0, d = 0;
    civil_from_days(days, y, m, d);
    return m - 1;
}

namespace {

// Time order; a repeated time keeps the first and is named.
void order_and_unite(wind_record& record) {
    // Stability matters: equal times stay in the order they were read, and that decides which one
    // is kept.
    std::stable_sort(record.observations.begin(), record.observations.end(),
                     [](const wind_observation& a, const wind_observation& b) { return a.time < b.time; });
    std::vector<wind_observation> kept;
    kept.reserve(record.observations.size());
    for (const wind_observation& obs : record.observations) {
        // Compares with the last one kept, so a third row of the same time also names the first.
        if (!kept.empty() && kept.back().time == obs.time) {
            record.problems.push_back(record.source + (obs.line ? " line " + std::to_string(obs.line) : std::string()) +
                                      ": the time " + time_text(obs.time) + " repeats" +
                                      (kept.back().line ? " line " + std::to_string(kept.back().line) + "'s" : " another") +
                                      "; left out");
            ++record.bad_rows;
            continue;
        }
        kept.push_back(obs);
    }
    record.observations = std::move(kept);
}

} // namespace

wind_record read_wind_csv(const std::string& text, const std::string& source, const csv_columns& columns) {
    wind_record record;
    record.source = source;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    std::optional<csv_layout> layout;
    while (std::getline(in, line)) {
        // Comment and blank lines are counted too, so the number is the line's place in the text.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Used just to recognise blank and comment lines. The line itself goes on untrimmed,
        // because trim would take tabs off its ends, and with them the empty fields of a
        // tab-separated row.
        const std::string bare = trim(line);
        if (bare.empty() || bare[0] == '#') continue;
        if (!layout) {
            layout = read_header(line, source, columns);
            continue;
        }
        wind_observation obs;
        obs.line = number;
        if (read_row(split_fields(line, layout->sep), *layout, source + " line " + std::to_string(number), obs,
                     record.problems)) {
            record.observations.push_back(obs);
        } else {
            ++record.bad_rows;
        }
    }
    if (!layout) throw wind_record_error(source + ": no header line (the names of the columns) and no rows");
    order_and_unite(record);
    // Rows with missing values count as observations here; a record of nothing else is refused
    // later, by time_shares.
    if (record.observations.empty()) {
        throw wind_record_error(source + ": not a single observation" +
                                (record.bad_rows ? " (every one of its " + std::to_string(record.bad_rows) +
                                                       " rows is bad; the first: " + record.problems.front() + ")"
                                                 : std::string(" under its header")));
    }
    return record;
}

// The path becomes the record's source, so messages about its rows name the file.
wind_record read_wind_csv_file(const std::string& path, const csv_columns& columns) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw wind_record_error(path + ": cannot be read");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw wind_record_error(path + ": cannot be read");
    return read_wind_csv(text, path, columns);
}

void set_from_components(wind_observation& obs, double east, double north) {
    obs.knots = to_knots(std::hypot(east, north), speed_unit::metres_per_second);
    // Components point where the wind blows toward, so both are negated to get where it comes
    // from. Putting east first measures the angle clockwise from north: 10 m/s toward the east
    // gives -90, then 270, a west wind.
    double from = std::atan2(-east, -north) * 180.0 / std::numbers::pi;
    if (from < 0) from += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which would break the range.
    obs.from_degrees = from >= 360.0 ? 0.0 : from;
    obs.kind = obs.knots == 0 ? wind_observation::calm : wind_observation::wind;
}

wind_record merge_records(std::vector<wind_record> records) {
    wind_record all;
    for (wind_record& r : records) {
        all.source += (all.source.empty() ? "" : ", ") + r.source;
        all.bad_rows += r.bad_rows;
        all.problems.insert(all.problems.end(), r.problems.begin(), r.problems.end());
        all.observations.insert(all.observations.end(), r.observations.begin(), r.observations.end());
    }
    // The joined list need not be in order even when each record is, and time_shares needs it to
    // be.
    order_and_unite(all);
    return all;
}

// The times add up: observed, missing_seconds and interval_gap_seconds together make the span from
// first to last observation plus one step. Intervals of 3600, 3600 and 18000 s give a step of 3600
// and a default limit of 10800, so four shares of 3600 and a gap of 14400, in all 25200 + 3600.
record_time time_shares(const wind_record& record, double gap_after) {
    record_time t;
    const std::vector<wind_observation>& obs = record.observations;
    std::vector<double> intervals;
    for (std::size_t k = 0; k + 1 < obs.size(); ++k) intervals.push_back(static_cast<double>(obs[k + 1].time - obs[k].time));
    t.step = 3600;
    if (!intervals.empty()) {
        // Works on a copy because nth_element reorders it, while the loop below needs interval k
        // to belong to observation k. With an even count this takes the upper of the two middle
        // values.
        std::vector<double> sorted = intervals;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        t.step = sorted[sorted.size() / 2];
    }
    t.gap_limit = gap_after > 0 ? gap_after : 3 * t.step;
    t.seconds.resize(obs.size());
    for (std::size_t k = 0; k < obs.size(); ++k) {
        double own = t.step;
        if (k < intervals.size()) {
            own = intervals[k];
            if (own > t.gap_limit) {
                ++t.long_intervals;
                t.interval_gap_seconds += own - t.step;
                own = t.step;
            }
        }
        t.seconds[k] = own;
        switch (obs[k].kind) {
        // The continue goes on to the next observation, so missing time never reaches the observed
        // sum.
        case wind_observation::missing: ++t.missing; t.missing_seconds += own; continue;
        case wind_observation::calm: ++t.calms; t.calm_seconds += own; break;
        case wind_observation::variable: ++t.variables; t.variable_seconds += own; break;
        case wind_observation::wind: ++t.winds; break;
        }
        t.observed += own;
    }
    if (!(t.observed > 0)) {
        throw wind_record_error(record.source + ": not a single observed wind or calm: every value is missing");
    }
    return t;
}

} // namespace tools
