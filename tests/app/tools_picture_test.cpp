// Figures, animations and plots, checked by what they must show.
#include <gif_lib.h>

#include <memory>

#include "io/run_files.h"
#include "picture/animation.h"
#include "picture/dune_overlay.h"
#include "picture/figure.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

// A level landscape of height h without plants, on which a test then changes single cells. Cells
// outside sx by sy are left as new_landscape made them. The height is stored in 16 bits, so h has
// to fit.
std::unique_ptr<landscape> sheet(int sx, int sy, int h) {
    auto land = tools::new_landscape();
    land->size_x = sx;
    land->size_y = sy;
    for (int x = 0; x < sx; ++x) {
        for (int y = 0; y < sy; ++y) land->cells[x][y] = cell{static_cast<std::int16_t>(h), 0.0f, 0};
    }
    return land;
}

// Pixels are stored row by row from the top, three bytes each: in a picture 360 wide, pixel (2, 1)
// starts at byte (360 + 2) * 3 = 1086. The bounds are not checked, so the caller keeps x and y
// inside the picture.
std::array<int, 3> pixel(const tools::rgb_image& image, int x, int y) {
    const unsigned char* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// Pixels of the region that differ between two pictures of one size.
int differing(const tools::rgb_image& a, const tools::rgb_image& b, tools::pixel_rect r) {
    // The rectangle must lie inside both pictures. A pixel counts once, however many of its
    // channels differ and by however much.
    int count = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) count += pixel(a, x, y) != pixel(b, x, y);
    }
    return count;
}

// Counts pixels that are not exactly white, so the grey edges of smoothed text count too. A result
// of 0 means an empty region.
int not_white(const tools::rgb_image& image, tools::pixel_rect r) {
    int count = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) count += pixel(image, x, y) != std::array<int, 3>{255, 255, 255};
    }
    return count;
}

// The colour's channels are rounded to whole numbers before the comparison, and each may be off by
// slack, the limit included. A slack of 0 asks for the exact colour.
bool near(std::array<int, 3> got, tools::colour want, int slack = 2) {
    return std::abs(got[0] - std::lround(want.r)) <= slack && std::abs(got[1] - std::lround(want.g)) <= slack &&
           std::abs(got[2] - std::lround(want.b)) <= slack;
}

TEST(Figure, KnownCellsHaveTheirColoursAtTheirPlace) {
    auto land = sheet(12, 8, 5);
    land->cells[0][0].height = 0;       // bare ground, top left
    land->cells[11][7].height = 9;      // the highest cell, bottom right
    land->cells[6][3].vegetation = 1.0f; // a plant
    land->cells[4][6].height = 1;       // the lowest sand
    tools::figure_options options;
    options.cells.light_altitude = 90; // light from straight above: every slope as lit as level ground, or darker
    // The panel holds a bare pointer, so the landscape must live until the picture is drawn.
    const std::vector<tools::figure_panel> panels{{land.get(), "test", wind_period{1, 0, 0}}};
    const tools::figure_size layout = tools::measure_figure(panels, options);
    const tools::rgb_image image = tools::figure_image(panels, options);
    ASSERT_EQ(image.width, layout.width);
    ASSERT_EQ(image.height, layout.height);
    ASSERT_EQ(layout.cells.size(), 1u);
    const int scale = layout.scale;
    // The wider side decides: 360 / 12 = 30.
    EXPECT_EQ(scale, 30); // 12 cells wide: scaled up to a readable 360 pixels
    EXPECT_EQ(layout.cells[0].width, 12 * scale);
    EXPECT_EQ(layout.cells[0].height, 8 * scale);
    // Takes the middle of the cell's square, 15 pixels in from its corner at this scale, where a
    // line drawn along the cells' edges does not reach.
    const auto centre = [&](int x, int y) {
        return pixel(image, layout.cells[0].x + x * scale + scale / 2, layout.cells[0].y + y * scale + scale / 2);
    };
    // The lowest and highest cell of this landscape, so that the expected colour comes from the
    // same range the figure uses.
    const tools::height_span span{0, 9};
    EXPECT_TRUE(near(centre(0, 0), tools::bare_colour()));
    // Level cells from straight above keep the legend's colour exactly.
    EXPECT_TRUE(near(centre(2, 2), tools::sand_colour(5, span)));
    const auto plant = centre(6, 3);
    // The plant is tested by hue and not by an exact colour, since its cover is mixed with the
    // ground and lit.
    EXPECT_GT(plant[1], plant[0] + 40); // green
    const auto high = centre(11, 7);
    const auto low = centre(4, 6);
    // The three channels are added up as a measure of brightness.
    EXPECT_GT(high[0] + high[1] + high[2], low[0] + low[1] + low[2] + 150); // pale high, dark low
    // Row 0 is the top: the bare cell is at the top left, not the bottom left.
    EXPECT_FALSE(near(centre(0, 7), tools::bare_colour(), 20));
}

