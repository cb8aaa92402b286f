// vegdune-wind as a user meets it: the figures as text and JSON, the rose,
// the scenario file and a run directory, netCDF records, and refusals.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <nlohmann/json.hpp>

#include "app/tools/cli.h"
#include "formats/common.h"
#include "formats/wind_netcdf.h"
#include "io/run_files.h"
#include "tests/app/tool_test_support.h"

namespace {

using tool_test::outcome;
using tool_test::scratch;

// Passing the name "vegdune-wind" matters because every expected stderr text below starts with
// that prefix. The tests read status, out and err from the outcome, so a refusal shows as status 1
// plus its exact text.
outcome wind(const std::vector<std::string>& args) { return tool_test::call(tools::wind_main, "vegdune-wind", args); }

// Winds from the east, 20 knots, but for a calm, a missing value and a bad row.
const char* EASTERLY = "station,valid,sknt,drct\n"
                       "A,2023-01-01 00:00,20,90\n"
                       "A,2023-01-01 01:00,20,90\n"
                       "A,2023-01-01 02:00,0,0\n"
                       "A,2023-01-01 03:00,M,M\n"
                       "A,2023-01-01 04:00,x,90\n"
                       "A,2023-01-01 05:00,20,90\n";
// One wind and one calm, with no missing or unreadable row, so tests that compare stderr exactly
// get no extra line about a bad row. The time column is "time" here and "valid" in EASTERLY; both
// must be accepted.
const char* CLEAN = "time,sknt,drct\n2023-01-01 00:00,20,90\n2023-01-01 01:00,0,0\n";

TEST(wind_cli, prints_the_figures_as_one_json_object) {
    scratch s;
    tool_test::write_file(s / "e.csv", EASTERLY);
    // The scenario is asked for together with the JSON because the "scenario" object and the
    // shadow note are checked below. A bad row must not make the run fail, so status 0 is still
    // expected.
    const outcome o = wind({s / "e.csv", "--json", "--scenario", s / "scenario.txt"});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json j = nlohmann::json::parse(o.out);
    // Of six rows, the M row and the x row drop out, leaving four observed. The calm stays in the
    // divisor, so 3200 * 3 / 4 = 2400; dividing by the three windy hours would give 3200.
    EXPECT_NEAR(j["dp"].get<double>(), 3200 * 3 / 4.0, 1e-9); // three of the four observed hours
    EXPECT_NEAR(j["rdp_dp"].get<double>(), 1, 1e-12);
    // The input gives where the wind comes from, 90, while this is where the sand drifts to, 90 +
    // 180 = 270. With one direction only, nothing cancels, hence the ratio of 1 above.
    EXPECT_NEAR(j["rdd"].get<double>(), 270, 1e-9);
    EXPECT_EQ(j["energy_class"], "high");
    EXPECT_EQ(j["calms"]["count"], 1);
    EXPECT_EQ(j["gaps"]["missing_values"], 1);
    EXPECT_EQ(j["bad_rows"], 1);
    ASSERT_EQ(j["by_direction"].size(), 16u);
    // Sixteen sectors are 22.5 degrees each, so a wind from 90 falls in sector 90 / 22.5 = 4. The
    // sectors go by where the wind comes from; by drift direction it would be sector 12.
    EXPECT_NEAR(j["by_direction"][4]["dp"].get<double>(), 2400, 1e-9);
    ASSERT_EQ(j["by_month"].size(), 12u);
    EXPECT_NEAR(j["by_month"][0]["dp"].get<double>(), 2400, 1e-9);
    // February has no rows, so its direction must be null rather than a number such as 0, which
    // would read as north.
    EXPECT_TRUE(j["by_month"][1]["rdd"].is_null());
    EXPECT_EQ(j["scenario"]["periods"][3]["dx"], -3); // from the east: toward -x
    EXPECT_EQ(j["scenario"]["periods"][3]["dy"], 0);
    EXPECT_EQ(o.err, "vegdune-wind: " + s / "e.csv" + " line 6: the speed \"x\" is not a number of knots from 0\n"
                     "vegdune-wind: note: the hops of period 4 (-3,0) have no component toward +x (east) or +y "
                     "(south); the model's shadow test scans no cells for such winds, so they shelter no slab and "
                     "build no slip face\n");
}

TEST(wind_cli, writes_a_scenario_that_loads_and_says_how_near_it_is) {
    scratch s;
    tool_test::write_file(s / "e.csv", EASTERLY);
    // With months as periods, the January rows all land in periods[0], which takes the full 300
    // iterations; the other periods must come out as 0.
    const outcome o = wind({s / "e.csv", "--scenario", s / "scenario.txt", "--periods", "months", "--hop", "2",
                            "--iterations", "300", "--total", "600", "--season", "50"});
    ASSERT_EQ(o.status, 0) << o.err;
    auto record = std::make_unique<model_record>();
    load_scenario(*record, s / "scenario.txt");
    EXPECT_EQ(record->periods[0].dx, -2);
    EXPECT_EQ(record->periods[0].dy, 0);
    EXPECT_EQ(record->periods[0].iterations, 300);
    for (int k = 1; k < PERIOD_COUNT; ++k) EXPECT_EQ(record->periods[k].iterations, 0);
    EXPECT_EQ(record->total_iterations, 600);
    EXPECT_EQ(record->season_iterations, 50);
    // The hop (-2,0) points due west, the same as the recorded drift, so the scenario's figures
    // and the record's agree.
    EXPECT_NE(o.out.find("as the run plays it: RDP/DP 1.00 (record 1.00), RDD 270\u00b0 (W) (record 270\u00b0 (W))"),
              std::string::npos)
        << o.out;
}

TEST(wind_cli, writes_into_a_fresh_run_directory_only) {
    scratch s;
    tool_test::write_file(s / "e.csv", CLEAN);
    // The run directory has to be made by init before the wind tool can write a scenario into it.
    ASSERT_EQ(tool_test::init({s / "run", "--size", "20"}).status, 0);
    const outcome o = wind({s / "e.csv", "--run", s / "run"});
    ASSERT_EQ(o.status, 0) << o.err;
    auto record = std::make_unique<model_record>();
    load_scenario(*record, s / "run/scenario.txt");
    EXPECT_EQ(record->periods[3].dx, -3);
    EXPECT_EQ(record->periods[3].iterations, 1200);
    // This result file alone makes the directory count as already run. It is written only after
    // the first call has succeeded, so the same command is seen to pass and then to be refused.
    tool_test::write_file(s / "run/outputheights.txt", "0\n");
    const outcome again = wind({s / "e.csv", "--run", s / "run"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "vegdune-wind: " + s / "run" +
                             " has run already (results, snapshots or checkpoints): its results would not be of this "
                             "scenario; give a fresh run directory (vegdune-init) or --scenario FILE\n");
}

TEST(wind_cli, draws_the_rose) {
    scratch s;
    tool_test::write_file(s / "e.csv", EASTERLY);
    const outcome o = wind({s / "e.csv", "--rose", s / "rose.png", "--title", "Station A"});
    ASSERT_EQ(o.status, 0) << o.err;
    // A PNG file begins with one non-text byte followed by the letters PNG, so the check skips
    // byte 0.
    EXPECT_EQ(tool_test::read_file(s / "rose.png").substr(1, 3), "PNG");
    EXPECT_NE(o.out.find("wrote " + s / "rose.png"), std::string::npos);
}

TEST(wind_cli, refuses_in_one_line) {
    scratch s;
    tool_test::write_file(s / "e.csv", CLEAN);
    tool_test::write_file(s / "plain.csv", "time,speed,dir\n2023-01-01 00:00,3,4\n");
    struct refusal_case {
        std::vector<std::string> args;
        std::string message;
    };
    // The / that joins a path to the scratch directory binds tighter than +, so each message is
    // built from the full path. In the last case the wind of 20 knots lies under the threshold of
    // 30, leaving no drift for the scenario.
    for (const refusal_case& c : std::vector<refusal_case>{
             {{s / "plain.csv"}, s / "plain.csv" + ": the speed column \"speed\" does not say its unit; give --units "
                                                   "m/s, knots, km/h or mph"},
             {{s / "plain.csv", "--units", "furlongs"}, "--units must be m/s, knots, km/h or mph, not \"furlongs\""},
             {{s / "e.csv", "--threshold", "0"}, "--threshold must be a number of knots above 0, not \"0\""},
             {{s / "e.csv", "--scenario", s / "a", "--run", s / "b"}, "give either --scenario or --run, not both"},
             {{s / "e.csv", "--rose", s / "r.jpg"},
              "cannot write " + s / "r.jpg" + ": .jpg files are not written here; give a name ending in .png, .svg or .pdf"},
             {{s / "none.csv"}, s / "none.csv" + ": cannot be read"},
             {{s / "e.csv", "--threshold", "30", "--scenario", s / "x"},
              s / "e.csv" + ": no wind above the threshold of 30 knots, so no drift to make a scenario of"},
         }) {
        const outcome o = wind(c.args);
        // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the message
        // tells which case failed.
        EXPECT_EQ(o.status, 1) << c.message;
        EXPECT_EQ(o.err, "vegdune-wind: " + c.message + "\n");
    }
}

// A reanalysis-style file: u10, v10 packed as shorts on a 2 x 2 grid, hours since 1900.
void write_reanalysis(const std::string& path) {
    int nc = 0, time_dim = 0, lat_dim = 0, lon_dim = 0, time_var = 0, lat_var = 0, lon_var = 0, u_var = 0, v_var = 0;
    // ASSERT needs a void function and leaves only this one: the calling test goes on after a
    // failure here.
    ASSERT_EQ(nc_create(path.c_str(), NC_NETCDF4, &nc), NC_NOERR);
    nc_def_dim(nc, "valid_time", 3, &time_dim);
    nc_def_dim(nc, "latitude", 2, &lat_dim);
    nc_def_dim(nc, "longitude", 2, &lon_dim);
    nc_def_var(nc, "valid_time", NC_INT, 1, &time_dim, &time_var);
    // The length is passed by hand and leaves out the terminating zero: 5 + 1 + 5 + 1 + 10 + 1 + 7
    // = 30. Change it together with the text.
    nc_put_att_text(nc, time_var, "units", 30, "hours since 1900-01-01 00:00:0");
    nc_def_var(nc, "latitude", NC_DOUBLE, 1, &lat_dim, &lat_var);
    nc_def_var(nc, "longitude", NC_DOUBLE, 1, &lon_dim, &lon_var);
    const int dims[] = {time_dim, lat_dim, lon_dim};
    nc_def_var(nc, "u10", NC_SHORT, 3, dims, &u_var);
    nc_def_var(nc, "v10", NC_SHORT, 3, dims, &v_var);
    const short fill = -32767;
    const double scale = 0.01;
    for (int var : {u_var, v_var}) {
        // The fill value must have the variable's own type, short, and is compared with the packed
        // number, before scaling.
        nc_put_att_short(nc, var, "_FillValue", NC_SHORT, 1, &fill);
        nc_put_att_double(nc, var, "scale_factor", NC_DOUBLE, 1, &scale);
    }
    nc_enddef(nc);
    const int hours[] = {1078752, 1078758, 1078764}; // 2023-01-24 00:00, 06:00, 12:00
    // Latitude runs downward, so index 1 is the southern row.
    const double lats[] = {25.0, 24.75}, lons[] = {10.0, 10.25};
    nc_put_var_int(nc, time_var, hours);
    nc_put_var_double(nc, lat_var, lats);
    nc_put_var_double(nc, lon_var, lons);
    // At (24.75, 10.25): blowing toward the west at 10 m/s, then calm, then missing.
    short u[12] = {}, v[12] = {};
    // The last dimension varies fastest, so the index is time * 4 + lat * 2 + lon: u[3] is time 0
    // at (1,1), u[7] time 1 and u[11] time 2. Packed -1000 times 0.01 gives -10 m/s. The other
    // points stay 0, so reading the wrong one would show a calm.
    u[3] = -1000;
    // Only u is missing here while v is 0; one missing component must make the whole observation
    // missing.
    u[11] = fill;
    nc_put_var_short(nc, u_var, u);
    nc_put_var_short(nc, v_var, v);
    nc_close(nc);
}

TEST(wind_netcdf, reads_u10_v10_at_the_nearest_point) {
    scratch s;
    write_reanalysis(s / "era.nc");
    // The pair is latitude, then longitude. The nearest grid values are 24.75 and 10.25, each 0.05
    // away against 0.2 for the others, which selects point (1,1).
    const tools::wind_record r = formats::read_wind_netcdf(s / "era.nc", std::make_pair(24.8, 10.2));
    ASSERT_EQ(r.observations.size(), 3u);
    EXPECT_EQ(tools::time_text(r.observations[0].time), "2023-01-24 00:00");
    EXPECT_EQ(r.observations[0].kind, tools::wind_observation::wind);
    // A knot is 1852 m per hour, so 10 m/s is about 19.44 knots.
    EXPECT_NEAR(r.observations[0].knots, 10 * 3600 / 1852.0, 1e-9);
    EXPECT_NEAR(r.observations[0].from_degrees, 90, 1e-9); // from the east
    EXPECT_EQ(r.observations[1].kind, tools::wind_observation::calm);
    EXPECT_EQ(r.observations[2].kind, tools::wind_observation::missing);
    // Without --at the tool must refuse rather than pick one of the four points itself.
    const outcome o = wind({s / "era.nc"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-wind: " + s / "era.nc" +
                         ":u10: the wind is given at several points (valid_time = 3, latitude = 2, longitude = 2); "
                         "choose one with --at LATITUDE,LONGITUDE\n");
    const outcome json = wind({s / "era.nc", "--at", "24.8,10.2", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NEAR(nlohmann::json::parse(json.out)["rdd"].get<double>(), 270, 1e-9);
}

TEST(wind_netcdf, refuses_a_file_without_the_components_or_a_time) {
    scratch s;
    int nc = 0, dim = 0, var = 0;
    ASSERT_EQ(nc_create((s / "t2m.nc").c_str(), NC_NETCDF4, &nc), NC_NOERR);
    nc_def_dim(nc, "time", 1, &dim);
    nc_def_var(nc, "t2m", NC_FLOAT, 1, &dim, &var);
    // Closing also ends define mode, so no nc_enddef is needed. No values are written: both
    // refusals must come from the names and dimensions alone.
    nc_close(nc);
    ASSERT_EQ(nc_create((s / "timeless.nc").c_str(), NC_NETCDF4, &nc), NC_NOERR);
    // Both components exist here, but their only dimension, "step", has no coordinate variable, so
    // the missing time is what must be reported.
    nc_def_dim(nc, "step", 2, &dim);
    nc_def_var(nc, "u10", NC_FLOAT, 1, &dim, &var);
    nc_def_var(nc, "v10", NC_FLOAT, 1, &dim, &var);
    nc_close(nc);
    for (const auto& [file, message] : std::vector<std::pair<std::string, std::string>>{
             {s / "t2m.nc", s / "t2m.nc" + ": no variable u10 (the 10 m wind toward the east, m/s)"},
             {s / "timeless.nc", s / "timeless.nc" + ":u10: no time coordinate among the dimensions (step = 2)"}}) {
        const outcome o = wind({file});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "vegdune-wind: " + message + "\n");
    }
}

} // namespace
