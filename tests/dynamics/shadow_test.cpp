// The lee test seen from outside: which upwind cells it looks at, how far, and
// when a rise counts as shelter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "dynamics/run_context.h"
#include "dynamics/shadow.h"
#include "model/model.h"

namespace {

constexpr int NEVER = 30000; // a rise tall enough to shelter at any distance on these grids

struct ground {
    std::unique_ptr<model_record> record = std::make_unique<model_record>();
    landscape& land = record->land;

    ground(int size_x, int size_y, float slab_height, float shadow_angle) {
        land.size_x = size_x;
        land.size_y = size_y;
        land.slab_height = slab_height;
        land.shadow_angle = shadow_angle;
        for (int x = 0; x < size_x; ++x) {
            for (int y = 0; y < size_y; ++y) land.cells[x][y] = cell{0, 0.0f, 0};
        }
    }

    void fill_heights(int height) {
        for (int x = 0; x < land.size_x; ++x) {
            for (int y = 0; y < land.size_y; ++y) land.cells[x][y].height = static_cast<std::int16_t>(height);
        }
    }

    // Height of the cell at pos - (disp_x, disp_y), on the torus.
    std::int16_t& upwind(cell_pos pos, int disp_x, int disp_y) {
        cell_pos at{pos.x - disp_x, pos.y - disp_y};
        wrap_pos(at, land.size_x, land.size_y);
        return land.cells[at.x][at.y].height;
    }

    // The answer of the test on its own. The test as a run calls it, with the
    // run's lee table and height bound, must give the same answer every time.
    int shadow(int dx, int dy, cell_pos pos) {
        const wind_period wind{dx, dy, 1};
        const int plain = in_shadow(land, wind, pos);
        begin_run(context, land); // the heights were set by hand
        const int in_run = in_shadow(land, wind, pos, context);
        EXPECT_EQ(in_run, plain) << "the run's lee test differs for wind (" << dx << ", " << dy << ") at ("
                                 << pos.x << ", " << pos.y << ")";
        return plain;
    }