TEST(Figure, LabelAndLegendAreDrawn) {
    auto land = sheet(20, 20, 4);
    land->cells[3][3].vegetation = 0.6f;
    // Draws the same landscape with one thing changed at a time, so that a difference between two
    // pictures has one cause.
    const auto draw = [&](const std::string& label, bool legend, bool shadow) {
        tools::figure_options options;
        options.legend = legend;
        options.cells.mark_shadow = shadow;
        return tools::figure_image({{land.get(), label, std::nullopt}}, options);
    };
    // Measured with a label and the default legend, like the labelled picture below, so its
    // rectangles can be used on that one.
    const tools::figure_size layout = tools::measure_figure({{land.get(), "x", std::nullopt}}, tools::figure_options{});
    const auto labelled = draw("run A, iteration 300", true, false);
    const auto unlabelled = draw("", true, false);
    EXPECT_GT(differing(labelled, unlabelled, layout.labels[0]), 100); // the text was rendered
    EXPECT_EQ(differing(labelled, unlabelled, layout.cells[0]), 0);    // and nothing else moved
    // A legend with the vegetation bar: green pixels below the panels.
    ASSERT_GT(layout.legend.height, 0);
    int green = 0;
    for (int y = layout.legend.y; y < layout.legend.y + layout.legend.height; ++y) {
        for (int x = 0; x < labelled.width; ++x) {
            const auto p = pixel(labelled, x, y);
            // A pixel counts as green when that channel leads both others by more than 30, which
            // leaves out greys and sand.
            green += p[1] > p[0] + 30 && p[1] > p[2] + 30;
        }
    }
    EXPECT_GT(green, 50);
    const auto shadowed = draw("run A, iteration 300", true, true);
    EXPECT_GT(differing(shadowed, labelled, layout.legend), 50); // the shadow's colour is named
    const auto bare = draw("run A, iteration 300", false, false);
    // Without a legend the picture gets shorter, and its last ten rows are plain margin. A legend
    // that was hidden but still measured would fail the first check, one still drawn would fail
    // the second.
    EXPECT_LT(bare.height, labelled.height);
    EXPECT_EQ(not_white(bare, {0, bare.height - 10, bare.width, 10}), 0);
}

TEST(Figure, PanelsFillAGridOfColumns) {
    auto land = sheet(30, 10, 3);
    // Measures a figure of equal panels without drawing it. A column count of 0 leaves the choice
    // to the layout, which puts two panels side by side, as the equal widths below show.
    const auto size = [&](int panels, int columns) {
        tools::figure_options options;
        options.columns = columns;
        return tools::measure_figure(std::vector<tools::figure_panel>(panels, {land.get(), "p", std::nullopt}), options);
    };
    const auto row = size(2, 0);
    const auto square = size(4, 2);
    const auto column = size(4, 1);
    EXPECT_EQ(square.width, row.width);
    EXPECT_GT(square.height, row.height);
    EXPECT_LT(column.width, square.width);
    EXPECT_EQ(square.cells[2].x, square.cells[0].x); // third panel starts the second row
    EXPECT_GT(square.cells[2].y, square.cells[0].y);
    EXPECT_EQ(column.cells[3].x, column.cells[0].x);
    // A grid of 360 cells and more is drawn one pixel a cell; small ones larger.
    EXPECT_EQ(tools::auto_scale(701, 701), 1);
    EXPECT_EQ(tools::auto_scale(1, 1), 64);
    // 360 / 150 is 2.4, which is rounded up to 3 so that the panel reaches the readable width. A
    // single cell would need 360 and is held at the upper limit of 64.
    EXPECT_EQ(tools::auto_scale(150, 150), 3);
}

