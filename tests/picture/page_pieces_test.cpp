// The pieces of figures for a page: the files' coordinates on the axes, the
// scale bar, colour maps of heights, page sizes and the transect.
#include <gtest/gtest.h>

#include <functional>

#include "options/option_rules.h"
#include "picture/colour_maps.h"
#include "picture/map_frame.h"
#include "picture/page.h"
#include "picture/transect.h"
#include "rundir/run_directory.h"
#include "tests/formats/formats_test_support.h"
#include "tests/support/run_dir.h"
#include "tests/support/refusal_text.h"

namespace {

using namespace tools;

using test_support::refusal;

TEST(ScaleBar, IsARoundLengthThatFits) {
    // The bar is the largest of 1, 2 or 5 times a power of ten that does not exceed the room: 260
    // gives 200, and 4999 gives 2000 because 5000 is just too long. An exact fit counts (20 gives
    // 20), and room below 1 gives 0.
    const std::pair<double, double> cases[] = {{0.5, 0}, {1, 1}, {7.3, 5}, {19, 10}, {20, 20}, {260, 200}, {1000, 1000}, {4999, 2000}};
    for (const auto& [room, length] : cases) EXPECT_EQ(scale_bar_for(room).metres, length) << room;
    EXPECT_EQ(distance_text(2500), "2.5 km");
    EXPECT_EQ(distance_text(50), "50 m");
}

TEST(MapFrame, TheFilesCoordinatesRunNorthwardFromTheSouthWestCorner) {
    const georeference at{500000, 4000000, ""};
    // Ten columns and five rows of 2 m cells. The reference point is the south-west corner, so
    // north is 4000000 + 5 * 2 = 4000010.
    const map_extent e = extent_of(10, 5, 2, &at);
    EXPECT_EQ(e.west, 500000);
    EXPECT_EQ(e.north, 4000010);
    EXPECT_EQ(e.row_of(4000010), 0);     // the northern edge is row 0
    EXPECT_EQ(e.row_of(4000000), 5);     // the southern edge the last
    // Columns come back as fractions: (500003 - 500000) / 2 = 1.5, the middle of the second cell.
    EXPECT_EQ(e.column_of(500003), 1.5);
    // With cell size 0 and no georeference, one cell counts as one unit from an origin of 0, so
    // north equals the row count.
    const map_extent cells = extent_of(10, 5, 0, nullptr);
    EXPECT_EQ(cells.unit(), "cells");
    EXPECT_EQ(cells.north, 5);
    EXPECT_EQ(axes_note(cells, false), "x, y: the grid files' coordinates (cells), y northward");
}

TEST(Transect, TakesTheCellsUnderTheLineNorthRowFirst) {
    auto land = formats_test::marked_landscape(10, 5); // height 100 y + x
    const map_extent e = extent_of(10, 5, 0, nullptr);
    // y = 4.5 is half a cell below the north edge at 5, hence row 0, where the marked height is
    // simply the column.
    const auto samples = sample_transect(*land, e, parse_transect("--transect", "0.5,4.5:9.5,4.5"));
    // The line is 9 cells long: 18 half-cell steps make 19 samples.
    ASSERT_EQ(samples.size(), 19u); // every half cell and both ends
    for (const transect_sample& s : samples) {
        EXPECT_EQ(s.row, 0);
        EXPECT_EQ(s.height, s.column);
    }
    EXPECT_EQ(samples.back().column, 9);
    EXPECT_EQ(samples.back().distance, 9);
    // Down the west edge from the north: rows 0 to 4.
    const auto down = sample_transect(*land, e, parse_transect("--transect", "0,5:0,0"));
    EXPECT_EQ(down.front().height, 0);
    // y = 0 maps to row 5, one past the end, so the sampler has to pull it back to row 4 for the
    // height 400.
    EXPECT_EQ(down.back().height, 400); // the south edge belongs to the last row
}

TEST(Transect, RefusesWhatIsNoLineOrLiesOutsideTheGrid) {
    auto land = formats_test::marked_landscape(10, 5);
    const map_extent e = extent_of(10, 5, 2, nullptr);
    // The text parses well; only sampling knows the extent (10 * 2 by 5 * 2), so this refusal is a
    // tool_error, unlike the option_error of malformed text below.
    EXPECT_EQ(refusal<tool_error>([&] { sample_transect(*land, e, parse_transect("--transect", "0,0:30,2")); }),
              "--transect: the point (30, 2) lies outside the grid, which spans x 0 to 20 and y 0 to 10 (m)");
    // A missing colon, a coordinate that is not finite, and two equal ends, which would leave no
    // direction to step in.
    const std::pair<const char*, const char*> bad[] = {
        {"1,2,3,4", "--transect must be X0,Y0:X1,Y1 (the line's two ends in the figure's coordinates), not \"1,2,3,4\""},
        {"1,nan:2,3", "--transect must be X0,Y0:X1,Y1 (the line's two ends in the figure's coordinates), not \"1,nan:2,3\""},
        {"1,2:1,2", "--transect 1,2:1,2 has two ends at one point: a line has length"}};
    for (const auto& [text, message] : bad) {
        EXPECT_EQ(refusal<option_error>([&] { parse_transect("--transect", text); }), message);
    }
}

TEST(Page, AWidthInMillimetresGivesItsPixelsAndLeavesTheCellsTheRest) {
    const page_size page{85, 300};
    // 85 / 25.4 * 300 = 1003.9, rounded to 1004.
    EXPECT_EQ(output_width(page, picture_format::png), 1004);
    // A PDF is measured at 72 points an inch whatever the page's resolution: 85 / 25.4 * 72 =
    // 240.9.
    EXPECT_EQ(output_width(page, picture_format::pdf), 241); // points
    // Layout lengths count 96 to the inch, which is also why text of 10 is 7.5 points: 85 mm is
    // 321.26, and less 121.3 for the surroundings, 100 units of cells get a scale of 1.9996.
    EXPECT_NEAR(cells_scale_for(page, 121.3, 100), 2.0, 1e-3);
    EXPECT_EQ(text_points(10), 7.5);
    // 20 mm is about 76 layout units, less than the 200 already taken up beside the cells.
    EXPECT_EQ(refusal<tool_error>([&] { cells_scale_for(page_size{20, 300}, 200, 100); }),
              "a figure 20 mm wide cannot hold its text and frames beside the cells at a legible size; give a width "
              "of at least 60 mm");
}

TEST(ColourMaps, SandIsTheFiguresOwnAndTheOthersRunEndToEnd) {
    // The span reaches below zero so that the loop also compares negative heights and bare ground
    // at 0.
    const height_span span{-3, 40};
    for (int h = -3; h <= 40; ++h) {
        const colour a = height_colour(height_map::sand, h, span), b = sand_colour(h, span);
        EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << h;
    }
    // Height 1, not the span's low of -3, takes the dark end of viridis (red 68); the span's top
    // takes the yellow end (blue 37).
    const colour low = height_colour(height_map::viridis, 1, span), high = height_colour(height_map::viridis, 40, span);
    EXPECT_EQ(low.r, 68);
    EXPECT_EQ(high.b, 37);
    const colour bare = height_colour(height_map::terrain, 0, span);
    EXPECT_EQ(bare.r, bare_colour().r); // bare ground looks alike under every map
    EXPECT_EQ(height_map_named("--colours", "gray"), height_map::grey);
    EXPECT_EQ(refusal<option_error>([] { height_map_named("--colours", "virdis"); }),
              "--colours must be sand, grey, viridis or terrain, not \"virdis\"; did you mean viridis?");
}

TEST(TransectFigure, IsDrawnAtTheWidthOfThePage) {
    test_support::run_dir dir;
    auto land = formats_test::marked_landscape(40, 20);
    const map_extent e = extent_of(40, 20, 2, nullptr);
    // The ends are the centres of the north-west and south-east corner cells of an 80 by 40 m
    // grid.
    const transect_line line = parse_transect("--transect", "1,39:79,1");
    transect_options o;
    o.slab_thickness = 0.1;
    o.unit = "m";
    o.page = {85, 300};
    write_transect_figure(dir.file("t.png"), sample_transect(*land, e, line), line, o);
    rgb_image image;
    std::string why;
    // Stop here if the file cannot be read back, since the width checked next would mean nothing.
    ASSERT_TRUE(read_png(dir.file("t.png"), image, why)) << why;
    EXPECT_EQ(image.width, 1004);
    EXPECT_EQ(refusal<tool_error>([&] {
                  // The lambda changes the shared options, so code added after this check would
                  // start from the refused 60 mm page.
                  o.page = {60, 300};
                  write_transect_figure(dir.file("n.png"), sample_transect(*land, e, line), line, o);
              }),
              "a transect 60 mm wide cannot hold its text and plots at a legible size; give a width of at least 85 mm");
}

} // namespace