    run_context context{};
};

struct displacement {
    int x;
    int y;
};

double shadow_slope(float angle) { return std::tan(static_cast<double>(angle) * DEGREES_TO_RADIANS); }

// Smallest rise (at least 2 slabs) that shelters a cell from ground at `distance`.
int least_sheltering_rise(double distance, float slab_height, float angle) {
    const double slope = shadow_slope(angle);
    int rise = 2;
    while (rise * static_cast<double>(slab_height) / distance < slope) ++rise;
    return rise;
}

// The nearest distance at which the scan meets each cell of the grid, seen from
// `pos`, for the given list of upwind displacements; negative where it never does.
std::vector<double> nearest_visits(const landscape& land, cell_pos pos, const std::vector<displacement>& line) {
    std::vector<double> nearest(static_cast<std::size_t>(land.size_x) * land.size_y, -1.0);
    for (const displacement& d : line) {
        cell_pos at{pos.x - d.x, pos.y - d.y};
        wrap_pos(at, land.size_x, land.size_y);
        const double distance = std::sqrt(static_cast<double>(d.x * d.x + d.y * d.y));
        double& n = nearest[static_cast<std::size_t>(at.x) * land.size_y + at.y];
        if (n < 0.0 || distance < n) n = distance;
    }
    return nearest;
}

// Probes every cell of the grid with a single tall cell and checks that the
// lee test answers exactly as a scan along `line` would: shelter from the
// least rise that reaches the shadow slope at the nearest visit, none below it,
// and none at all from cells the scan never meets.
void expect_scan(ground& g, int dx, int dy, cell_pos pos, const std::vector<displacement>& line) {
    const std::vector<double> nearest = nearest_visits(g.land, pos, line);
    for (int x = 0; x < g.land.size_x; ++x) {
        for (int y = 0; y < g.land.size_y; ++y) {
            if (x == pos.x && y == pos.y) continue;
            std::int16_t& h = g.land.cells[x][y].height;
            const double distance = nearest[static_cast<std::size_t>(x) * g.land.size_y + y];
            if (distance < 0.0) {
                h = NEVER;
                EXPECT_EQ(g.shadow(dx, dy, pos), 0) << "cell (" << x << ", " << y << ") is not on the line";
            } else {
                const int rise = least_sheltering_rise(distance, g.land.slab_height, g.land.shadow_angle);
                ASSERT_LT(rise, NEVER);
                h = static_cast<std::int16_t>(rise);
                EXPECT_EQ(g.shadow(dx, dy, pos), 1)
                    << "cell (" << x << ", " << y << ") at distance " << distance << ", rise " << rise;
                h = static_cast<std::int16_t>(rise - 1);
                EXPECT_EQ(g.shadow(dx, dy, pos), 0)
                    << "cell (" << x << ", " << y << ") at distance " << distance << ", rise " << rise - 1;
            }
            h = 0;
        }
    }
}

// ---------------------------------------------------------------------------
// round_half_up

TEST(RoundHalfUp, HalvesGoUpAndNegativesTruncateTowardZero) {
    const struct {
        float x;
        int expected;
    } cases[] = {
        {0.0f, 0},   {0.49f, 0},   {0.49999f, 0}, {0.49999997f, 0}, {0.5f, 1},          {0.51f, 1},
        {1.4999999f, 1}, {2.5f, 3}, {7.0f, 7},     {7.5f, 8},         {8388607.5f, 8388608},
        {-0.4f, 0},  {-0.5f, 0},   {-0.6f, 0},    {-0.99999994f, 0}, {-1.0f, -1},        {-1.5f, -1},
        {-2.7f, -2}, {-3.0f, -3},  {-7.5f, -7},   {-8388607.5f, -8388607},
    };
    for (const auto& c : cases) EXPECT_EQ(round_half_up(c.x), c.expected) << "x = " << c.x;
}

// ---------------------------------------------------------------------------
// Which cells the scan meets, and how far away

struct scan_case {
    int dx;
    int dy;
    int passes;
    std::vector<displacement> pass0;
    std::vector<displacement> pass1;
};

// The line of upwind cells on a 10 x 10 grid: the first two passes in full;
// every later pass is the one before it moved one more hop upwind. A pass
// begins only while its number is below the reach, max(size) / hop length.
const scan_case SCANS_10x10[] = {
    {3, 0, 4, {{1, 0}, {2, 0}, {3, 0}}, {{4, 0}, {5, 0}, {6, 0}}},
    {0, 2, 5, {{0, 1}, {0, 2}}, {{0, 3}, {0, 4}}},
    {2, 2, 4, {{1, 1}, {2, 2}}, {{3, 3}, {4, 4}}},
    {3, 1, 4, {{1, 0}, {2, 1}, {3, 1}}, {{4, 1}, {5, 2}, {6, 2}}},
    {1, 3, 4, {{0, 1}, {1, 2}, {1, 3}}, {{1, 4}, {2, 5}, {2, 6}}},
    {5, 2, 2, {{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}, {{6, 2}, {7, 3}, {8, 3}, {9, 4}, {10, 4}}},
    {2, -3, 3, {{1, -1}, {2, -3}}, {{3, -4}, {4, -6}}},
    {-2, 1, 5, {{-2, 1}}, {{-4, 2}}},
    {1, -5, 2, {{1, -5}}, {{2, -10}}},
    // A hop of length 5 reaches exactly twice across: no third pass.
    {3, 4, 2, {{1, 1}, {2, 2}, {2, 3}, {3, 4}}, {{4, 5}, {5, 6}, {5, 7}, {6, 8}}},
    {4, -3, 2, {{1, 0}, {2, -1}, {3, -2}, {4, -3}}, {{5, -3}, {6, -4}, {7, -5}, {8, -6}}},
};

std::vector<displacement> whole_line(const scan_case& c) {
    std::vector<displacement> line = c.pass0;
    if (c.passes > 1) line.insert(line.end(), c.pass1.begin(), c.pass1.end());
    for (int i = 2; i < c.passes; ++i) {
        for (const displacement& d : c.pass1) line.push_back({d.x + (i - 1) * c.dx, d.y + (i - 1) * c.dy});
    }
    return line;
}

void PrintTo(const scan_case& c, std::ostream* out) { *out << "wind (" << c.dx << ", " << c.dy << ")"; }

class ShadowScan : public ::testing::TestWithParam<scan_case> {};

TEST_P(ShadowScan, MeetsExactlyTheLineCellsAtTheirNearestDistance) {
    const scan_case& c = GetParam();
    const std::vector<displacement> line = whole_line(c);
    for (const cell_pos pos : {cell_pos{4, 4}, cell_pos{0, 9}, cell_pos{9, 0}}) {
        SCOPED_TRACE(::testing::Message() << "wind (" << c.dx << ", " << c.dy << ") at (" << pos.x << ", "
                                          << pos.y << ")");
        // slab 0.01 under a shadow slope near 1: the least sheltering rise tells
        // distances apart to a hundredth of a cell.
        ground g(10, 10, 0.01f, 45.0f);
        expect_scan(g, c.dx, c.dy, pos, line);
    }
}

INSTANTIATE_TEST_SUITE_P(TenByTen, ShadowScan, ::testing::ValuesIn(SCANS_10x10));

TEST(ShadowScan, WindAgainstTheMajorAxisScansNothing) {
    // Every cell but the tested one towers over it: any visit would shelter it.
    for (const wind_period w : {wind_period{-2, -1, 1}, wind_period{0, -3, 1}, wind_period{-3, 0, 1},
                                wind_period{-1, -1, 1}, wind_period{-7, -7, 1}, wind_period{0, -1, 1}}) {
        ground g(10, 10, 1.0f, 0.0f);
        g.fill_heights(NEVER);
        g.land.cells[3][6].height = 0;
        EXPECT_EQ(g.shadow(w.dx, w.dy, cell_pos{3, 6}), 0) << "wind (" << w.dx << ", " << w.dy << ")";
    }
}

// With (1, 1) the scan runs 142 single-cell passes, out to (142, 142), round the
// short side of the grid many times over; the reach follows the longer side
// whichever axis it is.
TEST(ShadowScan, FarWrapsReachAroundTheLongerSide) {
    const struct {
        int size_x;
        int size_y;
        cell_pos pos;
    } grids[] = {{5, 200, {2, 100}}, {200, 5, {100, 2}}, {5, 200, {0, 0}}, {200, 5, {199, 4}}};
    std::vector<displacement> line;
    for (int k = 1; k <= 142; ++k) line.push_back({k, k});
    for (const auto& grid : grids) {
        SCOPED_TRACE(::testing::Message() << grid.size_x << " x " << grid.size_y << " at (" << grid.pos.x
                                          << ", " << grid.pos.y << ")");
        ground g(grid.size_x, grid.size_y, 0.01f, 5.0f);
        expect_scan(g, 1, 1, grid.pos, line);
    }
}

// ---------------------------------------------------------------------------
// The minor step is rounded from single precision

TEST(ShadowScan, MinorStepIsRoundedFromSinglePrecision) {
    // A shadow slope of 0 makes every cell on the line that stands 2 slabs higher a shelter.
    const struct {
        int dx;
        int dy;
        displacement on_line;
        displacement beside;
    } cases[] = {
        {22, 15, {11, 8}, {11, 7}},    // j = 11: 7.499999999999999 is 7.5 in single precision
        {11, -15, {11, -15}, {11, -14}}, // the first pass ends exactly one hop upwind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "wind (" << c.dx << ", " << c.dy << ")");
        const cell_pos pos{25, 25};
        ground g(50, 50, 0.1f, 0.0f);
        g.upwind(pos, c.on_line.x, c.on_line.y) = 2;
        EXPECT_EQ(g.shadow(c.dx, c.dy, pos), 1);
        g.upwind(pos, c.on_line.x, c.on_line.y) = 0;
        g.upwind(pos, c.beside.x, c.beside.y) = NEVER;
        EXPECT_EQ(g.shadow(c.dx, c.dy, pos), 0);
    }
}

// ---------------------------------------------------------------------------
// When a rise shelters

struct slope_case {
    const char* what;
    float slab_height;
    float shadow_angle;
    int dx;
    int dy;
    displacement at; // the one raised cell, upwind of (5, 5)
    int rise;
    int expected;
};

void PrintTo(const slope_case& c, std::ostream* out) { *out << c.what; }

class ShadowSlope : public ::testing::TestWithParam<slope_case> {};

TEST_P(ShadowSlope, RiseShelters) {
    const slope_case& c = GetParam();
    const cell_pos pos{5, 5};
    ground g(10, 10, c.slab_height, c.shadow_angle);
    // Level ground at 40 slabs, so that the one raised cell may also lie lower.
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) g.land.cells[x][y].height = 40;
    }
    g.upwind(pos, c.at.x, c.at.y) = static_cast<std::int16_t>(40 + c.rise);
    EXPECT_EQ(g.shadow(c.dx, c.dy, pos), c.expected) << c.what;
}