// Panels of grids beyond 1024 cells a side show every step-th cell, so that the
// picture stays of a readable size; an asked scale is kept as asked.
TEST(Figure, LargeGridsAreDownsampledToAReadablePanel) {
    EXPECT_EQ(tools::auto_step(1024, 5), 1);
    EXPECT_EQ(tools::auto_step(1025, 5), 2);
    // The larger side decides, whichever it is: 4096 / 1024 = 4. One cell over the limit, 1025,
    // already takes step 2.
    EXPECT_EQ(tools::auto_step(3, 4096), 4);
    // 2050 / 1024 is just over 2, so the step is 3. Both sides are then rounded up: 2050 / 3 gives
    // 684 and 7 / 3 gives 3, so the last cells that do not fill a step still get a pixel.
    const auto land = sheet(2050, 7, 3); // step 3: 684 x 3 pixels
    const tools::figure_size layout = tools::measure_figure({{land.get(), "x", std::nullopt}}, tools::figure_options{});
    EXPECT_EQ(layout.cells[0].width, 684);
    EXPECT_EQ(layout.cells[0].height, 3);
    // Draws the cells alone, at scale 1 and step 3, to show that the raster has the size the
    // layout promised.
    const tools::rgb_image raster = tools::render_cells(*land, tools::render_options{}, {3, 3}, 1, 3);
    EXPECT_EQ(raster.width, 684);
    EXPECT_EQ(raster.height, 3);
    EXPECT_EQ(pixel(raster, 683, 2), pixel(raster, 0, 0)); // a level sheet: every pixel alike, the last one drawn
    tools::figure_options asked;
    asked.cells.scale = 1;
    // A scale given by the caller switches the downsampling off, so the panel is as wide as the
    // grid.
    EXPECT_EQ(tools::measure_figure({{land.get(), "x", std::nullopt}}, asked).cells[0].width, 2050);
}

// The periods repeat in a cycle of 3 + 2 = 5 iterations. Iterations 1 to 3 were made by the first
// wind, 4 and 5 by the second, and 6 begins the cycle again. Iteration 0 was made by no wind and
// shows the first.
TEST(Figure, WindOfThePeriodShown) {
    model_record record{};
    record.periods[0] = wind_period{1, 0, 3};
    record.periods[1] = wind_period{0, 0, 0}; // no length: passed over
    record.periods[2] = wind_period{0, 1, 2};
    for (int k = 3; k < PERIOD_COUNT; ++k) record.periods[k] = wind_period{0, 0, 0};
    const std::pair<long long, wind_period> cases[] = {{0, {1, 0, 3}}, {1, {1, 0, 3}}, {3, {1, 0, 3}},
                                                      {4, {0, 1, 2}}, {5, {0, 1, 2}}, {6, {1, 0, 3}}};
    for (const auto& [iteration, wind] : cases) {
        const wind_period got = tools::wind_at(record, iteration);
        EXPECT_EQ(got.dx, wind.dx) << iteration;
        EXPECT_EQ(got.dy, wind.dy) << iteration;
    }
    // Calm is decided by the direction alone: both parts are 0, though the period has a length.
    EXPECT_EQ(tools::wind_text({0, 0, 5}), "calm");
    EXPECT_EQ(tools::wind_text({-1, 2, 5}), "wind -1,2");
}

// A run with snapshots, through the programs themselves.
void snapshotted_run(const std::string& dir, const char* seed = "3") {
    ASSERT_EQ(init({dir, "--preset", "nebkhas", "--size", "24x16", "--iterations", "6", "--season", "2"}).status, 0);
    const outcome o = run({dir, "--seed", seed, "--every", "2", "--progress", "none"});
    ASSERT_EQ(o.status, 0) << o.err;
}

