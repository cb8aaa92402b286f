/*
 * Checks how landscapes are drawn and measured, first on grids built in memory and then through
 * the command-line tools. The in-memory tests start from a level grid, shape a few cells so that
 * the right answer can be worked out by hand, and pass it to the renderer or the statistics. The
 * tool tests work in a scratch directory, where init has to come before run, and run before any
 * statistics on snapshots or results; they then take the printed CSV apart row by row. The last
 * group gives the tools faulty arguments and expects a refusal that names the problem and leaves
 * no picture behind.
 */
#include <cmath>
#include <memory>

#include "picture/render.h"
#include "analysis/stats.h"
#include "io/run_files.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

// Sets the size first and then fills just the sx by sy cells in use. The height is narrowed to 16
// bits, so h has to fit in that range.
std::unique_ptr<landscape> flat(int sx, int sy, int h = 0) {
    auto land = tools::new_landscape();
    land->size_x = sx;
    land->size_y = sy;
    for (int x = 0; x < sx; ++x) {
        for (int y = 0; y < sy; ++y) land->cells[x][y] = cell{static_cast<std::int16_t>(h), 0.0f, 0};
    }
    return land;
}

// Gives the refusal tests valid grids to read, so that a call fails for the fault its case is
// about and not for a missing file.
void write_set(const landscape& land, const std::string& dir) {
    write_grids(land, dir + "/heights.txt", dir + "/vegetation.txt", dir + "/changes.txt");
}

// Scale 1 makes each cell one pixel, which lets the tests address pixels by cell coordinates. The
// options come by value, so the caller's own are left as they were.
tools::rgb_image draw(const landscape& land, tools::render_options options) {
    options.scale = 1;
    return tools::render_landscapes({&land}, options);
}

// Pixels lie row by row with three bytes each: in a picture 11 wide, cell (3, 1) starts at byte
// (11 + 3) * 3 = 42. The sum runs from 0 to 765, and it says nothing about hue.
int brightness(const tools::rgb_image& image, int x, int y) {
    const unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
    return p[0] + p[1] + p[2];
}

TEST(Render, TheSlopeFacingTheLightIsBrighter) {
    // A ridge across x at x = 5 (heights rising to it and falling after).
    auto land = flat(11, 4);
    for (int x = 0; x < 11; ++x) {
        // The ridge is symmetric: 20 at x = 5, and 14 at both x = 3 and x = 7. The two cells
        // compared below thus differ in the way they face, not in height.
        for (int y = 0; y < 4; ++y) land->cells[x][y].height = static_cast<std::int16_t>(20 - 3 * std::abs(x - 5));
    }
    tools::render_options from_left;
    // Azimuth 270 puts the light on the side of small x and 90 on the side of large x, so swapping
    // them must swap which flank is the brighter.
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
    // The grid has a single row, so the offset needs no y. Channels 0, 1 and 2 are red, green and
    // blue.
    const auto at = [&](int x, int channel) { return image.pixels[static_cast<std::size_t>(x) * 3 + channel]; };
    EXPECT_GT(at(8, 1), at(8, 0));        // green over red where plants grow
    // Cell 7 is bare and outside the lee, so it serves as the reference. The bytes are promoted to
    // int before 30 is added, so the sum cannot wrap at 256.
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
    // The wind blows along y, where each column has one height, so there is neither a lee nor a
    // crest to find.
    const tools::landscape_stats s = tools::measure(*land, wind_period{0, 1, 0});
    // Two rows of 0 + 2 + 4 + 2 slabs.
    EXPECT_EQ(s.sand_volume, 16);
    EXPECT_DOUBLE_EQ(s.mean_height, 2.0);
    EXPECT_EQ(s.max_height, 4);
    // The deviations from the mean of 2 are -2, 0, 2 and 0; their squares average 8 / 4 = 2,
    // dividing by the number of cells and not by one less.
    EXPECT_NEAR(s.height_sd, std::sqrt(2.0), 1e-12);
    EXPECT_DOUBLE_EQ(s.bare_fraction, 0.25);
    EXPECT_DOUBLE_EQ(s.vegetated_fraction, 0.5); // 0.3 counts, 0.29 does not
    // (0.3 + 0.29 + 1.0 + 0) / 4. The tolerance leaves room for the plants being stored as float,
    // which holds 0.3 only to about 1e-8.
    EXPECT_NEAR(s.mean_vegetation, 0.3975, 1e-7);
    EXPECT_DOUBLE_EQ(s.shadow_fraction, 0.0);
    EXPECT_DOUBLE_EQ(s.crest_spacing, 0.0); // level along the wind
}