// A slope that equals the shadow slope to the last bit, at distance 1 and at
// distance sqrt(2): 71 x 0.00127483334 = tan(5.17193365 degrees) and
// 529 x 0.00186832726 / sqrt(2) = tan(34.9484024 degrees), both exactly in double.
constexpr float EQUAL_ANGLE_SIDE = 5.17193365f;
constexpr float EQUAL_SLAB_SIDE = 0.00127483334f;
constexpr float EQUAL_ANGLE_DIAGONAL = 34.9484024f;
constexpr float EQUAL_SLAB_DIAGONAL = 0.00186832726f;

const slope_case SLOPES[] = {
    {"3 slabs at distance 1: slope 0.3 over 0.268", 0.1f, 15.0f, 1, 0, {1, 0}, 3, 1},
    {"2 slabs at distance 1: slope 0.2", 0.1f, 15.0f, 1, 0, {1, 0}, 2, 0},
    {"6 slabs at distance 2: slope 0.3", 0.1f, 15.0f, 1, 0, {2, 0}, 6, 1},
    {"5 slabs at distance 2: slope 0.25", 0.1f, 15.0f, 1, 0, {2, 0}, 5, 0},
    {"equal slope at distance 1", EQUAL_SLAB_SIDE, EQUAL_ANGLE_SIDE, 1, 0, {1, 0}, 71, 1},
    {"a slab short of the equal slope at distance 1", EQUAL_SLAB_SIDE, EQUAL_ANGLE_SIDE, 1, 0, {1, 0}, 70, 0},
    {"equal slope at distance sqrt(2)", EQUAL_SLAB_DIAGONAL, EQUAL_ANGLE_DIAGONAL, 1, 1, {1, 1}, 529, 1},
    {"a slab short of the equal slope at distance sqrt(2)", EQUAL_SLAB_DIAGONAL, EQUAL_ANGLE_DIAGONAL, 1, 1,
     {1, 1}, 528, 0},
    {"flat slabs: slope 0 equals a shadow slope of 0", 0.0f, 0.0f, 1, 0, {1, 0}, 2, 1},
    {"a rise of 1 never shelters, however steep", 1.0f, 10.0f, 1, 0, {1, 0}, 1, 0},
    {"a rise of 1 never shelters under a negative shadow slope", 1.0f, -45.0f, 1, 0, {1, 0}, 1, 0},
    {"a rise of 2 does where 1 does not", 1.0f, 10.0f, 1, 0, {1, 0}, 2, 1},
    {"level ground never shelters", 0.1f, 0.0f, 1, 0, {1, 0}, 0, 0},
    {"lower ground never shelters", 0.1f, -80.0f, 1, 0, {1, 0}, -30, 0},
    {"lower ground never shelters, on a slant", 0.1f, -80.0f, 3, 1, {2, 1}, -2, 0},
};