TEST(Render, WritesTheFormatItsNameAsksFor) {
    scratch s;
    snapshotted_run(s / "run");
    // The last name shows that the ending is recognised in capitals too.
    for (const char* name : {"f.png", "f.svg", "f.pdf", "F.PNG"}) {
        const outcome o = render({s / "run:input", s / "run:results", "-o", s / name});
        ASSERT_EQ(o.status, 0) << name << o.err;
        // The picture is written under this temporary name first, and a successful call must leave
        // none behind.
        EXPECT_FALSE(tools::is_file(s / (std::string(name) + ".partial")));
    }
    // A PNG file starts with a byte that is not text, and the letters come after it.
    EXPECT_EQ(read_file(s / "f.png").substr(1, 3), "PNG");
    EXPECT_NE(read_file(s / "f.svg").find("<svg"), std::string::npos);
    EXPECT_EQ(read_file(s / "f.pdf").rfind("%PDF", 0), 0u);
    tools::rgb_image image;
    std::string reason;
    ASSERT_TRUE(tools::read_png(s / "f.png", image, reason)) << reason;
    // A grid 24 cells wide is scaled by 360 / 24 = 15, so two panels take 720 pixels, and the
    // margins make the picture wider than that.
    EXPECT_GT(image.width, 2 * 24 * 15); // two panels, each scaled up to a readable size
}

// The line each picture ends with: pixels, or the points an SVG or PDF is drawn
// in for a page; an animation's frames; the profile of a transect after it.
TEST(Render, SaysWhatItWroteInItsUnit) {
    scratch s;
    snapshotted_run(s / "run");
    const std::string size = "[0-9]+ x [0-9]+";
    // The expected text is a pattern because the size of the picture depends on its layout, while
    // the unit and the file name are fixed.
    const struct {
        std::vector<std::string> args;
        std::string says; // a pattern, "@" standing for the scratch folder
    } cases[] = {
        {{"@run", "-o", "@f.png"}, "wrote @f.png: " + size + " pixels\n"},
        {{"@run", "-o", "@f.svg"}, "wrote @f.svg: " + size + " pixels\n"},
        {{"@run", "-o", "@p.png", "--width-mm", "90"}, "wrote @p.png: " + size + " pixels\n"},
        {{"@run", "-o", "@p.svg", "--width-mm", "90"}, "wrote @p.svg: " + size + " points\n"},
        {{"@run", "-o", "@p.pdf", "--width-mm", "90"}, "wrote @p.pdf: " + size + " points\n"},
        {{"@run", "-o", "@t.png", "--transect", "1,1:20,10"},
         "wrote @t.png: " + size + " pixels\nwrote @t_transect.png: the profile along the transect\n"},
        {{"@run", "--animate", "@a.gif"}, "wrote @a.gif: 4 frames of " + size + " pixels\n"},
    };
    const auto scratched = [&](std::string text) {
        // The search goes on behind the inserted folder name, so an "@" in that name is not
        // replaced in its turn.
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + s.dir.size())) {
            text.replace(at, 1, s.dir + "/");
        }
        return text;
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(scratched(a));
        const outcome o = render(args);
        ASSERT_EQ(o.status, 0) << o.err;
        // The whole output has to match, so an extra line fails as well as a wrong one.
        EXPECT_TRUE(matches_whole(o.out, scratched(c.says))) << o.out;
    }
    // The help says what a bare DIR draws.
    EXPECT_NE(render({"--help"}).out.find("a run directory DIR (its latest state: its results once it has\nsaved them, "
                                          "else its last snapshot, else its input)"),
              std::string::npos);
}

// --dunes alone is --dunes classes, wherever it stands among the options.
TEST(Render, DunesWithoutAValueAreClasses) {
    scratch s;
    snapshotted_run(s / "run");
    ASSERT_EQ(render({s / "run", "--dunes", "classes", "-o", s / "named.png"}).status, 0);
    // In the first call -o follows directly and must not be taken as the value; in the second
    // there is nothing after the option. Both write the same file, and each is compared before the
    // next call replaces it.
    for (const std::vector<std::string>& args : {std::vector<std::string>{s / "run", "--dunes", "-o", s / "bare.png"},
                                                std::vector<std::string>{s / "run", "-o", s / "bare.png", "--dunes"}}) {
        const outcome o = render(args);
        ASSERT_EQ(o.status, 0) << o.err;
        // Comparing bytes works because the same figure gives the same file, with no time or name
        // inside it.
        EXPECT_EQ(read_file(s / "bare.png"), read_file(s / "named.png"));
    }
    const outcome wrong = render({s / "run", "--dunes=class", "-o", s / "x.png"});
    EXPECT_NE(wrong.err.find("--dunes must be classes or ids"), std::string::npos) << wrong.err;
}

