#include <cmath>
#include <memory>

#include "picture/render.h"
#include "analysis/stats.h"
#include "io/run_files.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

std::unique_ptr<landscape> flat(int sx, int sy, int h = 0) {
    auto land = tools::new_landscape();
    land->size_x = sx;
    land->size_y = sy;
    for (int x = 0; x < sx; ++x) {
        for (int y = 0; y < sy; ++y) land->cells[x][y] = cell{static_cast<std::int16_t>(h), 0.0f, 0};
    }
    return land;
}

void write_set(const landscape& land, const std::string& dir) {
    write_grids(land, dir + "/heights.txt", dir + "/vegetation.txt", dir + "/changes.txt");
}

tools::rgb_image draw(const landscape& land, tools::render_options options) {
    options.scale = 1;
    return tools::render_landscapes({&land}, options);
}

int brightness(const tools::rgb_image& image, int x, int y) {
    const unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
    return p[0] + p[1] + p[2];
}

TEST(Render, TheSlopeFacingTheLightIsBrighter) {
    // A ridge across x at x = 5 (heights rising to it and falling after).
    auto land = flat(11, 4);
    for (int x = 0; x < 11; ++x) {
        for (int y = 0; y < 4; ++y) land->cells[x][y].height = static_cast<std::int16_t>(20 - 3 * std::abs(x - 5));
    }
    tools::render_options from_left;
    from_left.light_azimuth = 270;
    tools::render_options from_right;
    from_right.light_azimuth = 90;
    const auto left_lit = draw(*land, from_left);
    const auto right_lit = draw(*land, from_right);
    EXPECT_GT(brightness(left_lit, 3, 1), brightness(left_lit, 7, 1));
    EXPECT_GT(brightness(right_lit, 7, 1), brightness(right_lit, 3, 1));
}

TEST(Render, PlantsAreGreenAndTheLeeIsMarked) {
    auto land = flat(10, 1);
    land->cells[2][0].height = 10; // its lee: x = 3, 4, 5 for the wind 1,0
    land->cells[8][0].vegetation = 1.0f;
    tools::render_options options;
    options.mark_shadow = true;
    options.shadow_wind = wind_period{1, 0, 0};
    const auto image = draw(*land, options);
    const auto at = [&](int x, int channel) { return image.pixels[static_cast<std::size_t>(x) * 3 + channel]; };
    EXPECT_GT(at(8, 1), at(8, 0));        // green over red where plants grow
    EXPECT_GT(at(4, 2), at(7, 2) + 30);   // blue in the lee
    EXPECT_EQ(brightness(image, 7, 0), brightness(image, 9, 0)); // bare ground alike outside it
}

