// Seasonal response of vegetation: the four response curves, their rounding,
// the clamp, and the season's sweep over the grid.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "support/landscapes.h"
#include "dynamics/vegetation.h"

namespace {

std::uint32_t bits_of(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The vegetation a season leaves: the change worked out in double from the float
// burial and rounded to float, then the sum rounded to float, then the clamp.
float expected_after(float vegetation, double change) {
    const float change_f = static_cast<float>(change);
    return clamp01(static_cast<float>(static_cast<double>(vegetation) + static_cast<double>(change_f)));
}

// One row of the table of burials: the line of the response curve that applies
// (change = slope * b + intercept) and the change it gives for the exact decimal b.
struct response_case {
    int veg_type;
    double b;            // burial as a decimal; the cell holds the float nearest it
    double slope;
    double intercept;
    double table_change; // the change for the exact decimal b
};

// Rising line of types 1 and 2 below 0.6, falling line from 0.6 on; the line of
// types 3 and 4 goes by the sign of the burial.
const response_case RESPONSE_TABLE[] = {
    // type 1: 2b - 0.2 | 3 - 3.3333b
    {1, -0.5, 2.0, -0.2, -1.2},       {1, -0.2, 2.0, -0.2, -0.6},       {1, 0.0, 2.0, -0.2, -0.2},
    {1, 0.1, 2.0, -0.2, 0.0},         {1, 0.2, 2.0, -0.2, 0.2},         {1, 0.5, 2.0, -0.2, 0.8},
    {1, 0.6, -3.3333, 3.0, 1.00002},  {1, 0.75, -3.3333, 3.0, 0.500025}, {1, 0.9, -3.3333, 3.0, 0.00003},
    {1, 1.0, -3.3333, 3.0, -0.3333},
    // type 2: 1.67b | 3 - 3.3333b
    {2, -0.5, 1.67, 0.0, -0.835},     {2, -0.2, 1.67, 0.0, -0.334},     {2, 0.0, 1.67, 0.0, 0.0},
    {2, 0.1, 1.67, 0.0, 0.167},       {2, 0.2, 1.67, 0.0, 0.334},       {2, 0.5, 1.67, 0.0, 0.835},
    {2, 0.6, -3.3333, 3.0, 1.00002},  {2, 0.75, -3.3333, 3.0, 0.500025}, {2, 0.9, -3.3333, 3.0, 0.00003},
    {2, 1.0, -3.3333, 3.0, -0.3333},
    // type 3: b + 0.3 | 0.3 - b
    {3, -0.5, 1.0, 0.3, -0.2},        {3, -0.2, 1.0, 0.3, 0.1},         {3, 0.0, -1.0, 0.3, 0.3},
    {3, 0.1, -1.0, 0.3, 0.2},         {3, 0.2, -1.0, 0.3, 0.1},         {3, 0.5, -1.0, 0.3, -0.2},
    {3, 0.6, -1.0, 0.3, -0.3},        {3, 0.75, -1.0, 0.3, -0.45},      {3, 0.9, -1.0, 0.3, -0.6},
    {3, 1.0, -1.0, 0.3, -0.7},
    // type 4: 2b + 0.3 | 0.3 - 2b
    {4, -0.5, 2.0, 0.3, -0.7},        {4, -0.2, 2.0, 0.3, -0.1},        {4, 0.0, -2.0, 0.3, 0.3},
    {4, 0.1, -2.0, 0.3, 0.1},         {4, 0.2, -2.0, 0.3, -0.1},        {4, 0.5, -2.0, 0.3, -0.7},
    {4, 0.6, -2.0, 0.3, -0.9},        {4, 0.75, -2.0, 0.3, -1.2},       {4, 0.9, -2.0, 0.3, -1.5},
    {4, 1.0, -2.0, 0.3, -1.7},
};

TEST(VegetationResponse, TableOfBurialsGivesTheRoundedChangeOfItsLine) {
    // Old vegetation chosen to show the change itself (0, 1), a sum that needs
    // rounding (0.3, 0.7) and the clamp at both ends.
    const float olds[] = {0.0f, 0.3f, 0.5f, 0.7f, 1.0f};
    for (const response_case& c : RESPONSE_TABLE) {
        // The row's line really gives the tabled change at the decimal burial.
        ASSERT_NEAR(c.slope * c.b + c.intercept, c.table_change, 1e-12) << "type " << c.veg_type << " b " << c.b;
        const float burial = static_cast<float>(c.b);
        const double change = c.slope * static_cast<double>(burial) + c.intercept;
        for (const float old : olds) {
            const float got = vegetation_response(old, burial, c.veg_type);
            EXPECT_EQ(bits_of(got), bits_of(expected_after(old, change)))
                << "type " << c.veg_type << " b " << c.b << " old " << old << " got " << got;
        }
    }
}

TEST(VegetationResponse, ChangeIsRoundedToFloatBeforeItIsAdded) {
    // Type 1, a balanced season: the change -0.2 rounded to float is exactly
    // minus the float 0.2, so the cell ends bare; one rounding of the sum would
    // leave 1.9e-9 of vegetation.
    EXPECT_EQ(bits_of(vegetation_response(0.2f, 0.0f, 1)), bits_of(0.0f));
    // Type 1, b = 0.5: one ulp apart.
    EXPECT_EQ(vegetation_response(0.003f, 0.5f, 1), 0x1.9b22d2p-1f);
    EXPECT_NE(vegetation_response(0.003f, 0.5f, 1), static_cast<float>(0.003f + (2.0 * 0.5 - 0.2)));
}

TEST(VegetationResponse, BalancedSeasonChangesEachTypeByItsValueAtZero) {
    EXPECT_EQ(vegetation_response(0.5f, 0.0f, 1), static_cast<float>(0.5 + static_cast<double>(-0.2f)));
    EXPECT_EQ(vegetation_response(0.5f, 0.0f, 2), 0.5f);
    EXPECT_EQ(vegetation_response(0.5f, 0.0f, 3), static_cast<float>(0.5 + static_cast<double>(0.3f)));
    EXPECT_EQ(vegetation_response(0.5f, 0.0f, 4), static_cast<float>(0.5 + static_cast<double>(0.3f)));
    // Negative zero is no erosion: types 3 and 4 take the same 0.3.
    EXPECT_EQ(vegetation_response(0.5f, -0.0f, 3), vegetation_response(0.5f, 0.0f, 3));
    EXPECT_EQ(vegetation_response(0.5f, -0.0f, 4), vegetation_response(0.5f, 0.0f, 4));
}

TEST(VegetationResponse, FloatNearestSixTenthsTakesTheFallingLine) {
    const float at = 0.6f; // 0.6000000238..., not below the double 0.6
    const float below = std::nextafter(at, 0.0f);
    ASSERT_GT(static_cast<double>(at), 0.6);
    ASSERT_LT(static_cast<double>(below), 0.6);
    // A stored vegetation of -0.5 keeps the result clear of the clamp, so the
    // two lines can be told apart (1.00002 falling; 1.0000000477 or 1.002 rising).
    const double a = at;
    const double b = below;
    EXPECT_EQ(vegetation_response(-0.5f, at, 1), expected_after(-0.5f, 3.0 - 3.3333 * a));
    EXPECT_EQ(vegetation_response(-0.5f, at, 2), expected_after(-0.5f, 3.0 - 3.3333 * a));
    EXPECT_EQ(vegetation_response(-0.5f, below, 1), expected_after(-0.5f, 2.0 * b - 0.2));
    EXPECT_EQ(vegetation_response(-0.5f, below, 2), expected_after(-0.5f, 1.67 * b));
    EXPECT_NE(vegetation_response(-0.5f, at, 1), expected_after(-0.5f, 2.0 * a - 0.2));
    EXPECT_NE(vegetation_response(-0.5f, at, 2), expected_after(-0.5f, 1.67 * a));
}

TEST(VegetationResponse, ChangeTurnsSignWhereEachCurveCrossesZero) {
    const struct {
        int veg_type;
        double root;
        bool grows_below; // vegetation grows just below the root, dies back just above
    } roots[] = {
        {1, 0.1, false},   {1, 3.0 / 3.3333, true}, {2, 0.0, false}, {2, 3.0 / 3.3333, true},
        {3, -0.3, false},  {3, 0.3, true},          {4, -0.15, false}, {4, 0.15, true},
    };
    for (const auto& r : roots) {
        const float just_below = static_cast<float>(r.root - 1e-3);
        const float just_above = static_cast<float>(r.root + 1e-3);
        const float below = vegetation_response(0.5f, just_below, r.veg_type);
        const float above = vegetation_response(0.5f, just_above, r.veg_type);
        if (r.grows_below) {
            EXPECT_GT(below, 0.5f) << "type " << r.veg_type << " root " << r.root;
            EXPECT_LT(above, 0.5f) << "type " << r.veg_type << " root " << r.root;
        } else {
            EXPECT_LT(below, 0.5f) << "type " << r.veg_type << " root " << r.root;
            EXPECT_GT(above, 0.5f) << "type " << r.veg_type << " root " << r.root;
        }
    }
}

TEST(VegetationResponse, ResultIsClampedToTheUnitRangeWithItsEndsKept) {
    const struct {
        float old;
        float burial;
        int veg_type;
        float expected;
    } cases[] = {
        {0.5f, -1.0f, 4, 0.0f}, // change -1.7
        {0.9f, 0.5f, 1, 1.0f},  // change 0.8
        {0.0f, 0.0f, 2, 0.0f},  // exactly 0 passes
        {1.0f, 0.0f, 2, 1.0f},  // exactly 1 passes
        {1.0f, 0.0f, 3, 1.0f},  // a gain beyond 1
        {0.1f, 0.0f, 1, 0.0f},  // a loss below 0
        {0.0f, 0.6f, 1, 1.0f},  // the falling line's 1.00002 at its start
        {1.0f, -3.0f, 3, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits_of(vegetation_response(c.old, c.burial, c.veg_type)), bits_of(c.expected))
            << "old " << c.old << " b " << c.burial << " type " << c.veg_type;
    }
}

TEST(VegetationResponse, OtherTypesOnlyClamp) {
    const int others[] = {0, 5, -1, 6, INT_MIN, INT_MAX};
    const float burials[] = {0.0f, 0.5f, -3.0f, 0.6f};
    const struct {
        float old;
        float expected;
    } values[] = {{0.25f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.7f, 0.7f}, {1.5f, 1.0f}, {-0.2f, 0.0f}};
    for (const int veg_type : others) {
        for (const float b : burials) {
            for (const auto& v : values) {
                EXPECT_EQ(bits_of(vegetation_response(v.old, b, veg_type)), bits_of(v.expected))
                    << "type " << veg_type << " b " << b << " old " << v.old;
            }
        }
    }
}

// A landscape of the response type and slab height, every cell zero.
std::unique_ptr<landscape> season_land(int size_x, int size_y, int veg_type, float slab_height) {
    test_support::land_spec wanted;
    wanted.size_x = size_x;
    wanted.size_y = size_y;
    wanted.veg_type = veg_type;
    wanted.slab_height = slab_height;
    return test_support::make_landscape(wanted);
}

TEST(SeasonalUpdate, BurialIsTheNetChangeInSlabHeights) {
    // slab_height 0.1: six slabs make the float nearest 0.6 (falling line), five make 0.5.
    for (const int veg_type : {1, 2}) {
        auto land = season_land(3, 1, veg_type, 0.1f);
        land->cells[0][0] = cell{4, -0.5f, 6};
        land->cells[1][0] = cell{4, 0.0f, 5};
        land->cells[2][0] = cell{4, 0.5f, -10}; // b = -1.0
        seasonal_update(*land);
        EXPECT_EQ(land->cells[0][0].vegetation, expected_after(-0.5f, 3.0 - 3.3333 * static_cast<double>(0.6f)));
        const double five = veg_type == 1 ? 2.0 * 0.5 - 0.2 : 1.67 * 0.5; // 0.8 or 0.835
        EXPECT_EQ(land->cells[1][0].vegetation, expected_after(0.0f, five));
        EXPECT_EQ(land->cells[2][0].vegetation, 0.0f);
    }
    // Type 4: vegetation 0.5 under a loss of ten slabs (b = -1.0) changes by -1.7.
    auto land = season_land(1, 1, 4, 0.1f);
    land->cells[0][0] = cell{4, 0.5f, -10};
    seasonal_update(*land);
    EXPECT_EQ(land->cells[0][0].vegetation, 0.0f);
}

TEST(SeasonalUpdate, EveryCellRespondsToItsOwnCountWhichIsCleared) {
    for (int veg_type = -1; veg_type <= 6; ++veg_type) {
        auto land = season_land(7, 5, veg_type, 0.15f);
        for (int x = 0; x < 7; ++x) {
            for (int y = 0; y < 5; ++y) {
                // Every count from a deep loss to a deep gain, over stored values
                // in and out of [0, 1].
                const auto count = static_cast<std::int16_t>((x * 5 + y) % 17 - 8);
                land->cells[x][y] = cell{static_cast<std::int16_t>(x + y), -0.4f + 0.05f * static_cast<float>(x * 5 + y), count};
            }
        }
        auto before = std::make_unique<landscape>(*land);
        seasonal_update(*land);
        for (int x = 0; x < 7; ++x) {
            for (int y = 0; y < 5; ++y) {
                const cell& was = before->cells[x][y];
                const cell& now = land->cells[x][y];
                const float burial = static_cast<float>(was.net_change * static_cast<double>(0.15f));
                EXPECT_EQ(bits_of(now.vegetation), bits_of(vegetation_response(was.vegetation, burial, veg_type)))
                    << "type " << veg_type << " cell " << x << "," << y;
                EXPECT_GE(now.vegetation, 0.0f);
                EXPECT_LE(now.vegetation, 1.0f);
                EXPECT_EQ(now.net_change, 0);
                EXPECT_EQ(now.height, was.height);
            }
        }
    }
}

// Every cell of a long, narrow grid beyond 701 cells is updated once, through
// the grid's own stride, and no other.
TEST(SeasonalUpdate, EveryCellOfALongNarrowGridIsUpdated) {
    for (const cell_pos shape : {cell_pos{3, 900}, cell_pos{900, 3}}) {
        auto land = season_land(shape.x, shape.y, 3, 0.1f);
        for (int x = 0; x < shape.x; ++x) {
            for (int y = 0; y < shape.y; ++y) land->cells[x][y] = cell{1, 0.5f, static_cast<std::int16_t>((x + y) % 5)};
        }
        seasonal_update(*land);
        for (int x = 0; x < shape.x; ++x) {
            for (int y = 0; y < shape.y; ++y) {
                const cell& c = land->cells[x][y];
                ASSERT_EQ(c.net_change, 0) << x << "," << y;
                ASSERT_EQ(c.vegetation, vegetation_response(0.5f, static_cast<float>((x + y) % 5 * static_cast<double>(0.1f)), 3))
                    << x << "," << y;
                ASSERT_EQ(c.height, 1);
            }
        }
    }
}

} // namespace
