// Dunes, crests, field figures and tracks on shapes placed by the test, whose answers are known.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <tuple>

#include "analysis/dunes.h"
#include "picture/dune_overlay.h"
#include "rundir/run_directory.h"

namespace tools {
namespace {

// A flat, bare grid, stored row after row: cell (x, y) is at y * nx + x.
dune_grid level(int nx, int ny, int height = 0) {
    dune_grid g;
    g.nx = nx;
    g.ny = ny;
    g.height.assign(static_cast<std::size_t>(nx) * ny, height);
    g.vegetation.assign(g.height.size(), 0.0f);
    return g;
}

// The remainder is taken twice because % keeps the sign: on 120 columns x = -1 gives -1, then 119,
// while x = 120 gives 0. It returns a reference, so shapes drawn over an edge are written on the
// far side.
int& at(dune_grid& g, int x, int y) {
    x = ((x % g.nx) + g.nx) % g.nx;
    y = ((y % g.ny) + g.ny) % g.ny;
    return g.height[static_cast<std::size_t>(y) * g.nx + x];
}

// Sets the cells within `radius` of (cx, cy), round the torus, by f(distance, dx, dy); returns how many.
long paint(dune_grid& g, int cx, int cy, double radius, const std::function<void(int&, double, int, int)>& f) {
    // Counts the calls of f, which equals the number of cells as long as the disc is narrower than
    // the grid; the tests use it as the exact area.
    long count = 0;
    // Rounded up so that the square scanned holds the whole disc: radius 9.5 scans -10 to 10, and
    // the distance test drops what lies outside.
    const int r = static_cast<int>(std::ceil(radius));
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            const double d = std::hypot(dx, dy);
            if (d > radius) continue;
            f(at(g, cx + dx, cy + dy), d, dx, dy);
            ++count;
        }
    }
    return count;
}

// Crests and dunes of one landscape, kept together because the second is found with the help of
// the first.
struct analysed {
    crest_map crests;
    dune_map dunes;
};
// Crests come first, as find_dunes takes them. Unless told otherwise the wind blows towards larger
// x, on which the shapes below rely.
analysed analyse(const dune_grid& g, wind_period wind = {1, 0, 0}) {
    analysed a;
    a.crests = find_crests(g, wind);
    a.dunes = find_dunes(g, wind, a.crests);
    return a;
}

// The depth of the even layer of sand under the discs.
struct disc_case {
    int sheet;
};
class DiscsOnSheets : public ::testing::TestWithParam<disc_case> {};

// The first disc is centred on the corner cell, so it lies in all four corners of the grid. It
// must still come out as one dune centred on 0,0, where a plain mean of its column numbers, 0 to 6
// and 114 to 119, would land far inside the grid.
TEST_P(DiscsOnSheets, AreCountedMeasuredAndCentredAcrossTheSeam) {
    const int sheet = GetParam().sheet;
    dune_grid g = level(120, 90, sheet);
    const auto raise = [](int& h, double, int, int) { h += 10; };
    const long seam = paint(g, 0, 0, 6.0, raise);    // across both seams
    const long inner = paint(g, 60, 45, 8.0, raise);
    const analysed a = analyse(g);
    ASSERT_EQ(a.dunes.dunes.size(), 2u);
    // The floor found must be the sheet itself, which is why each cell of a disc counts 10 towards
    // the volume below, whatever the sheet.
    EXPECT_EQ(a.dunes.floor, sheet);
    const dune& first = a.dunes.dunes[0];
    const dune& second = a.dunes.dunes[1];
    EXPECT_EQ(first.area, seam);
    EXPECT_EQ(first.volume, 10 * seam);
    EXPECT_EQ(first.max_height, 10);
    EXPECT_DOUBLE_EQ(first.x, 0.0);
    EXPECT_DOUBLE_EQ(first.y, 0.0);
    EXPECT_EQ(second.area, inner);
    EXPECT_EQ(second.volume, 10 * inner);
    EXPECT_DOUBLE_EQ(second.x, 60.0);
    EXPECT_DOUBLE_EQ(second.y, 45.0);
    // Radius 6 spans the columns -6 to 6, 13 cells along the wind; radius 8 spans 17 rows across
    // it.
    EXPECT_DOUBLE_EQ(first.length, 13.0);
    EXPECT_DOUBLE_EQ(second.width, 17.0);
}
// Bare ground and two depths of sheet must give the same areas, volumes and centres.
INSTANTIATE_TEST_SUITE_P(Sheets, DiscsOnSheets, ::testing::Values(disc_case{0}, disc_case{2}, disc_case{5}));