// Hand-made grids whose figures are known.
TEST(Stats, FiguresOfASmallGrid) {
    auto land = flat(4, 2);
    const int heights[4] = {0, 2, 4, 2};
    const float plants[4] = {0.3f, 0.29f, 1.0f, 0.0f};
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 2; ++y) land->cells[x][y] = cell{static_cast<std::int16_t>(heights[x]), plants[x], 0};
    }
    const tools::landscape_stats s = tools::measure(*land, wind_period{0, 1, 0});
    EXPECT_EQ(s.sand_volume, 16);
    EXPECT_DOUBLE_EQ(s.mean_height, 2.0);
    EXPECT_EQ(s.max_height, 4);
    EXPECT_NEAR(s.height_sd, std::sqrt(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(s.bare_fraction, 0.25);
    EXPECT_DOUBLE_EQ(s.vegetated_fraction, 0.5); // 0.3 counts, 0.29 does not
    EXPECT_NEAR(s.mean_vegetation, 0.3975, 1e-7);
    EXPECT_DOUBLE_EQ(s.shadow_fraction, 0.0);
    EXPECT_DOUBLE_EQ(s.crest_spacing, 0.0); // level along the wind
}

TEST(Stats, ShadowFractionCountsTheLeeOfAPeak) {
    // slab_height 0.1, shadow angle 15 degrees: 10 slabs throw a lee of 3 cells downwind.
    auto land = flat(10, 1);
    land->cells[2][0].height = 10;
    EXPECT_DOUBLE_EQ(tools::measure(*land, wind_period{1, 0, 0}).shadow_fraction, 0.3);
    auto across = flat(1, 10);
    across->cells[0][2].height = 10;
    EXPECT_DOUBLE_EQ(tools::measure(*across, wind_period{0, 1, 0}).shadow_fraction, 0.3);
}

struct spacing_case {
    wind_period wind;
    double spacing;
};

class CrestSpacing : public testing::TestWithParam<spacing_case> {};

TEST_P(CrestSpacing, IsTheWavelengthAlongTheWind) {
    // Ridges every 10 cells across x, with a weaker ripple of 4 cells on them.
    auto land = flat(40, 6);
    for (int x = 0; x < 40; ++x) {
        const double h = 10 + 6 * std::sin(2 * M_PI * x / 10.0) + 2 * std::sin(2 * M_PI * x / 4.0);
        for (int y = 0; y < 6; ++y) land->cells[x][y].height = static_cast<std::int16_t>(std::lround(h));
    }
    EXPECT_NEAR(tools::crest_spacing(*land, GetParam().wind), GetParam().spacing, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Winds, CrestSpacing,
                         testing::Values(spacing_case{{1, 0, 0}, 10.0}, spacing_case{{-3, 0, 0}, 10.0},
                                         spacing_case{{0, 1, 0}, 0.0},
                                         spacing_case{{2, 1, 0}, 10.0 * 2.0 / std::sqrt(5.0)}));

TEST(Stats, OneRowPerGridSetInOrder) {
    scratch s;
    ASSERT_EQ(init({s / "run", "--size", "12x8", "--iterations", "4"}).status, 0);
    ASSERT_EQ(run({s / "run", "--seed", "9", "--every", "2", "--progress", "none", "--no-pictures"}).status, 0);
    const outcome o = stats({s / "run"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::istringstream lines(o.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], tools::stats_header() + ",sandless_fraction,unvegetated_fraction");
    const char* starts[] = {"input,0,", "snapshot,0,", "snapshot,2,", "snapshot,4,", "output,,"};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(rows[k + 1].rfind(starts[k], 0), 0u) << rows[k + 1];
    // Sand is conserved: the volume column is the same all the way.
    const auto volume = [](const std::string& row) {
        std::istringstream cells(row);
        std::string field;
        for (int k = 0; k < 3; ++k) std::getline(cells, field, ',');
        return field;
    };
    for (int k = 2; k <= 5; ++k) EXPECT_EQ(volume(rows[k]), volume(rows[1]));
    EXPECT_EQ(volume(rows[1]), std::to_string(12 * 8 * 8));
}

struct bad_call {
    int (*tool)(int, const char* const*);
    const char* program;
    std::vector<std::string> args;
    const char* says;
};

class RenderAndStatsRefuse : public testing::TestWithParam<bad_call> {};

TEST_P(RenderAndStatsRefuse, WithAClearMessage) {
    scratch s;
    auto land = flat(6, 3, 1);
    write_set(*land, s.dir);
    write_file(s / "ragged.txt", "1 2 3\n4 5\n");
    write_file(s / "words.txt", "1 2 x\n4 5 6\n");
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        if (a.rfind("@", 0) == 0) a = s / a.substr(1);
        args.push_back(a);
    }
    const outcome o = call(GetParam().tool, GetParam().program, args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind(std::string(GetParam().program) + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
    EXPECT_FALSE(tools::is_file(s / "out.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RenderAndStatsRefuse,
    testing::Values(
        bad_call{tools::render_main, "vegdune-render", {"@heights.txt"}, "give -o FILE"},
        bad_call{tools::render_main, "vegdune-render", {"-o", "@out.png"}, "PANELS is required"},
        bad_call{tools::render_main, "vegdune-render", {"@missing.txt", "-o", "@out.png"}, "no such grid file"},
        bad_call{tools::render_main, "vegdune-render", {"@ragged.txt", "-o", "@out.png"}, "give --size"},
        bad_call{tools::render_main, "vegdune-render", {"@words.txt", "-o", "@out.png"}, "cell (2, 0)"},
        bad_call{tools::render_main, "vegdune-render", {"@heights.txt", "--size", "6x4", "-o", "@out.png"},
                 "holds 18 values in 3 rows, but the grid is 6 x 4 cells (from --size)"},
        bad_call{tools::render_main, "vegdune-render", {"@heights.txt", "--shadow", "1", "-o", "@out.png"}, "DX,DY"},
        bad_call{tools::render_main, "vegdune-render", {"@heights.txt", "--scale", "0", "-o", "@out.png"}, "--scale"},
        bad_call{tools::render_main, "vegdune-render", {"@heights.txt", "-o", "@nodir/out.png"}, "cannot write"},
        bad_call{tools::stats_main, "vegdune-stats", {"@nowhere"}, "no such run directory"},
        bad_call{tools::stats_main, "vegdune-stats", {"@"}, "not a run directory"},
        bad_call{tools::stats_main, "vegdune-stats", {"@", "--colour"}, "--colour"}));

} // namespace