TEST(Render, SnapshotsAndResultsOfOneRunSideBySide) {
    scratch s;
    snapshotted_run(s / "run");
    // Four panels in two columns: the last snapshot, at iteration 6, and the results fill the
    // second row.
    const outcome o = render({s / "run:snapshot:0", s / "run:snapshot:4", s / "run:snapshot:last", s / "run:results",
                              "--columns", "2", "-o", s / "grid.png"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The last snapshot is the result: same landscape, so same cells.
    tools::rgb_image image;
    std::string reason;
    ASSERT_TRUE(tools::read_png(s / "grid.png", image, reason)) << reason;
    // The heights do not matter here: the sheet has the run's size and serves to find where the
    // panels lie.
    auto land = sheet(24, 16, 0);
    const tools::figure_size layout = tools::measure_figure(
        std::vector<tools::figure_panel>(4, {land.get(), "x", std::nullopt}), [] {
            // The lambda is called on the spot, as a way to set one option inside the argument.
            tools::figure_options o;
            o.columns = 2;
            return o;
        }());
    ASSERT_EQ(image.width, layout.width);
    tools::pixel_rect last = layout.cells[2];
    tools::pixel_rect results = layout.cells[3];
    int differ = 0;
    for (int y = 0; y < last.height; ++y) {
        // Compares the two panels at the same place relative to their own corners, as they lie
        // side by side in one picture.
        for (int x = 0; x < last.width; ++x) differ += pixel(image, last.x + x, last.y + y) != pixel(image, results.x + x, results.y + y);
    }
    EXPECT_EQ(differ, 0);
    // The snapshot picture of vegdune-run is such a figure too, labelled with its iteration.
    ASSERT_TRUE(tools::read_png(s / "run/snapshots/landscape_000004.png", image, reason)) << reason;
    const tools::figure_size one = tools::measure_figure({{land.get(), "x", std::nullopt}}, tools::figure_options{});
    // The run's own picture is as wide as a single-panel figure, and its label area is not empty.
    EXPECT_EQ(image.width, one.width);
    EXPECT_GT(not_white(image, one.labels[0]), 100);
}

struct bad_render {
    std::vector<std::string> args;
    std::string says; // the whole line after "vegdune-render: ", "@" standing for the scratch folder
};

class RenderRefuses : public testing::TestWithParam<bad_render> {};

// The failed call must give the complete error text, not just part of it, and leave no picture.
// The inputs are made first, so that the call fails for the reason of its case and not for want of
// a file.
TEST_P(RenderRefuses, InOneLineAndWritesNothing) {
    scratch s;
    snapshotted_run(s / "run");
    // A grid of 20 by 20, so 400 values, for the case that asks for another size.
    auto land = sheet(20, 20, 2);
    write_grids(*land, s / "big.txt", s / "big_vegetation.txt", s / "big_changes.txt");
    // Six values in one row: the right number for a grid of 3 by 2, but not its rows. Counting
    // values alone would let this file through.
    write_file(s / "flat.txt", "1 2 3 4 5 6\n");
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        // An argument holds one "@" at most, so one replacement is enough here, while the expected
        // text below may name several files and is replaced in a loop.
        if (a.find('@') != std::string::npos) a.replace(a.find('@'), 1, s / "");
        args.push_back(a);
    }
    const outcome o = render(args);
    std::string says = GetParam().says;
    while (says.find('@') != std::string::npos) says.replace(says.find('@'), 1, s / "");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-render: " + says + "\n");
    // The names cover the outputs the cases ask for, the one without an extension included.
    for (const char* name : {"out.jpg", "out.png", "out.gif", "out", "out.mp4"}) EXPECT_FALSE(tools::is_file(s / name)) << name;
}

// Each case has one thing wrong in an otherwise good call, so its message cannot come from another
// check. The run has snapshots at 0, 2, 4 and 6, which is why 5 is refused and the four are
// listed.
INSTANTIATE_TEST_SUITE_P(
    Calls, RenderRefuses,
    testing::Values(
        bad_render{{"@run", "-o", "@out.jpg"},
                   "cannot write @out.jpg: .jpg files are not written here; give a name ending in .png, .svg or .pdf"},
        bad_render{{"@run", "-o", "@out"},
                   "cannot write @out: the name has no extension; give a name ending in .png, .svg or .pdf"},
        bad_render{{"@big.txt", "--size", "10", "-o", "@out.png"},
                   "@big.txt holds 400 values in 20 rows, but the grid is 10 x 10 cells (from --size), which needs 100; "
                   "give the size that matches the file"},
        bad_render{{"@flat.txt", "--size", "3x2", "-o", "@out.png"},
                   "@flat.txt holds 1 rows, row 1 of 6 values, but the grid is 3 x 2 cells (from --size): its rows do "
                   "not match the size"},
        bad_render{{"@run:snapshot:5", "-o", "@out.png"}, "@run has no snapshot at iteration 5; it has 0, 2, 4, 6"},
        bad_render{{"@run:later", "-o", "@out.png"},
                   "\"@run:later\": after a run directory give :input, :results or :snapshot:K"},
        bad_render{{"@run", "--animate", "@out.png"},
                   "cannot write @out.png: .png files are not written here; give a name ending in .gif or .mp4"},
        bad_render{{"@big.txt", "--animate", "@out.gif"},
                   "--animate draws the snapshots of run directories; @big.txt is not one"},
        bad_render{{"@run", "-o", "@out.png", "--altitude", "nan"},
                   "--altitude must be a number of degrees from 1 to 90, not \"nan\""},
        bad_render{{"@run", "-o", "@out.png", "--scale", "0"}, "--scale must be a whole number of pixels from 1 to 64, not \"0\""},
        bad_render{{"@run", "-o", "@out.png", "--label", "a", "--label", "b"},
                   "2 --label for 1 panels: give one for each panel at most"},
        bad_render{{"@run", "-o", "@out.png", "--colums", "2"}, "unknown option --colums; did you mean --columns?"}));

// The parts of an animation the tests look at. Delays are in hundredths of a second, as the format
// stores them, and one_palette stays true while no frame brings colours of its own.
struct gif_frames {
    int count = 0;
    int width = 0, height = 0;
    std::vector<int> delays;
    bool one_palette = true;
};

// Fails the running test without leaving it when the file cannot be read. A file that cannot be
// opened gives 0 frames, so the caller's count fails too.
gif_frames read_gif(const std::string& file) {
    gif_frames frames;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif) {
        ADD_FAILURE() << "not a GIF: " << GifErrorString(error);
        return frames;
    }
    // Reads the frames and their extensions into memory; the count and the delays are available
    // only after this.
    if (DGifSlurp(gif) != GIF_OK) ADD_FAILURE() << "the GIF does not read whole";
    frames.count = gif->ImageCount;
    frames.width = gif->SWidth;
    frames.height = gif->SHeight;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock control;
        DGifSavedExtensionToGCB(gif, i, &control);
        frames.delays.push_back(control.DelayTime);
        // A frame without a colour map of its own uses the one of the whole file. Separate maps
        // could make the same colour flicker from frame to frame.
        frames.one_palette = frames.one_palette && gif->SavedImages[i].ImageDesc.ColorMap == nullptr;
        // A frame as wide as the canvas is a full picture and not a patch over the frame before.
        EXPECT_EQ(gif->SavedImages[i].ImageDesc.Width, gif->SWidth);
    }
    DGifCloseFile(gif, &error);
    return frames;
}