INSTANTIATE_TEST_SUITE_P(Edges, ShadowSlope, ::testing::ValuesIn(SLOPES));

TEST(ShadowSlope, EqualSlopesAreExactInDouble) {
    // The equal-slope cases above rest on these identities; check them here so
    // that a failure there points at the lee test, not at the numbers.
    ASSERT_EQ(71 * static_cast<double>(EQUAL_SLAB_SIDE) / 1.0, shadow_slope(EQUAL_ANGLE_SIDE));
    ASSERT_EQ(529 * static_cast<double>(EQUAL_SLAB_DIAGONAL) / std::sqrt(2.0), shadow_slope(EQUAL_ANGLE_DIAGONAL));
}

// The full span of 16-bit heights: a cell at the bottom sheltered only by a rise
// of more than 32767 slabs. slab 0.0001 under 45 degrees at distance 6 needs 60000.
TEST(ShadowSlope, RisesAcrossTheWholeHeightRangeCount) {
    const cell_pos pos{5, 5};
    const struct {
        int upwind_height;
        int expected;
    } cases[] = {{32767, 1}, {60000 - 32768, 1}, {60000 - 32768 - 1, 0}};
    for (const auto& c : cases) {
        ground g(10, 10, 0.0001f, 45.0f);
        g.fill_heights(-32768);
        g.upwind(pos, 6, 0) = static_cast<std::int16_t>(c.upwind_height);
        EXPECT_EQ(g.shadow(1, 0, pos), c.expected) << "upwind cell at " << c.upwind_height;
    }
    ASSERT_EQ(least_sheltering_rise(6.0, 0.0001f, 45.0f), 60000);
}

