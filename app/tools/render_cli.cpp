/*
 * Runs the vegdune-render command: it declares the options of a figure or an animation, collects
 * them in one render_request and passes that to render_figures. The options for a printed page are
 * added by declare_page_options to the same CLI::App. The request is filled during parsing and
 * read by the lambda given to parse_and_run, which then reports the file, its size and, where
 * there is one, the profile of a transect.
 */
#include "app/tools/cli.h"
#include "app/tools/page_options.h"
#include "ensemble/render_figures.h"

namespace tools {

namespace {

// Passed to the CLI::App as its description. It states how panels, sizes and vegetation grids are
// found, so it has to change along with that behaviour.
const char* const HELP = "Draws landscapes as a figure: each panel hillshaded sand (pale high, dark low), bare ground in\n"
                         "grey and vegetation in green, in a north-up frame (row 0 at the top) with ticks in cells or\n"
                         "metres, a label and an arrow of the wind its period blew; under the panels one legend of heights\n"
                         "(slabs, or metres with --slab-thickness), vegetation and, with --shadow, the wind shadow.\n"
                         "A PANEL is a height grid file, a run directory DIR (its latest state: its results once it has\n"
                         "saved them, else its last snapshot, else its input), or DIR:input, DIR:results, DIR:snapshot:K\n"
                         "(the snapshot at iteration K) or DIR:snapshot:last, so that one run's before and after can\n"
                         "stand side by side. All panels share one height scale.\n"
                         "The vegetation beside a height grid is found by turning \"heights\" into \"vegetation\" in its\n"
                         "name, or given with --vegetation. A grid file's size comes from --size, else --parameters,\n"
                         "else its run directory, else its rows (one row a line, as this system writes them); a file\n"
                         "whose content does not have that size is refused.\n"
                         "-o writes PNG, SVG or PDF by the name's extension. --animate FILE.gif (or .mp4 when ffmpeg is\n"
                         "on the PATH) plays the snapshots of run directories, one height scale across the frames.";

// Binds every option to a field of r, which CLI11 fills later, so r must outlive the parse. The
// numbers carry a rule with their bounds and unit; most other options are added without one, and
// what they hold is left to render_figures.
void declare_render_options(CLI::App& app, render_request& r) {
    app.add_option("PANELS", r.panel_names, "height grids, run directories, or DIR:input, DIR:results, DIR:snapshot:K")
        ->required();
    app.add_option("-o,--output", r.output, "the picture to write: .png, .svg or .pdf");
    app.add_option("--animate", r.animation, "an animation of the run directories' snapshots: .gif, or .mp4 with ffmpeg");
    // 655.35 seconds is 65535 hundredths, the longest delay the 16-bit field of a GIF frame can
    // hold; 0.01 is one hundredth, its smallest step above 0.
    add_real(app, "--delay", r.delay, range_rule(0.01, 655.35, "seconds"),
             "seconds each frame of an animation shows (default 0.2)");
    // Unlike --delay this may be 0.
    add_real(app, "--hold", r.hold, range_rule(0, 655.35, "seconds"),
             "seconds the last frame shows before the animation starts again (default 1.5)");
    add_whole(app, "--columns", r.options.columns, whole_rule{1, 1000, "panels"},
              "panels a row (default: up to 3 in one row, more in a near-square grid)");
    // Only the order on the command line ties a label to its panel, so a label cannot be given for
    // the second panel without one for the first.
    app.add_option("--label", r.labels, "label of a panel, once for each panel in order (default: file, run and iteration)");
    app.add_option("--title", r.options.title, "a title above the panels");
    // With a thickness of 0.05 metres and a slab height of 0.1 a cell's side is 0.05 / 0.1 = 0.5
    // metres.
    add_real(app, "--slab-thickness", r.options.slab_thickness, above_rule(0, "metres"),
             "metres a slab is thick: heights and distances in metres (a cell's side is the slab thickness over "
             "the slab height)");
    app.add_option("--size", r.size, "grid size N or NXxNY");
    app.add_option("--parameters", r.parameters, "parameter file giving the size, slab height and shadow angle");
    app.add_option("--vegetation", r.vegetation, "vegetation grid, once for each height grid in order");
    app.add_flag("--no-vegetation", r.no_vegetation, "leave the plants out");
    app.add_flag("--results", r.results, "for a run directory given alone, its results (refused until it has saved them)");
    app.add_option("--wind", r.wind, "the wind DX,DY to draw as an arrow (default: the run's wind at that iteration)");
    // Negative directions are accepted beside positive ones: -45 and 315 both put the light in the
    // north-west.
    add_real(app, "--light", r.options.cells.light_azimuth, range_rule(-360, 360, "degrees"),
             "compass direction of the light, degrees: 0 from the top (north), 90 from the right (default 315)");
    add_real(app, "--altitude", r.options.cells.light_altitude, range_rule(1, 90, "degrees"),
             "height of the light above the horizon, degrees, 1 to 90 (default 45)");
    add_real(app, "--exaggeration", r.options.cells.exaggeration, above_rule(0, "", 1000.0),
             "vertical exaggeration of the shading (default 1)");
    app.add_option("--shadow", r.shadow, "mark the cells in the wind shadow of the wind DX,DY");
    add_real(app, "--slab-height", r.slab_height, above_rule(0),
             "slab thickness over cell side (default: parameters, else 0.1)");
    add_real(app, "--shadow-angle", r.shadow_angle, between_rule(0, 90, "degrees"),
             "shadow angle, degrees (default: parameters, else 15)");
    // At scale 4 a grid of 100 x 100 cells covers 400 x 400 pixels.
    add_whole(app, "--scale", r.options.cells.scale, whole_rule{1, 64, "pixels"},
              "pixels a cell, 1 to 64 (default: a panel of about 360 pixels, 1 for grids of 360 cells and more)");
    app.add_flag("--no-legend", r.no_legend, "no legend under the panels");
    // CLI11 lists options in the order they were declared, so the place of this call is the place
    // of the page options in --help.
    declare_page_options(app, r.page);
    // expected(0, 1) makes the value optional, so --dunes may stand alone; a value that is given
    // has to be one of the two choices.
    add_choice(app, "--dunes", r.dunes, {"classes", "ids"},
               "outline each dune in the colour of its class, draw the crests, label the dunes by class or id")
        ->expected(0, 1)->default_str("classes"); // --dunes alone: classes
}

} // namespace

int render_main(int argc, const char* const* argv) {
    CLI::App app{HELP, "vegdune-render"};
    // Holds the defaults until parsing; the lambda below captures it by reference and so reads the
    // parsed values.
    render_request request;
    declare_render_options(app, request);
    return parse_and_run(app, argc, argv, [&] {
        const render_written written = render_figures(request);
        // A count of 0 frames means a still picture. Its size is printed with the unit the result
        // carries, as not every format is measured in pixels; an animation always is.
        if (written.frames > 0) {
            std::printf("wrote %s: %zu frames of %d x %d pixels\n", written.file.c_str(), written.frames, written.width,
                        written.height);
        } else {
            std::printf("wrote %s: %d x %d %s\n", written.file.c_str(), written.width, written.height, written.unit);
        }
        // The profile's name is tested before it is dereferenced, as a figure without a transect
        // has none.
        if (written.profile) std::printf("wrote %s: the profile along the transect\n", written.profile->c_str());
        return 0;
    });
}

} // namespace tools
