// Drift potentials with known answers, and the record turned into hops on the
// grid's compass (x east, dy > 0 toward the south: row 0 is the northern edge).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/drift.h"
#include "analysis/wind_scenario.h"

namespace {

using namespace tools;

// An hourly record from CSV rows "HH:MM,knots,from" on 2023-01-01.
wind_record hourly(const std::vector<std::string>& rows) {
    // The bare "speed" heading names no unit, so knots are set by hand; without that the reader
    // refuses the text. The name test.csv comes back at the head of refusal messages.
    std::string text = "time,speed,direction\n";
    for (const std::string& r : rows) text += "2023-01-01 " + r + "\n";
    csv_columns columns;
    columns.unit = speed_unit::knots;
    return read_wind_csv(text, "test.csv", columns);
}

drift_report drift_of(const wind_record& record, int sectors = 16) {
    drift_options options;
    options.sectors = sectors;
    return compute_drift(record, options, 0);
}

// One wind record and the figures expected from it: drift potential in vector units, the ratio of
// resultant to total drift, and the bearing in degrees that the resultant drift heads toward.
struct regime_case {
    const char* name;
    std::vector<std::string> rows;
    double dp, rdp_dp, rdd; // NaN: none
};

class known_regimes : public testing::TestWithParam<regime_case> {};

TEST_P(known_regimes, give_their_figures) {
    const regime_case& c = GetParam();
    const drift_report d = drift_of(hourly(c.rows));
    // The tolerance grows with the figure, 3.2e-6 for 3200, but stays at 1e-9 when the expected
    // potential is 0.
    EXPECT_NEAR(d.whole.dp, c.dp, 1e-9 * std::max(1.0, c.dp)) << c.name;
    // NaN equals nothing, itself included, so a missing figure needs its own check. The ratio is
    // missing when there is no drift at all; the direction is also missing when opposed winds
    // cancel, where the ratio is 0.
    if (std::isnan(c.rdp_dp)) {
        EXPECT_TRUE(std::isnan(d.whole.ratio())) << c.name;
    } else {
        EXPECT_NEAR(d.whole.ratio(), c.rdp_dp, 1e-9) << c.name;
    }
    if (std::isnan(c.rdd)) {
        EXPECT_TRUE(std::isnan(d.whole.rdd())) << c.name << " " << d.whole.rdd();
    } else {
        // In the case worked by hand, 800 toward the south and 168.75 toward the west give a
        // resultant of 817.604, at 180 + atan(168.75 / 800) = 191.911 degrees.
        EXPECT_NEAR(d.whole.rdd(), c.rdd, 1e-7) << c.name;
    }
}

const double none = NAN;
// 20 knots over a 12-knot threshold: 20^2 x 8 = 3200 VU for the whole time.
INSTANTIATE_TEST_SUITE_P(
    drift, known_regimes,
    testing::Values(
        regime_case{"one direction, from the east: drift toward the west",
                    {"00:00,20,90", "01:00,20,90", "02:00,20,90"}, 3200, 1, 270},
        regime_case{"one direction, from the north-west", {"00:00,20,315", "01:00,20,315"}, 3200, 1, 135},
        regime_case{"from north, drift toward south", {"00:00,20,0", "01:00,20,360"}, 3200, 1, 180},
        regime_case{"two equal opposed winds", {"00:00,20,90", "01:00,20,270"}, 3200, 0, none},
        regime_case{"below the threshold", {"00:00,11,90", "01:00,12,200", "02:00,0,0"}, 0, none, none},
        // By hand: 4 hours, f = 1/4; 20 kn from N: 400 x 8 / 4 = 800 toward S; 15 kn from E:
        // 225 x 3 / 4 = 168.75 toward W; a calm and a wind below the threshold add time only.
        regime_case{"by hand", {"00:00,20,0", "01:00,15,90", "02:00,0,0", "03:00,10,270"}, 968.75,
                    817.6041600310018 / 968.75, 191.91121543197158}));

// Pins which class owns each limit. Potentials of 200 and 400 already belong to the higher class,
// while ratios of 0.3 and 0.8 both count as intermediate.
TEST(drift, classes_are_the_conventional_ones) {
    EXPECT_STREQ(energy_class(199.9), "low");
    EXPECT_STREQ(energy_class(200), "intermediate");
    EXPECT_STREQ(energy_class(399.9), "intermediate");
    EXPECT_STREQ(energy_class(400), "high");
    EXPECT_STREQ(variability_class(0.29), "low");
    EXPECT_STREQ(variability_class(0.3), "intermediate");
    EXPECT_STREQ(variability_class(0.8), "intermediate");
    EXPECT_STREQ(variability_class(0.81), "high");
}

TEST(drift, sectors_are_centred_on_north_and_months_add_up_to_the_whole) {
    EXPECT_EQ(sector_of(354.0, 16), 0);
    EXPECT_EQ(sector_of(11.24, 16), 0);
    EXPECT_EQ(sector_of(11.25, 16), 1);
    EXPECT_EQ(sector_of(359.99, 8), 0);
    EXPECT_EQ(sector_of(180, 8), 4);
    std::string text = "time,speed,direction\n2023-01-31 23:00,20,90\n2023-02-01 00:00,16,180\n2023-02-01 01:00,30,45\n";
    csv_columns columns;
    columns.unit = speed_unit::knots;
    const drift_report d = drift_of(read_wind_csv(text, "t.csv", columns), 8);
    double dp = 0, east = 0;
    for (const drift_sum& m : d.months) dp += m.dp, east += m.east;
    EXPECT_NEAR(dp, d.whole.dp, 1e-9);
    EXPECT_NEAR(east, d.whole.east, 1e-9);
    // Each of the three hours weighs 1/3 of the whole record, not of its own month; that is why
    // the months add up. January holds one hour of 20 knots, 3200 / 3. Sectors go by where the
    // wind comes from.
    EXPECT_NEAR(d.months[0].dp, 3200.0 / 3, 1e-9);
    EXPECT_NEAR(d.by_sector[2], 3200.0 / 3, 1e-9); // from the east
    EXPECT_NEAR(d.by_sector[4], 16 * 16 * 4 / 3.0, 1e-9);
}

TEST(drift, speeds_are_taken_in_knots_from_other_units) {
    csv_columns columns;
    columns.unit = speed_unit::metres_per_second;
    const wind_record r = read_wind_csv("time,speed,direction\n2023-01-01 00:00,10,90\n", "t.csv", columns);
    // 10 m/s is about 19.44 knots. A lone observation stands for the whole time, so the potential
    // is v * v * (v - 12) with no share to multiply by.
    const double v = 10 * 3600 / 1852.0;
    EXPECT_NEAR(drift_of(r).whole.dp, v * v * (v - 12), 1e-9);
    EXPECT_NEAR(to_knots(1.852, speed_unit::km_per_hour), 1.0, 1e-12);
    EXPECT_NEAR(to_knots(1.0, speed_unit::miles_per_hour), 1609.344 / 1852, 1e-12);
}

// Hops: x east, y south.
TEST(wind_scenario, hops_follow_the_grid_compass) {
    struct hop_case {
        double bearing, length;
        int dx, dy;
    };
    // The length is an upper limit. At 45 degrees and length 3 the hop is (2, -2), 2.83 long, as
    // (3, -3) would be 4.24. At length 1 only the four straight hops fit, so a bearing of 10
    // becomes due north.
    for (const hop_case& c : {hop_case{270, 3, -3, 0}, hop_case{90, 1, 1, 0}, hop_case{0, 2, 0, -2},
                              hop_case{180, 2, 0, 2}, hop_case{45, 3, 2, -2}, hop_case{135, 1.5, 1, 1},
                              hop_case{206.57, 3, -1, 2}, hop_case{10, 1, 0, -1}}) {
        const wind_period h = nearest_hop(c.bearing, c.length);
        EXPECT_EQ(h.dx, c.dx) << c.bearing << " " << c.length;
        EXPECT_EQ(h.dy, c.dy) << c.bearing << " " << c.length;
        EXPECT_LE(std::hypot(h.dx, h.dy), c.length + 1e-9);
    }
    EXPECT_NEAR(hop_bearing(wind_period{0, 1, 0}), 180, 1e-12);
    EXPECT_NEAR(hop_bearing(wind_period{-1, 0, 0}), 270, 1e-12);
}

// The three winds differ in strength, so their mean is not exactly east, yet the nearest hop is
// still (-3, 0) and the played drift heads for exactly 270. Both groupings must agree; periods
// without iterations are skipped because they have no wind to check.
TEST(wind_scenario, an_easterly_record_hops_toward_minus_x) {
    const wind_record r = hourly({"00:00,20,90", "01:00,18,85", "02:00,25,95"});
    for (period_grouping g : {period_grouping::directions, period_grouping::months}) {
        scenario_choice choice;
        choice.periods = g;
        const wind_scenario s = plan_scenario(r, drift_of(r), choice);
        int total = 0;
        for (const wind_period& p : s.periods) {
            total += p.iterations;
            if (p.iterations == 0) continue;
            EXPECT_EQ(p.dx, -3);
            EXPECT_EQ(p.dy, 0);
        }
        EXPECT_EQ(total, 1200);
        EXPECT_NEAR(s.played.rdd(), 270, 1e-9);
        EXPECT_NEAR(s.played.ratio(), 1, 1e-12);
    }
}

TEST(wind_scenario, durations_follow_drift_over_hop_length) {
    // From the north (drift toward the south, hop 0,3) and from the north-east
    // (hop -2,2 of length 2.83), each with DP 3200 / 2: iterations as 1/3 to 1/2.83.
    const wind_record r = hourly({"00:00,20,0", "01:00,20,45"});
    scenario_choice choice;
    choice.cycle_iterations = 1000;
    const wind_scenario s = plan_scenario(r, drift_of(r), choice);
    EXPECT_EQ(s.periods[0].dx, 0);
    EXPECT_EQ(s.periods[0].dy, 3);
    // 45 degrees is the edge between the classes centred on 30 and 60: it goes to the later.
    EXPECT_EQ(s.periods[2].iterations + s.periods[0].iterations, 1000);
    // This class is centred on 60 degrees, but its hop follows the drift of the wind actually in
    // it, from 45 toward 225.
    EXPECT_EQ(s.periods[2].dx, -2);
    EXPECT_EQ(s.periods[2].dy, 2);
    const double w0 = 1600.0 / 3, w1 = 1600.0 / std::hypot(2, 2);
    // The weights are 533.3 and 565.7, so the first period gets about 485 of the 1000 iterations;
    // 0.5 allows for rounding to whole ones.
    EXPECT_NEAR(s.periods[0].iterations, 1000 * w0 / (w0 + w1), 0.5);
    EXPECT_EQ(s.total_iterations, 1000);
    EXPECT_EQ(s.season_iterations, 1000);
    // Iterations times hop length come out nearly equal for both periods, so the played drift
    // points midway between 180 and 225.
    EXPECT_NEAR(s.played.rdd(), 202.5, 0.5);
}

// A record below the threshold still yields a drift report, with a potential of 0; it is the
// planning that refuses it.
TEST(wind_scenario, a_record_without_drift_is_refused) {
    const wind_record r = hourly({"00:00,5,0", "01:00,0,0"});
    try {
        plan_scenario(r, drift_of(r), scenario_choice{});
        FAIL();
    } catch (const wind_record_error& e) {
        EXPECT_STREQ(e.what(), "test.csv: no wind above the threshold of 12 knots, so no drift to make a scenario of");
    }
}

} // namespace