TEST(Stats, ShadowFractionCountsTheLeeOfAPeak) {
    // slab_height 0.1, shadow angle 15 degrees: 10 slabs throw a lee of 3 cells downwind.
    auto land = flat(10, 1);
    land->cells[2][0].height = 10;
    // The peak is 1.0 high and the shadow line falls by tan 15° = 0.268 a cell: 0.73, 0.46 and
    // 0.20 over the next three cells, then below the ground. That is 3 cells of 10.
    EXPECT_DOUBLE_EQ(tools::measure(*land, wind_period{1, 0, 0}).shadow_fraction, 0.3);
    // The same peak on a grid turned by a quarter, so that a mix-up of x and y in the lee would
    // show.
    auto across = flat(1, 10);
    across->cells[0][2].height = 10;
    EXPECT_DOUBLE_EQ(tools::measure(*across, wind_period{0, 1, 0}).shadow_fraction, 0.3);
}

// A spacing of 0 stands for no crests along that wind.
struct spacing_case {
    wind_period wind;
    double spacing;
};

class CrestSpacing : public testing::TestWithParam<spacing_case> {};

TEST_P(CrestSpacing, IsTheWavelengthAlongTheWind) {
    // Ridges every 10 cells across x, with a weaker ripple of 4 cells on them.
    auto land = flat(40, 6);
    for (int x = 0; x < 40; ++x) {
        // Both waves fit a whole number of times into 40 cells, 4 and 10 times, so the pattern
        // meets itself at the edges. Heights stay between 2 and 18 slabs, and the ripple must not
        // be taken for the main spacing.
        const double h = 10 + 6 * std::sin(2 * M_PI * x / 10.0) + 2 * std::sin(2 * M_PI * x / 4.0);
        for (int y = 0; y < 6; ++y) land->cells[x][y].height = static_cast<std::int16_t>(std::lround(h));
    }
    EXPECT_NEAR(tools::crest_spacing(*land, GetParam().wind), GetParam().spacing, 1e-9);
}

// The wind's length and sign must not matter, hence -3,0 beside 1,0. For the slanted wind 2,1 the
// expected value is 10 times the cosine of its angle to x, 2 / sqrt(5), about 8.94.
INSTANTIATE_TEST_SUITE_P(Winds, CrestSpacing,
                         testing::Values(spacing_case{{1, 0, 0}, 10.0}, spacing_case{{-3, 0, 0}, 10.0},
                                         spacing_case{{0, 1, 0}, 0.0},
                                         spacing_case{{2, 1, 0}, 10.0 * 2.0 / std::sqrt(5.0)}));