TEST(Dunes, ConesOnBareGroundKeepAllTheirSandAndAThinRippledSheetStaysInterdune) {
    dune_grid g = level(100, 100, 2);
    for (int y = 0; y < 100; ++y) {
        // Since 7x + 3y leaves the same remainder by 3 as x, the ripples are stripes: with the
        // layer of 2, the heights run 1, 2, 3 along x.
        for (int x = 0; x < 100; ++x) at(g, x, y) += (x * 7 + y * 3) % 3 - 1; // ripples of +-1 slab
    }
    for (const auto& [cx, cy] : {std::pair{20, 20}, std::pair{70, 30}, std::pair{40, 80}}) {
        paint(g, cx, cy, 9.5, [&](int& h, double d, int, int) {
            // 20 at the centre, 2 at distance 9 and 1 at the rim. It is written only where it
            // rises above the ripples, so a cone adds sand and digs no ring into the sheet.
            const int cone = static_cast<int>(std::lround(20 - 2 * d));
            if (cone > h) h = cone;
        });
    }
    const analysed a = analyse(g);
    EXPECT_EQ(a.dunes.dunes.size(), 3u);
    for (const dune& d : a.dunes.dunes) {
        EXPECT_EQ(d.max_height, 20 - a.dunes.floor);
        // A disc of radius 9.5 holds about 284 cells and the grid 10000, so the bound leaves room
        // for the foot of a cone but not for the sheet.
        EXPECT_LT(d.area, 400); // the sheet is not taken in
    }
}

// None of the wavelengths divides the 200 cells of the long side (200 / 23.3 is about 8.6), so the
// wave does not close at the seam. The tolerance of 1% is 0.233 cells for 23.3, so the nearest
// whole spacing, 23, would fail.
TEST(Field, FindsTheSpacingOfASinusoidOfNonIntegerWavelength) {
    for (const double wavelength : {23.3, 17.8, 41.7}) {
        for (const bool along_x : {true, false}) {
            dune_grid g = level(along_x ? 200 : 60, along_x ? 60 : 200);
            for (int y = 0; y < g.ny; ++y) {
                for (int x = 0; x < g.nx; ++x) {
                    const double s = along_x ? x : y;
                    at(g, x, y) = static_cast<int>(std::lround(20 + 10 * std::sin(2 * M_PI * s / wavelength)));
                }
            }
            // The wind is turned with the wave, so that the crests lie across it in both cases.
            const wind_period wind = along_x ? wind_period{1, 0, 0} : wind_period{0, 1, 0};
            const analysed a = analyse(g, wind);
            const field_figures f = measure_field(g, wind, a.dunes, a.crests);
            EXPECT_NEAR(f.spacing_along, wavelength, 0.01 * wavelength) << wavelength << (along_x ? " along x" : " along y");
            EXPECT_EQ(f.spacing_across, 0.0); // straight crests never repeat across the wind
        }
    }
}

// A flat top of 10 with sheer sides on bare ground, so the shape handed in decides exactly where
// the brink runs.
dune_grid mesa(int nx, int ny, const std::function<bool(int, int)>& inside) {
    dune_grid g = level(nx, ny);
    for (int y = 0; y < ny; ++y) {
        for (int x = 0; x < nx; ++x) at(g, x, y) = inside(x, y) ? 10 : 0;
    }
    return g;
}

