#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/tools/cli.h"
#include "app/tools/page_options.h"
#include "rundir/output_guard.h"
#include "ensemble/contact_sheet.h"
#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "formats/grid_source.h"
#include "formats/run_snapshots.h"
#include "picture/animation.h"
#include "ensemble/dune_tables.h"
#include "picture/figure.h"

namespace tools {

namespace {

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}


bool is_run_directory(const std::string& dir) { return is_directory(dir) && is_file(run_path(dir, RUN_LIST_NAME)); }

// A snapshot file of vegdune-run: RUN/snapshots/heights_NNNNNN.txt; its iteration, or -1.
long snapshot_iteration(const std::string& file, std::string& run_dir) {
    const std::string dir = parent_of(file);
    const auto slash = file.rfind('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    const long iteration = numbered_file(name, "heights", "txt");
    if (iteration < 0) return -1;
    const std::string dir_name = dir.substr(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/') + 1);
    if (dir_name != "snapshots" || !is_run_directory(parent_of(dir))) return -1;
    run_dir = parent_of(dir);
    return iteration;
}

struct panel_source {
    std::string heights;
    std::string vegetation;
    grid_set snapshot; // a snapshot of a series, read whole; unset for text grids
    std::string label;
    std::string size_from;
    std::unique_ptr<landscape> land;
    std::optional<wind_period> wind;
    std::string run_dir; // the run the grids belong to; empty: none
};

struct render_request {
    std::vector<std::string> panel_names;
    std::vector<std::string> labels;
    std::vector<std::string> vegetation;
    std::string size;
    std::string parameters;
    std::string wind;
    bool no_vegetation = false;
    bool results = false;
    float slab_height = 0;
    float shadow_angle = 0;
};

// The landscape of a run directory's grid set, sized and parametrised by the run.
void from_run(panel_source& p, const formats::run_source& source, const render_request& r) {
    run_directory run = open_run_directory(source.dir);
    *p.land = run.record->land;
    p.run_dir = source.dir;
    p.size_from = "from " + run_path(source.dir, run.names.parameter_file);
    const formats::run_grids grids = formats::resolve_run_source(run, source);
    const grid_set& set = grids.set;
    p.label = grids.label;
    p.heights = set.heights;
    p.vegetation = set.vegetation;
    if (!set.series.empty()) p.snapshot = set;
    p.wind = wind_at(*run.record, grids.iteration);
    if (!r.size.empty()) {
        parse_size(r.size, p.land->size_x, p.land->size_y);
        p.size_from = "from --size";
    }
}

panel_source open_panel(const std::string& panel_name, const render_request& r, const landscape& base, bool sized,
                        const std::string& base_size_from) {
    panel_source p;
    p.land = std::make_unique<landscape>(base);
    p.size_from = base_size_from;
    // A name that exists is taken whole, even with a colon in it.
    if (std::optional<formats::run_source> source = formats::parse_run_source(panel_name)) {
        if (r.results && source->part == formats::run_part::latest) source->part = formats::run_part::results;
        from_run(p, *source, r);
    } else if (is_file(panel_name)) {
        p.heights = panel_name;
        p.label = panel_name;
        std::string run_dir;
        const long iteration = snapshot_iteration(panel_name, run_dir);
        const std::string beside = parent_of(panel_name);
        const std::string owner = iteration >= 0 ? run_dir : is_run_directory(beside) ? beside : std::string();
        if (!owner.empty()) {
            // A grid of a run: the run's parameters size it, its scenario gives the wind.
            run_directory run = open_run_directory(owner);
            p.run_dir = owner;
            if (!sized) {
                *p.land = run.record->land;
                p.size_from = "from " + run_path(owner, run.names.parameter_file);
            }
            if (iteration >= 0) {
                p.label = format_message("%s, iteration %ld", without_trailing_slash(run_dir).c_str(), iteration);
                p.wind = wind_at(*run.record, iteration);
            }
        } else if (!sized) {
            infer_grid_size(panel_name, p.land->size_x, p.land->size_y);
            p.size_from = "as its rows read";
        }
        p.vegetation = companion_vegetation(panel_name);
    } else {
        const auto colon = panel_name.find(':');
        if (colon != std::string::npos) {
            throw tool_error("no such run directory: " + panel_name.substr(0, colon));
        } else {
            throw tool_error("no such grid file or run directory: " + panel_name);
        }
    }
    return p;
}

void load_panel(panel_source& p, const render_request& r, std::size_t index) {
    if (!r.vegetation.empty()) p.vegetation = r.vegetation[index];
    if (r.slab_height > 0) p.land->slab_height = r.slab_height;
    if (r.shadow_angle > 0) p.land->shadow_angle = r.shadow_angle;
    if (!r.wind.empty()) p.wind = parse_wind(r.wind);
    if (index < r.labels.size()) p.label = r.labels[index];
    if (!p.snapshot.series.empty()) {
        // Heights and vegetation of the series, the vegetation unless --vegetation or --no-vegetation says otherwise.
        formats::read_grid_set(p.snapshot, *p.land);
        if (r.vegetation.empty() && !r.no_vegetation) return;
    } else {
        check_grid_shape(p.heights, p.land->size_x, p.land->size_y, p.size_from);
        read_heights(*p.land, p.heights);
    }
    if (r.no_vegetation || p.vegetation.empty()) {
        clear_vegetation(*p.land);
    } else {
        check_grid_shape(p.vegetation, p.land->size_x, p.land->size_y, p.size_from);
        read_vegetation(*p.land, p.vegetation);
    }
}

// The snapshot series of each run, frame by frame, on one height scale.
int animate(const render_request& r, figure_options options, const std::string& file, double delay, double hold) {
    check_animation_name(file); // refused before any work
    struct series {
        std::string dir;
        std::unique_ptr<model_record> record;
        std::vector<grid_set> frames;
        std::string label;
    };
    std::vector<series> runs;
    for (std::size_t i = 0; i < r.panel_names.size(); ++i) {
        const std::string& dir = r.panel_names[i];
        if (!is_directory(dir)) throw tool_error("--animate draws the snapshots of run directories; " + dir + " is not one");
        run_directory run = open_run_directory(dir);
        series s{dir, std::move(run.record), formats::run_snapshots(dir),
                 i < r.labels.size() ? r.labels[i] : without_trailing_slash(dir)};
        if (s.frames.empty()) throw tool_error(dir + " has no snapshots to animate; run it with vegdune-run --every N");
        formats::refuse_twin_snapshots(s.frames);
        if (!r.size.empty()) parse_size(r.size, s.record->land.size_x, s.record->land.size_y);
        if (r.slab_height > 0) s.record->land.slab_height = r.slab_height;
        if (r.shadow_angle > 0) s.record->land.shadow_angle = r.shadow_angle;
        if (!runs.empty()) {
            std::vector<int> mine, theirs;
            for (const grid_set& g : s.frames) mine.push_back(g.iteration);
            for (const grid_set& g : runs.front().frames) theirs.push_back(g.iteration);
            if (mine != theirs) {
                throw tool_error("the runs' snapshots stand at different iterations (" + dir + " and " + runs.front().dir +
                                 "); animate runs snapshotted alike");
            }
        }
        runs.push_back(std::move(s));
    }
    // First pass: one height scale and one legend for every frame.
    height_span span{32767, -32768};
    bool plants = false;
    const auto load = [&](series& s, std::size_t k) {
        landscape& land = s.record->land;
        if (!s.frames[k].series.empty()) {
            formats::read_grid_set(s.frames[k], land);
            if (r.no_vegetation) clear_vegetation(land);
            return;
        }
        const std::string from = "from " + s.dir + "'s parameters";
        check_grid_shape(s.frames[k].heights, land.size_x, land.size_y, from);
        read_heights(land, s.frames[k].heights);
        if (r.no_vegetation) {
            clear_vegetation(land);
        } else {
            check_grid_shape(s.frames[k].vegetation, land.size_x, land.size_y, from);
            read_vegetation(land, s.frames[k].vegetation);
        }
    };
    const std::size_t count = runs.front().frames.size();
    for (series& s : runs) {
        for (std::size_t k = 0; k < count; ++k) {
            load(s, k);
            span = widened(span, height_span_of({&s.record->land}));
            for (int x = 0; x < s.record->land.size_x && !plants; ++x) {
                for (int y = 0; y < s.record->land.size_y; ++y) plants = plants || s.record->land.cells[x][y].vegetation > 0.0f;
            }
        }
    }
    options.span = span;
    options.vegetation_legend = plants;
    const auto frame = [&](std::size_t k) {
        std::vector<figure_panel> panels;
        for (series& s : runs) {
            load(s, k);
            const int iteration = s.frames[k].iteration;
            panels.push_back({&s.record->land, format_message("%s, iteration %d", s.label.c_str(), iteration),
                              r.wind.empty() ? wind_at(*s.record, iteration) : parse_wind(r.wind)});
        }
        return figure_image(panels, options);
    };
    // One palette for every frame, from the first, middle and last.
    std::vector<rgb_image> samples;
    for (std::size_t k : {std::size_t{0}, count / 2, count - 1}) samples.push_back(frame(k));
    std::vector<const rgb_image*> sample_views;
    for (const rgb_image& s : samples) sample_views.push_back(&s);
    animation_writer writer(file, samples.front().width, samples.front().height, frame_palette(sample_views));
    const int delay_cs = static_cast<int>(std::lround(delay * 100));
    const int hold_cs = static_cast<int>(std::lround(hold * 100));
    for (std::size_t k = 0; k < count; ++k) {
        const rgb_image image = k == 0 ? samples[0] : k == count / 2 ? samples[1] : k == count - 1 ? samples[2] : frame(k);
        writer.add_frame(image, k + 1 == count ? std::max(delay_cs, hold_cs) : delay_cs);
    }
    writer.close();
    std::printf("wrote %s: %zu frames of %d x %d pixels\n", file.c_str(), count, samples.front().width,
                samples.front().height);
    return 0;
}

} // namespace

int render_main(int argc, const char* const* argv) {
    CLI::App app{"Draws landscapes as a figure: each panel hillshaded sand (pale high, dark low), bare ground in\n"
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
                 "on the PATH) plays the snapshots of run directories, one height scale across the frames.",
                 "vegdune-render"};
    render_request r;
    std::string output;
    std::string animation;
    std::string shadow;
    bool no_legend = false;
    double delay = 0.2;
    double hold = 1.5;
    figure_options options;
    app.add_option("PANELS", r.panel_names, "height grids, run directories, or DIR:input, DIR:results, DIR:snapshot:K")
        ->required();
    app.add_option("-o,--output", output, "the picture to write: .png, .svg or .pdf");
    app.add_option("--animate", animation, "an animation of the run directories' snapshots: .gif, or .mp4 with ffmpeg");
    add_real(app, "--delay", delay, range_rule(0.01, 655.35, "seconds"),
             "seconds each frame of an animation shows (default 0.2)");
    add_real(app, "--hold", hold, range_rule(0, 655.35, "seconds"),
             "seconds the last frame shows before the animation starts again (default 1.5)");
    add_whole(app, "--columns", options.columns, whole_rule{1, 1000, "panels"},
              "panels a row (default: up to 3 in one row, more in a near-square grid)");
    app.add_option("--label", r.labels, "label of a panel, once for each panel in order (default: file, run and iteration)");
    app.add_option("--title", options.title, "a title above the panels");
    add_real(app, "--slab-thickness", options.slab_thickness, above_rule(0, "metres"),
             "metres a slab is thick: heights and distances in metres (a cell's side is the slab thickness over "
             "the slab height)");
    app.add_option("--size", r.size, "grid size N or NXxNY");
    app.add_option("--parameters", r.parameters, "parameter file giving the size, slab height and shadow angle");
    app.add_option("--vegetation", r.vegetation, "vegetation grid, once for each height grid in order");
    app.add_flag("--no-vegetation", r.no_vegetation, "leave the plants out");
    app.add_flag("--results", r.results, "for a run directory given alone, its results (refused until it has saved them)");
    app.add_option("--wind", r.wind, "the wind DX,DY to draw as an arrow (default: the run's wind at that iteration)");
    add_real(app, "--light", options.cells.light_azimuth, range_rule(-360, 360, "degrees"),
             "compass direction of the light, degrees: 0 from the top (north), 90 from the right (default 315)");
    add_real(app, "--altitude", options.cells.light_altitude, range_rule(1, 90, "degrees"),
             "height of the light above the horizon, degrees, 1 to 90 (default 45)");
    add_real(app, "--exaggeration", options.cells.exaggeration, above_rule(0, "", 1000.0),
             "vertical exaggeration of the shading (default 1)");
    app.add_option("--shadow", shadow, "mark the cells in the wind shadow of the wind DX,DY");
    add_real(app, "--slab-height", r.slab_height, above_rule(0),
             "slab thickness over cell side (default: parameters, else 0.1)");
    add_real(app, "--shadow-angle", r.shadow_angle, between_rule(0, 90, "degrees"),
             "shadow angle, degrees (default: parameters, else 15)");
    add_whole(app, "--scale", options.cells.scale, whole_rule{1, 64, "pixels"},
              "pixels a cell, 1 to 64 (default: a panel of about 360 pixels, 1 for grids of 360 cells and more)");
    app.add_flag("--no-legend", no_legend, "no legend under the panels");
    page_request page;
    declare_page_options(app, page);
    std::string dunes;
    add_choice(app, "--dunes", dunes, {"classes", "ids"},
               "outline each dune in the colour of its class, draw the crests, label the dunes by class or id")
        ->expected(0, 1)->default_str("classes"); // --dunes alone: classes
    return parse_and_run(app, argc, argv, [&] {
        options.legend = !no_legend;
        if (!dunes.empty()) {
            options.dunes = dunes == "ids" ? figure_options::dune_marks::ids : figure_options::dune_marks::classes;
        }
        if (output.empty() == animation.empty()) {
            throw tool_error(output.empty() ? "give -o FILE for a picture or --animate FILE for an animation"
                                            : "give -o or --animate, not both");
        }
        std::vector<std::string> inputs = r.panel_names;
        inputs.insert(inputs.end(), r.vegetation.begin(), r.vegetation.end());
        if (!r.parameters.empty()) inputs.push_back(r.parameters);
        refuse_output_over_inputs("-o", output, inputs);
        refuse_output_over_inputs("--animate", animation, inputs);
        if (!shadow.empty()) {
            options.cells.mark_shadow = true;
            options.cells.shadow_wind = parse_wind(shadow);
        }
        if (r.panel_names.size() == 1 && ensemble::has_manifest(r.panel_names[0])) {
            // An ensemble: a contact sheet of its members' last landscapes, laid out by values and seeds.
            if (output.empty()) throw tool_error("an ensemble is drawn as a contact sheet: give -o FILE.png");
            if (!dunes.empty()) throw tool_error("--dunes draws over a figure, not a contact sheet: render a member");
            if (format_of(output, {picture_format::png}) != picture_format::png) throw tool_error("a contact sheet is a PNG");
            tools::rgb_image image;
            image = ensemble::contact_sheet(r.panel_names[0], ensemble::sheet_options{options.cells, false});
            write_png(image, output);
            std::printf("wrote %s: %d x %d pixels\n", output.c_str(), image.width, image.height);
            return 0;
        }
        if (!r.vegetation.empty() && (r.no_vegetation || r.vegetation.size() != r.panel_names.size())) {
            throw tool_error("give --vegetation once for each of the " + std::to_string(r.panel_names.size()) +
                             " panels, or not at all");
        }
        if (r.labels.size() > r.panel_names.size()) {
            throw tool_error(format_message("%zu --label for %zu panels: give one for each panel at most", r.labels.size(),
                                            r.panel_names.size()));
        }
        if (!r.wind.empty()) parse_wind(r.wind);
        if (!animation.empty()) {
            if (!r.vegetation.empty()) throw tool_error("--vegetation names grids of single pictures, not of an animation");
            return animate(r, options, animation, delay, hold);
        }
        format_of(output, {picture_format::png, picture_format::svg, picture_format::pdf}); // before any reading
        auto base = new_landscape();
        bool sized = false;
        std::string size_from = "as its rows read";
        if (!r.parameters.empty()) {
            load_parameters(*base, r.parameters);
            check_sizes(*base, r.parameters);
            sized = true;
            size_from = "from " + r.parameters;
        }
        if (!r.size.empty()) {
            parse_size(r.size, base->size_x, base->size_y);
            sized = true;
            size_from = "from --size";
        }
        std::vector<panel_source> sources;
        for (std::size_t i = 0; i < r.panel_names.size(); ++i) {
            sources.push_back(open_panel(r.panel_names[i], r, *base, sized, size_from));
            load_panel(sources.back(), r, i);
        }
        std::vector<figure_panel> panels;
        for (const panel_source& p : sources) panels.push_back({p.land.get(), p.label, p.wind});
        if (!sources.front().run_dir.empty()) {
            const std::string& dir = sources.front().run_dir;
            take_declaration(options, read_run_settings(dir), run_path(dir, RUN_SETTINGS_NAME));
        }
        page.apply(options);
        std::optional<std::string> profile;
        if (options.transect) profile = write_panel_transect(*panels.front().land, options, output, page.transect_file);
        const figure_size size = write_figure(output, panels, options);
        const char* unit = size.zoom != 1.0 && format_of(output, {picture_format::png, picture_format::svg,
                                                                   picture_format::pdf}) != picture_format::png
                               ? "points" : "pixels";
        std::printf("wrote %s: %d x %d %s\n", output.c_str(), size.width, size.height, unit);
        if (profile) std::printf("wrote %s: the profile along the transect\n", profile->c_str());
        return 0;
    });
}

} // namespace tools