TEST(Animate, OneFramePerSnapshotWithItsDelay) {
    scratch s;
    snapshotted_run(s / "run");
    const outcome o = render({s / "run", "--animate", s / "run.gif", "--delay", "0.3", "--hold", "2"});
    ASSERT_EQ(o.status, 0) << o.err;
    const gif_frames frames = read_gif(s / "run.gif");
    EXPECT_EQ(frames.count, 4); // iterations 0, 2, 4, 6
    // 0.3 seconds are 30 hundredths. The last frame gets the hold of 2 seconds, 200, in place of
    // the delay and not on top of it.
    EXPECT_EQ(frames.delays, (std::vector<int>{30, 30, 30, 200}));
    EXPECT_TRUE(frames.one_palette);
    EXPECT_FALSE(tools::is_file(s / "run.gif.partial"));
    // Two runs side by side, frame by frame: wider, as many frames.
    snapshotted_run(s / "other", "4");
    // The two runs have different seeds but the same snapshot iterations, which is what lets them
    // be shown together.
    ASSERT_EQ(render({s / "run", s / "other", "--animate", s / "two.gif"}).status, 0);
    const gif_frames two = read_gif(s / "two.gif");
    EXPECT_EQ(two.count, 4);
    EXPECT_EQ(two.delays.back(), 150); // the default hold
    EXPECT_GT(two.width, frames.width);
}