TEST(Stats, OneRowPerGridSetInOrder) {
    scratch s;
    ASSERT_EQ(init({s / "run", "--size", "12x8", "--iterations", "4"}).status, 0);
    ASSERT_EQ(run({s / "run", "--seed", "9", "--every", "2", "--progress", "none", "--no-pictures"}).status, 0);
    const outcome o = stats({s / "run:all"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::istringstream lines(o.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // The header, the input, the snapshots at 0, 2 and 4, and the results.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], tools::stats_header() + ",sandless_fraction,unvegetated_fraction,lee_geometry");
    const char* starts[] = {"input,0,", "snapshot,0,", "snapshot,2,", "snapshot,4,", "output,,"};
    // rfind with position 0 matches only at the start of the row, so this is a prefix test. The
    // results row leaves its iteration empty, hence the two commas.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(rows[k + 1].rfind(starts[k], 0), 0u) << rows[k + 1];
    // Sand is conserved: the volume column is the same all the way.
    const auto volume = [](const std::string& row) {
        // The volume is the third column, so the third read leaves it in field.
        std::istringstream cells(row);
        std::string field;
        for (int k = 0; k < 3; ++k) std::getline(cells, field, ',');
        return field;
    };
    for (int k = 2; k <= 5; ++k) EXPECT_EQ(volume(rows[k]), volume(rows[1]));
    // 12 x 8 cells at 8 slabs each make 768, with no height asked of init.
    EXPECT_EQ(volume(rows[1]), std::to_string(12 * 8 * 8));
}

// The header stays at index 0, so the first grid set is at index 1.
std::vector<std::string> rows_of(const outcome& o) {
    std::vector<std::string> rows;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    return rows;
}

// Counts k from 0 and splits at every comma, with no regard for quotes. The row must reach that
// far: once it has run out, getline leaves the previous field in place.
std::string field_of(const std::string& row, int k) {
    std::istringstream cells(row);
    std::string field;
    for (int i = 0; i <= k; ++i) std::getline(cells, field, ',');
    return field;
}

// A bare DIR is the run's latest state, one row, as render and export take it;
// each part names its own row, DIR:all every set; --plot and --no-snapshots
// follow the run through every set.
TEST(Stats, ABareDirectoryIsTheLatestStateAndEachPartItsRow) {
    scratch s;
    ASSERT_EQ(init({s / "run", "--size", "12x8", "--iterations", "4"}).status, 0);
    // Before the run its latest state is its input; after a run without results, its last snapshot.
    std::vector<std::string> rows = rows_of(stats({s / "run"}));
    // One header and one row, even though nothing has been run yet.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].rfind("input,0,", 0), 0u) << rows[1];
    ASSERT_EQ(run({s / "run", "--seed", "9", "--every", "2", "--progress", "none", "--no-pictures"}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> starts;
    } cases[] = {
        {{s / "run"}, {"output,,"}},
        {{s / "run/"}, {"output,,"}},
        {{s / "run:input"}, {"input,0,"}},
        {{s / "run:results"}, {"output,,"}},
        {{s / "run:snapshot:2"}, {"snapshot,2,"}},
        {{s / "run:snapshot:last"}, {"snapshot,4,"}},
        {{s / "run:all"}, {"input,0,", "snapshot,0,", "snapshot,2,", "snapshot,4,", "output,,"}},
        {{s / "run:all", "--no-snapshots"}, {"input,0,", "output,,"}},
        {{s / "run", "--no-snapshots"}, {"input,0,", "output,,"}},
        {{s / "run", "--plot", s / "p.png", "-o", s / "p.csv"},
         {"input,0,", "snapshot,0,", "snapshot,2,", "snapshot,4,", "output,,"}},
        // The run column names the directory.
        {{s / "run:input", s / "run:snapshot:2"}, {s / "run,input,0,", s / "run,snapshot,2,"}},
    };
    // Each case lists how its rows must begin, in order; the number of rows is checked too, so an
    // extra set fails as surely as a missing one.
    for (const auto& c : cases) {
        const std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        outcome o = stats(c.args);
        ASSERT_EQ(o.status, 0) << shown << ": " << o.err;
        EXPECT_EQ(o.err, "") << shown;
        // With -o the rows go to a file and standard output holds just a note, so they are read
        // back from there.
        if (o.out.rfind("wrote ", 0) == 0) o.out = read_file(s / "p.csv");
        rows = rows_of(o);
        ASSERT_EQ(rows.size(), c.starts.size() + 1) << shown << ": " << o.out;
        for (std::size_t k = 0; k < c.starts.size(); ++k) {
            EXPECT_EQ(rows[k + 1].rfind(c.starts[k], 0), 0u) << shown << ": " << rows[k + 1];
            // The run was given seed 9, and even the input's row must carry it, although the input
            // was made before the run.
            EXPECT_NE(rows[k + 1].find(",9,"), std::string::npos) << shown << ": the run's seed, " << rows[k + 1];
        }
    }
    // The rows of a named part are those of the same set among every set.
    const std::vector<std::string> every = rows_of(stats({s / "run:all"}));
    // Among every set, index 1 is the input, 2 to 4 are the snapshots at 0, 2 and 4, and 5 is the
    // results.
    EXPECT_EQ(rows_of(stats({s / "run:snapshot:2"}))[1], every[3]);
    EXPECT_EQ(rows_of(stats({s / "run"}))[1], every[5]);
    const struct {
        std::string name;
        std::string says;
    } refused[] = {
        {s / "run:snapshot:3", "vegdune-stats: " + s / "run" + " has no snapshot at iteration 3"},
        {s / "run:everything", "vegdune-stats: \"" + s / "run:everything" +
                                   "\": after a run directory give :input, :results, :snapshot:K or :all\n"},
    };
    // Messages are compared by their beginning, so more text may follow. Standard output must stay
    // empty, which keeps a refused call from passing on half a table.
    for (const auto& r : refused) {
        const outcome o = stats({r.name});
        EXPECT_EQ(o.status, 1) << r.name;
        EXPECT_EQ(o.err.rfind(r.says, 0), 0u) << o.err;
        EXPECT_EQ(o.out, "") << r.name;
    }
    // The output guard knows the directory behind a part.
    const outcome over = stats({s / "run:input", "-o", s / "run/heights.txt"});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.err.find("would replace its input"), std::string::npos) << over.err;
}

// A named part carries the run's id only while the record vouches for it,
// as among every set; standard error says why not.
TEST(Stats, ANamedPartTheRecordDoesNotVouchForCarriesNoRunId) {
    scratch s;
    ASSERT_EQ(init({s / "made", "--size", "12x8", "--iterations", "4"}).status, 0);
    ASSERT_EQ(run({s / "made", "--seed", "9", "--every", "2", "--progress", "none", "--no-pictures"}).status, 0);
    // Column 11, counted from 0, holds the run id, and the messages expected below are built from
    // it.
    const std::string id = field_of(rows_of(stats({s / "made"}))[1], 11);
    ASSERT_EQ(id.size(), 32u) << id;
    // Puts another id of the same length into the row of iteration 2. The search includes the line
    // break before the row, and the 1 added steps over it; passing 11 commas then reaches the
    // start of the id. The row has to be there already.
    const auto other_run_of_snapshot_2 = [](const std::string& dir) {
        const std::string csv = dir + "/snapshots/stats.csv";
        std::string text = read_file(csv);
        const std::size_t row = text.find("\nsnapshot,2,") + 1;
        std::size_t at = row;
        for (int k = 0; k < 11; ++k) at = text.find(',', at) + 1;
        text.replace(at, text.find(',', at) - at, "0123456789abcdef0123456789abcdef");
        write_file(csv, text);
    };
    // The first two changes append an empty line, which leaves the numbers alone and alters just
    // the bytes; that is enough for a set to lose its run id.
    const struct {
        const char* part;
        std::function<void(const std::string&)> change;
        std::string says;
    } cases[] = {
        {"input", [](const std::string& dir) { write_file(dir + "/heights.txt", read_file(dir + "/heights.txt") + "\n"); },
         "the input files differ from those run " + id + " was made from; their row carries no run id"},
        {"results",
         [](const std::string& dir) { write_file(dir + "/outputheights.txt", read_file(dir + "/outputheights.txt") + "\n"); },
         "the results are not those run " + id + " wrote; their row carries no run id"},
        {"snapshot:2", other_run_of_snapshot_2, "1 snapshot in %s/snapshots is not of run " + id +
                                                    " (the one in %s/run.json) but of run 0123456789abcdef0123456789abcdef; its row "
                                                    "carries no run id"},
    };
    for (const auto& c : cases) {
        // The distance of c from the start of the array numbers the copy, which works because c is
        // a reference. A fresh copy for each case keeps one change from showing up in the next.
        const std::string dir = s / ("copy_" + std::to_string(&c - cases));
        std::filesystem::copy(s / "made", dir, std::filesystem::copy_options::recursive);
        c.change(dir);
        const outcome o = stats({dir + ":" + c.part});
        ASSERT_EQ(o.status, 0) << c.part << ": " << o.err;
        std::string says = c.says;
        // Fills in the directory, known only now, at each %s. The loop ends because the path put
        // in contains no %s itself.
        for (std::size_t at; (at = says.find("%s")) != std::string::npos;) says.replace(at, 2, dir);
        EXPECT_EQ(o.err, "vegdune-stats: " + says + "\n") << c.part;
        const std::vector<std::string> rows = rows_of(o);
        ASSERT_EQ(rows.size(), 2u) << o.out;
        // The row is still printed and the call succeeds; just the id and the column after it are
        // left empty.
        EXPECT_EQ(field_of(rows[1], 11), "") << rows[1];
        EXPECT_EQ(field_of(rows[1], 12), "") << rows[1];
    }
}

// One faulty call: program is both the name the tool is called by and the prefix its message must
// have, and says is a piece of that message. An argument starting with @ is a path in the scratch
// directory.
struct bad_call {
    int (*tool)(int, const char* const*);
    const char* program;
    std::vector<std::string> args;
    const char* says;
};

class RenderAndStatsRefuse : public testing::TestWithParam<bad_call> {};

TEST_P(RenderAndStatsRefuse, WithAClearMessage) {
    scratch s;
    // 6 x 3 cells, the source of the 18 values in 3 rows that the size message quotes.
    auto land = flat(6, 3, 1);
    write_set(*land, s.dir);
    // Rows of 3 and 2 values give no width to infer, so the tool has to ask for a size. In the
    // next file the x is the third value of the first row, cell (2, 0).
    write_file(s / "ragged.txt", "1 2 3\n4 5\n");
    write_file(s / "words.txt", "1 2 x\n4 5 6\n");
    std::vector<std::string> args;
    // Taken by value because it may be rewritten, while the parameter itself is const. The scratch
    // path is known only here, so the table of cases cannot hold it.
    for (std::string a : GetParam().args) {
        if (a.rfind("@", 0) == 0) a = s / a.substr(1);
        args.push_back(a);
    }
    const outcome o = call(GetParam().tool, GetParam().program, args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind(std::string(GetParam().program) + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
    // A refusal must come before the picture is written, or a failed call would leave a file that
    // looks like a result.
    EXPECT_FALSE(tools::is_file(s / "out.png"));
}

// Calls that are refused for some other reason than the one under test name a valid output or grid
// where they can; 6x4, for instance, needs 24 values where the file holds 18.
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