TEST(Crests, CountEndsAndJunctionsOfABrinkLine) {
    // The figures expected for a brink line; the length is in cells, where a diagonal step counts
    // as the square root of 2.
    struct crest_case {
        const char* name;
        std::function<bool(int, int)> inside;
        int ends, junctions;
        double length;
    };
    // With the wind towards larger x the brink is the edge at x = 30. Across the whole grid it
    // closes over the seam, 60 steps with no end; from y = 5 to 35 it is 31 cells, so 30 steps and
    // two ends.
    const std::vector<crest_case> cases = {
        {"across the grid", [](int x, int) { return x >= 10 && x <= 30; }, 0, 0, 60.0},
        {"ending", [](int x, int y) { return x >= 10 && x <= 30 && y >= 5 && y <= 35; }, 2, 0, 30.0},
        {"forked",
         [](int x, int y) {
             // The brink forks at (31, 21), from where one arm goes on at x = 30 and the other
             // runs diagonally to (45, 35); column 31 is left empty below the fork to part them.
             // Straight steps: 15 before the fork and 13 after it, 28 in all. Diagonal steps: one
             // into the fork, one back to x = 30 and 14 along the slanted arm, 16 in all.
             if (y < 5 || y > 35) return false;
             if (x >= 10 && x <= 30) return true;
             if (y == 21) return x == 31;
             return y >= 22 && x >= 32 && x <= 30 + (y - 20);
         },
         3, 1, 28.0 + 16.0 * std::sqrt(2.0)},
    };
    for (const crest_case& c : cases) {
        const dune_grid g = mesa(80, 60, c.inside);
        const crest_map crests = find_crests(g, {1, 0, 0});
        EXPECT_EQ(crests.ends, c.ends) << c.name;
        EXPECT_EQ(crests.junctions, c.junctions) << c.name;
        EXPECT_NEAR(crests.length, c.length, 1e-9) << c.name;
        // A straight brink lies at right angles to the wind. The slanted arm pulls the mean angle
        // away from 90, hence the wide margin for the fork.
        EXPECT_NEAR(crests.angle, 90.0, c.junctions ? 25.0 : 1e-9) << c.name;
    }
}

TEST(Crests, AreTracedAsLinesThroughEveryBrinkCell) {
    // The same shape as the "ending" case above, here judged by the path of its line.
    const dune_grid g = mesa(80, 60, [](int x, int y) { return x >= 10 && x <= 30 && y >= 5 && y <= 35; });
    const crest_map crests = find_crests(g, {1, 0, 0});
    ASSERT_EQ(crests.polylines.size(), 1u);
    // One point for each row from 5 to 35, in order from one end to the other.
    ASSERT_EQ(crests.polylines[0].size(), 31u);
    EXPECT_EQ(crests.polylines[0].front(), (std::pair<double, double>{30, 5}));
    EXPECT_EQ(crests.polylines[0].back(), (std::pair<double, double>{30, 35}));
}

// A shape drawn on a bare, level grid of 120 x 100, and the class it must be given under a wind
// towards larger x.
struct class_case {
    const char* name;
    std::function<void(dune_grid&)> make;
    dune_class expected;
};

class Classes : public ::testing::TestWithParam<class_case> {};

TEST_P(Classes, AShapeMadeToBeOneIsCalledSo) {
    dune_grid g = level(120, 100);
    GetParam().make(g);
    const analysed a = analyse(g);
    // The shape must hold together as one dune, or the class of the first would say little about
    // it.
    ASSERT_EQ(a.dunes.dunes.size(), 1u) << GetParam().name;
    const dune& d = a.dunes.dunes[0];
    // Compared by name, so that a failure prints the two classes as words, followed by the
    // measurements listed after it.
    EXPECT_STREQ(class_name(d.kind), class_name(GetParam().expected))
        << GetParam().name << ": horns " << d.horns << " pointing " << d.horn_direction << ", vegetated " << d.vegetated_fraction
        << ", " << d.length << " x " << d.width << ", slip face " << d.slip_face;
}