TEST(Animate, RefusesWhatItCannotMake) {
    scratch s;
    snapshotted_run(s / "run");
    // Set up but not yet run, so the directory is valid and has no snapshots.
    ASSERT_EQ(init({s / "bare", "--size", "24x16", "--iterations", "6"}).status, 0);
    outcome o = render({s / "bare", "--animate", s / "out.gif"});
    EXPECT_EQ(o.err, "vegdune-render: " + s / "bare" + " has no snapshots to animate; run it with vegdune-run --every N\n");
    // A snapshot every 3 gives 0, 3 and 6 against 0, 2, 4 and 6, so the frames of the two runs
    // cannot be paired.
    ASSERT_EQ(run({s / "bare", "--seed", "1", "--every", "3", "--progress", "none"}).status, 0);
    o = render({s / "run", s / "bare", "--animate", s / "out.gif"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("snapshots stand at different iterations"), std::string::npos) << o.err;
    // The skip leaves the test at this point, so the checks above are made on every machine and
    // the rest just where ffmpeg is absent.
    if (tools::on_path("ffmpeg")) GTEST_SKIP() << "ffmpeg is on the PATH, so an .mp4 is made";
    o = render({s / "run", "--animate", s / "out.mp4"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("ffmpeg, which is not on the PATH"), std::string::npos) << o.err;
    EXPECT_FALSE(tools::is_file(s / "out.mp4"));
}

// Counts exact matches, so the blended pixels at the edges of a line do not count.
int count_colour(const tools::rgb_image& image, std::array<int, 3> want) {
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) count += pixel(image, x, y) == want;
    }
    return count;
}