TEST(ShadowSlope, LowerGroundAllAroundNeverShelters) {
    // Under a steeply negative shadow slope every downward slope reaches it;
    // only the rise of 2 slabs keeps the cell in the open.
    for (const wind_period w : {wind_period{1, 0, 1}, wind_period{3, 1, 1}, wind_period{2, -3, 1},
                                wind_period{-2, 1, 1}, wind_period{1, 1, 1}}) {
        ground g(10, 10, 0.1f, -80.0f);
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) g.land.cells[x][y].height = static_cast<std::int16_t>(-(x + y) % 7);
        }
        g.land.cells[5][5].height = 3;
        EXPECT_EQ(g.shadow(w.dx, w.dy, cell_pos{5, 5}), 0) << "wind (" << w.dx << ", " << w.dy << ")";
        g.land.cells[5][5].height = -8;
        EXPECT_EQ(g.shadow(w.dx, w.dy, cell_pos{5, 5}), 1) << "wind (" << w.dx << ", " << w.dy << ")";
    }
}

TEST(ShadowSlope, RidgeOneSlabHighNeverShelters) {
    // Every upwind cell one slab up, at every distance along every wind.
    for (const wind_period w : {wind_period{1, 0, 1}, wind_period{3, 1, 1}, wind_period{2, -3, 1},
                                wind_period{-2, 1, 1}, wind_period{1, 1, 1}}) {
        ground g(10, 10, 1.0f, 1.0f);
        for (int x = 0; x < 10; ++x) {
            for (int y = 0; y < 10; ++y) g.land.cells[x][y].height = 1;
        }
        g.land.cells[5][5].height = 0;
        EXPECT_EQ(g.shadow(w.dx, w.dy, cell_pos{5, 5}), 0) << "wind (" << w.dx << ", " << w.dy << ")";
        g.land.cells[5][5].height = -1; // now the ridge stands 2 slabs up
        EXPECT_EQ(g.shadow(w.dx, w.dy, cell_pos{5, 5}), 1) << "wind (" << w.dx << ", " << w.dy << ")";
    }
}

// ---------------------------------------------------------------------------
// Whole landscapes