// A disc of height 8 with a second disc cut out of it to the ground; the order matters, as the cut
// must come last. On row 50 the body spans x = 48 to 72. A cut moved by 6 takes 56 to 76 and
// leaves horns pointing downwind; one moved by -6 takes 44 to 64, leaving the nose at 65 to 72 and
// the arms upwind.
void crescent(dune_grid& g, int hollow_dx, bool vegetated_arms) {
    paint(g, 60, 50, 12.0, [](int& h, double, int, int) { h = 8; });
    paint(g, 60 + hollow_dx, 50, 10.0, [](int& h, double, int, int) { h = 0; });
    if (!vegetated_arms) return;
    // Plants cover the columns below 64, which takes in the arms of the crescent cut at -6 and
    // leaves its nose bare.
    for (int y = 0; y < g.ny; ++y) {
        for (int x = 0; x < 64; ++x) g.vegetation[static_cast<std::size_t>(y) * g.nx + x] = 0.6f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Classes,
    ::testing::Values(
        class_case{"crescent, horns downwind", [](dune_grid& g) { crescent(g, 6, false); }, dune_class::barchan},
        class_case{"crescent, vegetated arms upwind", [](dune_grid& g) { crescent(g, -6, true); }, dune_class::parabolic},
        class_case{"ridge across the grid",
                   [](dune_grid& g) {
                       // Integer division makes steps two cells wide, from 1 at x = 40 to 10 at x
                       // = 59, and then a sheer drop to the ground: a long slope upwind and a
                       // steep face downwind. It fills all rows, so it has no horns or ends.
                       for (int y = 0; y < g.ny; ++y) {
                           for (int x = 40; x < 60; ++x) at(g, x, y) = (x - 40) / 2 + 1;
                       }
                   },
                   dune_class::transverse_ridge},
        class_case{"small mound on a plant",
                   [](dune_grid& g) {
                       // 6 at the centre and 2 at distance 4, small beside the other shapes.
                       paint(g, 30, 30, 4.0, [&](int& h, double d, int, int) { h = static_cast<int>(6 - d); });
                       for (float& v : g.vegetation) v = 1.0f;
                   },
                   dune_class::nebkha},
        class_case{"gentle cone",
                   [](dune_grid& g) { paint(g, 50, 50, 12.0, [](int& h, double d, int, int) { h = static_cast<int>(13 - d); }); },
                   dune_class::dome}));

// A shift round the torus fills each cell once, so the copy serves for the size and the
// vegetation. The vegetation itself is not moved, which makes no difference for the bare grids
// used here.
dune_grid moved(const dune_grid& g, int k, int j) {
    dune_grid m = g;
    for (int y = 0; y < g.ny; ++y) {
        for (int x = 0; x < g.nx; ++x) at(m, x + k, y + j) = g.at(x, y);
    }
    return m;
}

// Four dunes of different radii, the one at x = 128 lying over the seam, are followed through
// shifts that include none at all and one close to half the grid.
TEST(Tracks, ALandscapeMovedByWholeCellsMovesEveryDuneByExactlyThat) {
    dune_grid a = level(130, 110);
    for (const auto& [cx, cy, r] : {std::tuple{10, 10, 7.0}, std::tuple{70, 40, 9.0}, std::tuple{100, 90, 5.0}, std::tuple{128, 55, 6.0}}) {
        paint(a, cx, cy, r, [&](int& h, double d, int, int) { h = static_cast<int>(std::lround(3 * (r - d))) + 2; });
    }
    for (const auto& [k, j] : {std::pair{7, -3}, std::pair{-12, 5}, std::pair{0, 0}, std::pair{64, 54}}) {
        const dune_grid b = moved(a, k, j);
        const analysed da = analyse(a), db = analyse(b);
        const dune_tracks t = track_dunes(a, da.dunes, b, db.dunes);
        // The nearest way round the torus. The shift 64, 54 stays as it is, being just under half
        // of 130 and 110; a longer one would come out as the shorter way back.
        const double kx = std::remainder(k, 130.0), jy = std::remainder(j, 110.0);
        EXPECT_NEAR(t.field_dx, kx, 1e-6);
        EXPECT_NEAR(t.field_dy, jy, 1e-6);
        // One link for each dune, so nothing was taken to be born, lost, merged or split.
        ASSERT_EQ(t.links.size(), 4u);
        for (const track_link& link : t.links) {
            EXPECT_EQ(link.event, "moved");
            // The displacement of a dune must be exact, while that of the field is allowed a
            // rounding error.
            EXPECT_EQ(link.dx, kx);
            EXPECT_EQ(link.dy, jy);
        }
    }
}

// On row 20 the two discs of the first grid span x = 13 to 23 and 27 to 37, and the one of the
// second, 16 to 34, overlaps both. The split on row 70 is the reverse: 61 to 79 becomes 59 to 69
// and 71 to 81. The last two discs have no partner in the other grid.
TEST(Tracks, TellMergesSplitsBirthsAndDeaths) {
    dune_grid a = level(100, 100), b = level(100, 100);
    const auto raise = [](int& h, double, int, int) { h = 10; };
    paint(a, 18, 20, 5, raise), paint(a, 32, 20, 5, raise); // two that merge
    paint(b, 25, 20, 9, raise);
    paint(a, 70, 70, 9, raise);                             // one that splits
    paint(b, 64, 70, 5, raise), paint(b, 76, 70, 5, raise);
    paint(a, 20, 80, 4, raise);                             // one that dies
    paint(b, 80, 20, 4, raise);                             // one born
    const analysed da = analyse(a), db = analyse(b);
    const dune_tracks t = track_dunes(a, da.dunes, b, db.dunes);
    std::map<std::string, int> events;
    for (const track_link& link : t.links) ++events[link.event];
    // A merge gives a link for each dune that goes into it, and a split one for each that comes
    // out, hence two of each.
    EXPECT_EQ(events["merge"], 2);
    EXPECT_EQ(events["split"], 2);
    EXPECT_EQ(events["death"], 1);
    EXPECT_EQ(events["birth"], 1);
    // The lookups above create a missing key, so this does not prove the four present; it shows
    // that no other event, such as "moved", was reported.
    EXPECT_EQ(events.size(), 4u);
}

// Cell (1, 1) goes 5, 8, 6: its gain of 3 and loss of 2 must be kept apart, not netted to 1. Cell
// (2, 2) goes 5, 5, 1 and loses 4. The map starts empty and adds up over both calls.
TEST(Changes, AddUpErosionAndDepositionOverSuccessiveLandscapes) {
    dune_grid a = level(4, 3, 5), b = a, c = a;
    at(b, 1, 1) = 8;
    at(c, 1, 1) = 6;
    at(c, 2, 2) = 1;
    change_map map;
    add_changes(map, a, b);
    add_changes(map, b, c);
    EXPECT_EQ(map.deposition[1 * 4 + 1], 3);
    EXPECT_EQ(map.erosion[1 * 4 + 1], 2);
    EXPECT_EQ(map.erosion[2 * 4 + 2], 4);
    // Grids of different sizes are refused rather than compared cell by cell.
    EXPECT_THROW(add_changes(map, a, level(3, 3)), std::invalid_argument);
}

} // namespace
} // namespace tools