TEST(Plot, OneLinePerRunInALegend) {
    scratch s;
    snapshotted_run(s / "a", "3");
    snapshotted_run(s / "b", "4");
    outcome o = stats({s / "a", "--plot", s / "one.png"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = stats({s / "a", s / "b", "--plot", s / "two.png", "--label", "seed 3", "--label", "seed 4"});
    ASSERT_EQ(o.status, 0) << o.err;
    tools::rgb_image one, two;
    std::string reason;
    ASSERT_TRUE(tools::read_png(s / "one.png", one, reason)) << reason;
    ASSERT_TRUE(tools::read_png(s / "two.png", two, reason)) << reason;
    EXPECT_EQ(one.width, two.width);
    // The colours of the first and the second run's line. The second must not appear in a plot of
    // one run.
    const std::array<int, 3> first{0, 114, 178}, second{213, 94, 0};
    EXPECT_GT(count_colour(one, first), 200); // five panels of lines and the legend's stroke
    EXPECT_EQ(count_colour(one, second), 0);
    EXPECT_GT(count_colour(two, second), 200);
    // The labels are written: the legend differs from one made with other labels.
    ASSERT_EQ(stats({s / "a", s / "b", "--plot", s / "renamed.png", "--label", "x", "--label", "y"}).status, 0);
    tools::rgb_image renamed;
    ASSERT_TRUE(tools::read_png(s / "renamed.png", renamed, reason)) << reason;
    // The region is the lower right part, where the legend stands. Both fractions round down, so
    // 2/3 and 1/3 of the width together do not pass the edge.
    EXPECT_GT(differing(two, renamed, {two.width * 2 / 3, two.height / 2, two.width / 3, two.height / 2}), 50);
    // The part with the curves is equal to the last pixel: other labels must neither move nor
    // rescale it.
    EXPECT_EQ(differing(two, renamed, {0, 0, two.width * 2 / 3, two.height}), 0);
    // The CSV of several runs names the run in a first column.
    o = stats({s / "a" + ":all", s / "b" + ":all", "--label", "seed 3"});
    EXPECT_EQ(o.out.rfind("run,set,iteration,", 0), 0u) << o.out;
    // One label for two runs goes to the first; the second is named by its directory, as the next
    // line checks. The results have no iteration, which leaves that column empty.
    EXPECT_NE(o.out.find("\nseed 3,input,0,"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\n" + s / "b" + ",output,,"), std::string::npos) << o.out;
}

// A grid too large to show whole is drawn a pixel for every two cells: its
// dunes must be drawn at that shrink, inside the panel, and nowhere else.
TEST(Figure, DuneMarksOfADownsampledPanelStayOnTheirDunesInsideThePanel) {
    // 1100 cells are over the limit of 1024, so the step is 2 and the panel is 550 pixels wide.
    auto land = sheet(1100, 1100, 0);
    for (int x = 960; x < 1040; ++x) {
        for (int y = 960; y < 1040; ++y) {
            const double d = std::hypot(x - 1000.0, y - 1000.0);
            // A cone 20 high at cell (1000, 1000) that falls by one for each cell of distance: 10
            // cells away it is 10 high, and beyond 20 it is held at 0. It lies near the far
            // corner, where a wrong shrink would move the marks furthest.
            land->cells[x][y].height = static_cast<std::int16_t>(std::max(0L, std::lround(20 - d)));
        }
    }
    const std::vector<tools::figure_panel> panels{{land.get(), "big", wind_period{1, 0, 0}}};
    tools::figure_options plain, marked;
    marked.dunes = tools::figure_options::dune_marks::classes;
    // Measured for the marked figure, whose legend is the longer one; the panel lies at the same
    // place in both.
    const tools::figure_size layout = tools::measure_figure(panels, marked);
    ASSERT_EQ(layout.cells[0].width, 550);
    const tools::rgb_image without = tools::figure_image(panels, plain), with = tools::figure_image(panels, marked);
    // The regions below are compared pixel by pixel, which needs rows of the same length.
    ASSERT_EQ(without.width, with.width);
    const tools::pixel_rect c = layout.cells[0];
    // Round the panel nothing changes down to the legend (which gains the key of the classes).
    const int below = c.y + c.height + 1;
    // The four strips above, left, right and below together surround the panel. The right and
    // lower ones start one pixel further out, which leaves room for the panel's edge.
    EXPECT_EQ(differing(without, with, {0, 0, with.width, c.y}), 0);
    EXPECT_EQ(differing(without, with, {0, c.y, c.x, c.height}), 0);
    EXPECT_EQ(differing(without, with, {c.x + c.width + 1, c.y, with.width - c.x - c.width - 1, c.height}), 0);
    EXPECT_EQ(differing(without, with, {0, below, with.width, layout.legend.y - below}), 0);
    // The legend gains the key of the outline colours: a swatch of each class.
    const auto shown = [&](const tools::rgb_image& image, tools::colour want) {
        int count = 0;
        // The region is cut at the picture's height because the layout belongs to the marked
        // figure. The plain one has a shorter legend and may end sooner, and pixel() does not
        // check its bounds.
        for (int y = layout.legend.y; y < std::min(image.height, layout.legend.y + layout.legend.height); ++y) {
            for (int x = 0; x < image.width; ++x) count += near(pixel(image, x, y), want, 0);
        }
        return count;
    };
    for (int k = 0; k < tools::DUNE_CLASS_COUNT; ++k) {
        const tools::colour c = tools::class_colour(static_cast<tools::dune_class>(k));
        // Asks for 20 pixels more than the plain figure has, since a class colour may also happen
        // to occur there. The colour must match exactly.
        EXPECT_GT(shown(with, c), shown(without, c) + 20) << tools::class_name(static_cast<tools::dune_class>(k));
    }
    // The outline stands round cell (1000, 1000), pixel (500, 500) of the panel.
    EXPECT_GT(differing(without, with, {c.x + 485, c.y + 485, 30, 30}), 0);
    // Pixels up to 400 are cells up to 800, far from the dune, so a mark here would have been
    // drawn at a wrong scale.
    EXPECT_EQ(differing(without, with, {c.x, c.y, 400, 400}), 0);
}

} // namespace