std::int16_t random_height(std::mt19937& bits, int top) { return static_cast<std::int16_t>(bits() % (top + 1)); }

void rough_ground(ground& g, std::uint32_t seed, int top) {
    std::mt19937 bits(seed);
    for (int x = 0; x < g.land.size_x; ++x) {
        for (int y = 0; y < g.land.size_y; ++y) g.land.cells[x][y].height = random_height(bits, top);
    }
}

const wind_period WINDS[] = {{1, 0, 1},  {0, 1, 1},  {3, 1, 1},  {1, 3, 1},  {2, -3, 1}, {-2, 1, 1},
                             {1, -5, 1}, {5, 2, 1},  {7, 7, 1},  {22, 15, 1}, {11, -15, 1}, {4, -9, 1},
                             {-3, 8, 1}, {13, 0, 1}, {0, 17, 1}, {2, 2, 1},  {40, 3, 1}, {-1, -1, 1}};

// The answer depends on the ground around the cell, not on where the grid's
// edges happen to lie: moving the whole landscape round the torus moves the
// shelter with it.
TEST(ShadowLandscape, ShelterMovesWithTheGround) {
    const int sx = 23;
    const int sy = 17;
    ground a(sx, sy, 0.1f, 15.0f);
    ground b(sx, sy, 0.1f, 15.0f);
    rough_ground(a, 7, 12);
    const int shift_x = 9;
    const int shift_y = 13;
    for (int x = 0; x < sx; ++x) {
        for (int y = 0; y < sy; ++y) b.land.cells[(x + shift_x) % sx][(y + shift_y) % sy] = a.land.cells[x][y];
    }
    int sheltered = 0;
    for (const wind_period w : WINDS) {
        for (int x = 0; x < sx; ++x) {
            for (int y = 0; y < sy; ++y) {
                const int here = a.shadow(w.dx, w.dy, cell_pos{x, y});
                sheltered += here;
                ASSERT_EQ(b.shadow(w.dx, w.dy, cell_pos{(x + shift_x) % sx, (y + shift_y) % sy}), here)
                    << "wind (" << w.dx << ", " << w.dy << ") at (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_GT(sheltered, 0);
}

// The sheltered cells of rough landscapes, recorded from the plain scan along
// the line: every answer of a faster scan must be the same.
TEST(ShadowLandscape, ShelteredCellsOfRoughGroundStayTheSame) {
    const struct {
        int size_x;
        int size_y;
        float slab_height;
        float shadow_angle;
        std::uint32_t seed;
        int top;
        std::uint64_t fingerprint;
        int sheltered;
    } grounds[] = {
        {23, 17, 0.1f, 15.0f, 11, 12, 11648128976573596959ull, 2146},
        {31, 8, 0.05f, 25.0f, 12, 30, 174467939921114784ull, 845},
        {1, 9, 0.1f, 15.0f, 13, 12, 9945813435717470020ull, 37},
        {2, 2, 0.3f, 10.0f, 14, 6, 2401977055231684319ull, 28},
    };
    for (const auto& gr : grounds) {
        ground g(gr.size_x, gr.size_y, gr.slab_height, gr.shadow_angle);
        rough_ground(g, gr.seed, gr.top);
        std::uint64_t fingerprint = 1469598103934665603ull;
        int sheltered = 0;
        for (const wind_period w : WINDS) {
            for (int x = 0; x < gr.size_x; ++x) {
                for (int y = 0; y < gr.size_y; ++y) {
                    const int s = g.shadow(w.dx, w.dy, cell_pos{x, y});
                    ASSERT_TRUE(s == 0 || s == 1);
                    sheltered += s;
                    fingerprint = (fingerprint ^ static_cast<std::uint64_t>(s + 1)) * 1099511628211ull;
                }
            }
        }
        EXPECT_EQ(sheltered, gr.sheltered) << gr.size_x << " x " << gr.size_y;
        EXPECT_EQ(fingerprint, gr.fingerprint) << gr.size_x << " x " << gr.size_y;
    }
}

} // namespace