namespace tools {
namespace {

// The tables' one declaration is what the docs describe: every column has its line in docs/dunes.md.
TEST(DuneTables, EveryColumnIsDescribedInTheDocs) {
    // If the page cannot be opened the text is empty, and each column is then reported as not
    // described.
    std::ifstream in(std::string(VEGDUNE_SOURCE_DIR) + "/docs/dunes.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string docs = text.str();
    const auto described = [&](const std::string& name) {
        // A name may stand alone in its table cell, or first, last or in the middle of a list
        // parted by commas. Matching the separators too keeps a short name from being found inside
        // a longer one.
        return docs.find("| " + name + " |") != std::string::npos || docs.find("| " + name + ",") != std::string::npos ||
               docs.find(", " + name + " |") != std::string::npos || docs.find(", " + name + ",") != std::string::npos;
    };
    for (const auto& c : dune_columns()) EXPECT_TRUE(described(c.name)) << c.name << " of dunes.csv";
    for (const auto& c : field_columns()) EXPECT_TRUE(described(c.name)) << c.name << " of field.csv";
}

} // namespace
} // namespace tools

namespace tools {
namespace {

// The overlay outlines a barchan in the colour of its class and draws its crest in red.
TEST(DuneOverlay, OutlinesEachDuneInItsClassColourAndDrawsTheCrests) {
    auto land = new_landscape();
    default_parameters(*land);
    land->size_x = 120;
    land->size_y = 100;
    dune_grid g = level(120, 100);
    crescent(g, 6, false);
    // The shape is drawn on a dune_grid and copied into the landscape, since the overlay draws
    // from a landscape; the analysis below reads it back from there.
    for (int x = 0; x < 120; ++x) {
        for (int y = 0; y < 100; ++y) land->cells[x][y] = cell{static_cast<std::int16_t>(g.at(x, y)), 0.0f, 0};
    }
    const analysed a = analyse(grid_of(*land));
    ASSERT_EQ(a.dunes.dunes.size(), 1u);
    const rgb_image image = dune_overlay(*land, a.dunes, a.crests, dune_overlay_options{false, 3});
    // 120 cells at 3 pixels each.
    EXPECT_EQ(image.width, 360);
    // In the raster, above the key that shows every colour.
    const auto has = [&](colour c) {
        // The grid's 100 rows take 300 pixel rows, of three bytes a pixel; the scan stops there.
        for (std::size_t k = 0; k + 2 < static_cast<std::size_t>(image.width) * 300 * 3; k += 3) {
            if (image.pixels[k] == c.r && image.pixels[k + 1] == c.g && image.pixels[k + 2] == c.b) return true;
        }
        return false;
    };
    EXPECT_TRUE(has(class_colour(dune_class::barchan)));
    EXPECT_TRUE(has({220, 20, 20}));
    // Colours of classes the dune does not have must be absent, which shows that the outline
    // follows the class found.
    EXPECT_FALSE(has(class_colour(dune_class::transverse_ridge)));
    EXPECT_FALSE(has(class_colour(dune_class::dome)));
}

} // namespace
} // namespace tools
