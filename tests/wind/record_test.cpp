// Reading station exports: column names and units, times and zones, calms,
// gaps and the time each observation stands for, bad rows and refusals.
#include <gtest/gtest.h>

#include <string>

#include "analysis/wind_record.h"

namespace {

using namespace tools;

// With the default columns the reader has to find the columns and the unit from the header alone.
wind_record read(const std::string& text, csv_columns columns = {}) { return read_wind_csv(text, "s.csv", columns); }

// Only wind_record_error is turned into text; another exception passes through and fails the test.
// A text that is accepted gives "(read)", which no expected message equals.
std::string refusal(const std::string& text, csv_columns columns = {}) {
    try {
        read(text, columns);
    } catch (const wind_record_error& e) {
        return e.what();
    }
    return "(read)";
}

TEST(wind_record, finds_common_export_columns_and_their_units) {
    struct layout_case {
        const char* text;
        double knots; // of the first observation
        double from;
    };
    // Together the cases cover comma, semicolon and tab separators, leading comment and blank
    // lines, and units taken from a column name or from brackets after it. 18.52 km/h is 10 knots,
    // and a direction of 360 is stored as 0. The u10 and v10 components are read as metres per
    // second toward east and north.
    for (const layout_case& c : {
             layout_case{"station,valid,sknt,drct\nX,2023-05-01 12:00,20,90\n", 20, 90},
             layout_case{"time,wind_speed_10m (km/h),wind_direction_10m (\u00b0)\n2023-05-01T12:00,18.52,270\n", 10, 270},
             layout_case{"Date;Wind Speed [m/s];Wind Direction\n2023/05/01 12:00;1;45\n", 3600 / 1852.0, 45},
             layout_case{"# comment\n\ntimestamp\twspd (kn)\twdir\n2023-05-01 12:00\t7\t360\n", 7, 0},
             layout_case{"time,u10,v10\n2023-05-01 12:00:00,-1.0,0\n", 3600 / 1852.0, 90}, // blows toward the west
             layout_case{"time,u10,v10\n2023-05-01 12:00:00,0,-2\n", 7200 / 1852.0, 0},   // toward the south
         }) {
        const wind_record r = read(c.text);
        ASSERT_EQ(r.observations.size(), 1u) << c.text;
        EXPECT_EQ(r.observations[0].kind, wind_observation::wind) << c.text;
        EXPECT_NEAR(r.observations[0].knots, c.knots, 1e-9) << c.text;
        EXPECT_NEAR(r.observations[0].from_degrees, c.from, 1e-9) << c.text;
        EXPECT_TRUE(r.problems.empty()) << c.text;
    }
}

// Times are kept in seconds from 1970 in UTC. Half past midnight at +01:00 is therefore 23:30 on
// the day before, here in February, which month_of numbers 1 because January is 0. A bare date
// means midnight, and times before 1970 must print correctly too.
TEST(wind_record, reads_times_with_zones_and_refuses_what_is_no_time) {
    std::int64_t t = 0;
    ASSERT_TRUE(parse_time("2023-03-01 00:30+01:00", t));
    EXPECT_EQ(time_text(t), "2023-02-28 23:30");
    EXPECT_EQ(month_of(t), 1);
    ASSERT_TRUE(parse_time("2024-02-29T23:59:59Z", t));
    EXPECT_EQ(time_text(t), "2024-02-29 23:59");
    ASSERT_TRUE(parse_time("1970-01-01", t));
    EXPECT_EQ(t, 0);
    ASSERT_TRUE(parse_time("1899-12-31 00:00", t));
    EXPECT_EQ(time_text(t), "1899-12-31 00:00");
    // 2023 is not a leap year, so its 29 February is refused although the same day of 2024 is read
    // above.
    for (const char* bad : {"2023-02-29 00:00", "2023-13-01", "2023-01-01 25:00", "yesterday", "2023-01-01 12:00 junk", ""}) {
        EXPECT_FALSE(parse_time(bad, t)) << bad;
    }
}

TEST(wind_record, names_each_bad_row_and_counts_calms_and_gaps) {
    const wind_record r = read("time,speed,dir\n"
                               "2023-01-01 00:00,10,90\n"
                               "2023-01-01 01:00,0,\n"      // calm, no direction
                               "2023-01-01 02:00,M,M\n"     // missing
                               "2023-01-01 03:00,abc,90\n"  // bad
                               "2023-01-01 04:00,5,400\n"   // bad
                               "2023-01-01 05:00,-2,90\n"   // bad
                               "2023-01-01 06:00,5,VRB\n"   // variable
                               "2023-01-01 07:00,5\n"       // short
                               "2023-01-01 0800,5,10\n"     // a time without its colon is read
                               "2023-01-01 08:00,6,20\n"    // repeats
                               "2023-01-01 20:00,7,30\n"    // after a gap of 12 hours
                               "2023-01-01 21:00,7,30\n2023-01-01 22:00,7,30\n2023-01-01 23:00,7,30\n",
                               csv_columns{"", "", "", speed_unit::knots});
    // The size is asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(r.problems.size(), 5u);
    EXPECT_EQ(r.problems[0], "s.csv line 5: the speed \"abc\" is not a number of knots from 0");
    EXPECT_EQ(r.problems[1], "s.csv line 6: the direction \"400\" is not a bearing from 0 to 360 degrees (where the wind comes from)");
    EXPECT_EQ(r.problems[2], "s.csv line 7: the speed \"-2\" is not a number of knots from 0");
    EXPECT_EQ(r.problems[3], "s.csv line 9: 2 fields, but the header has 3");
    EXPECT_EQ(r.problems[4], "s.csv line 11: the time 2023-01-01 08:00 repeats line 10's; left out");
    // The repeated time counts as a bad row as well, beside the three bad values and the short
    // row.
    EXPECT_EQ(r.bad_rows, 5);
    const record_time t = time_shares(r, 0);
    EXPECT_EQ(t.step, 3600);
    EXPECT_EQ(t.calms, 1);
    EXPECT_EQ(t.variables, 1);
    EXPECT_EQ(t.missing, 1);
    // Left: 00, 01, 02 (missing), 06 (variable), 08, 20, 21, 22, 23; the step is the
    // median interval, 1 h, the gap limit 3 h. 02 and 08 are followed by intervals
    // past it and stand for one step; 06 stands for its 2 h, the last for one step.
    EXPECT_EQ(t.long_intervals, 2);
    // The interval from 02 to 06 lasts 4 h, of which one step is kept and 3 h are gap; from 08 to
    // 20 it is 12 h, leaving 11.
    EXPECT_EQ(t.interval_gap_seconds, (3 + 11) * 3600);
    EXPECT_EQ(t.missing_seconds, 3600);
    // The variable wind's 2 h count as observed, the missing hour does not. As a check, 9 h
    // observed, 1 h missing and 14 h of gap make 24 h: the 23 h from first to last row plus one
    // step for the last.
    EXPECT_EQ(t.observed, (1 + 1 + 2 + 1 + 1 + 1 + 1 + 1) * 3600);
}

TEST(wind_record, a_regular_record_gives_equal_shares) {
    const wind_record r = read("time,sknt,drct\n2023-01-01 00:00,10,0\n2023-01-01 06:00,11,0\n2023-01-01 12:00,12,0\n");
    const record_time t = time_shares(r, 0);
    // The last observation has no interval after it and gets the usual step of 6 h, so the three
    // shares are equal.
    for (double s : t.seconds) EXPECT_EQ(s, 6 * 3600);
    EXPECT_EQ(time_shares(r, 3 * 3600).long_intervals, 2); // a gap limit below the step
}

// The order of the checks shows in the messages: a header without rows is first refused for a
// column it lacks, and only a header with usable columns is refused for having no observations. A
// gust column is not taken for the wind speed.
TEST(wind_record, refuses_records_it_cannot_read) {
    EXPECT_EQ(refusal(""), "s.csv: no header line (the names of the columns) and no rows");
    EXPECT_EQ(refusal("when,speed,dir\n"),
              "s.csv: no time column (the header names when, speed, dir); name it with --time-column");
    EXPECT_EQ(refusal("time,gust,dir\n"),
              "s.csv: no wind speed column (the header names time, gust, dir); name it with --speed-column");
    EXPECT_EQ(refusal("time,speed,dir\n2023-01-01 00:00,1,1\n"),
              "s.csv: the speed column \"speed\" does not say its unit; give --units m/s, knots, km/h or mph");
    EXPECT_EQ(refusal("time,sknt,drct\n"), "s.csv: not a single observation under its header");
    EXPECT_EQ(refusal("time,sknt,drct\nsoon,1,1\n"),
              "s.csv: not a single observation (every one of its 1 rows is bad; the first: s.csv line 2: the time "
              "\"soon\" is not a date and time (YYYY-MM-DD HH:MM[:SS], with an optional zone))");
    EXPECT_EQ(refusal("a,b,c\n", csv_columns{"when", "", "", std::nullopt}), "s.csv: no column \"when\" (the header names a, b, c)");
    // A row of missing values is still a valid observation, so reading succeeds; the refusal comes
    // only when time_shares finds nothing observed to share time among.
    const wind_record only_missing = read("time,sknt,drct\n2023-01-01 00:00,M,M\n");
    try {
        time_shares(only_missing, 0);
        FAIL();
    } catch (const wind_record_error& e) {
        EXPECT_STREQ(e.what(), "s.csv: not a single observed wind or calm: every value is missing");
    }
}

// The header also holds sknt and drct, which would be found without options. Their values of 9
// must not appear in the result.
TEST(wind_record, columns_named_by_options_win) {
    const wind_record r = read("t,a,b,sknt,drct\n2023-01-01 00:00,4,180,9,9\n", csv_columns{"t", "a", "b", speed_unit::knots});
    ASSERT_EQ(r.observations.size(), 1u);
    EXPECT_EQ(r.observations[0].knots, 4);
    EXPECT_EQ(r.observations[0].from_degrees, 180);
}

// The first record is out of order in itself, and both hold 02:00. The merge sorts by time and
// keeps one observation for each time.
TEST(wind_record, several_files_join_in_time_order) {
    wind_record a = read("time,sknt,drct\n2023-01-01 02:00,10,0\n2023-01-01 00:00,10,0\n");
    wind_record b = read("time,sknt,drct\n2023-01-01 01:00,10,0\n2023-01-01 02:00,11,0\n");
    const wind_record all = merge_records({a, b});
    ASSERT_EQ(all.observations.size(), 3u);
    EXPECT_EQ(time_text(all.observations[1].time), "2023-01-01 01:00");
    // For the shared time the earlier record in the list wins, 10 knots over 11, and the one left
    // out is noted as a problem.
    EXPECT_EQ(all.observations[2].knots, 10);
    EXPECT_EQ(all.problems.size(), 1u);
}

} // namespace
