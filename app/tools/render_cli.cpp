#include "app/tools/cli.h"
#include "picture/render.h"

namespace tools {

namespace {

// The vegetation grid written beside a height grid by vegdune-init, vegdune-run
// and vegdune: the same name with "heights" turned into "vegetation".
std::string companion_vegetation(const std::string& heights) {
    const auto slash = heights.rfind('/');
    const auto base = slash == std::string::npos ? 0 : slash + 1;
    const auto at = heights.rfind("heights");
    if (at == std::string::npos || at < base) return {};
    std::string name = heights;
    name.replace(at, 7, "vegetation");
    return is_file(name) ? name : std::string();
}

} // namespace

int render_main(int argc, const char* const* argv) {
    CLI::App app{"Draws landscapes as a PNG: hillshaded sand (pale high, dark low), bare ground in grey,\n"
                 "vegetation as a green overlay, optionally the cells in the wind shadow in blue, and a scale of\n"
                 "heights in slabs underneath (bare ground at its left end). Several grids are drawn side by side\n"
                 "on one height scale, to compare them. A GRID is a height grid file, or a run directory (its\n"
                 "input grids, or its results with --results). The vegetation beside a height grid is found by\n"
                 "turning \"heights\" into \"vegetation\" in its name, or given with --vegetation.\n"
                 "The grid size comes from --size, else --parameters, else the run directory, else the rows of\n"
                 "the file (one row a line, as every grid this system writes).",
                 "vegdune-render"};
    std::vector<std::string> grids;
    std::string output;
    std::string size;
    std::string parameters;
    std::vector<std::string> vegetation;
    std::string shadow;
    bool no_vegetation = false;
    bool results = false;
    bool no_legend = false;
    float slab_height = 0;
    float shadow_angle = 0;
    render_options options;
    app.add_option("GRIDS", grids, "height grids or run directories")->required();
    app.add_option("-o,--output", output, "the PNG to write")->required();
    app.add_option("--size", size, "grid size N or NXxNY");
    app.add_option("--parameters", parameters, "parameter file giving the size, slab height and shadow angle");
    app.add_option("--vegetation", vegetation, "vegetation grid, once for each height grid in order");
    app.add_flag("--no-vegetation", no_vegetation, "leave the plants out");
    app.add_flag("--results", results, "for a run directory, its result grids instead of its input");
    app.add_option("--light", options.light_azimuth,
                   "compass direction of the light, degrees: 0 from the top, 90 from the right (default 315)");
    app.add_option("--altitude", options.light_altitude, "height of the light above the horizon, degrees (default 45)")
        ->check(CLI::Range(1.0, 90.0));
    app.add_option("--exaggeration", options.exaggeration, "vertical exaggeration of the shading (default 1)")
        ->check(CLI::PositiveNumber);
    app.add_option("--shadow", shadow, "mark the cells in the wind shadow of the wind DX,DY");
    app.add_option("--slab-height", slab_height, "slab thickness over cell side (default: parameters, else 0.1)")
        ->check(CLI::PositiveNumber);
    app.add_option("--shadow-angle", shadow_angle, "shadow angle, degrees (default: parameters, else 15)")
        ->check(CLI::Range(0.001, 89.999));
    app.add_option("--scale", options.scale, "pixels a cell, 1 to 16 (default: as many as fit 600 pixels, up to 8)")
        ->check(CLI::Range(1, 16));
    app.add_flag("--no-legend", no_legend, "no height scale");
    return parse_and_run(app, argc, argv, [&] {
        options.legend = !no_legend;
        if (!shadow.empty()) {
            options.mark_shadow = true;
            options.shadow_wind = parse_wind(shadow);
        }
        if (!vegetation.empty() && (no_vegetation || vegetation.size() != grids.size())) {
            throw tool_error("give --vegetation once for each of the " + std::to_string(grids.size()) +
                             " grids, or not at all");
        }
        auto base = new_landscape();
        bool sized = false;
        if (!parameters.empty()) {
            load_parameters(*base, parameters);
            check_sizes(*base, parameters);
            sized = true;
        }
        if (!size.empty()) {
            parse_size(size, base->size_x, base->size_y);
            sized = true;
        }
        std::vector<std::unique_ptr<landscape>> panels;
        for (std::size_t i = 0; i < grids.size(); ++i) {
            auto land = std::make_unique<landscape>(*base);
            std::string heights = grids[i];
            std::string plants = vegetation.empty() ? std::string() : vegetation[i];
            if (is_directory(grids[i])) {
                run_directory run = open_run_directory(grids[i]);
                const grid_set& set = results ? run.output : run.input;
                *land = run.record->land;
                if (!size.empty()) parse_size(size, land->size_x, land->size_y);
                heights = set.heights;
                if (plants.empty()) plants = set.vegetation;
            } else {
                if (!is_file(heights)) throw tool_error("no such grid file: " + heights);
                if (!sized) infer_grid_size(heights, land->size_x, land->size_y);
                if (plants.empty()) plants = companion_vegetation(heights);
            }
            if (slab_height > 0) land->slab_height = slab_height;
            if (shadow_angle > 0) land->shadow_angle = shadow_angle;
            read_heights(*land, heights);
            if (no_vegetation || plants.empty()) {
                clear_vegetation(*land);
            } else {
                read_vegetation(*land, plants);
            }
            panels.push_back(std::move(land));
        }
        std::vector<const landscape*> views;
        for (const auto& p : panels) views.push_back(p.get());
        const rgb_image image = render_landscapes(views, options);
        write_png(image, output);
        std::printf("wrote %s: %d x %d pixels\n", output.c_str(), image.width, image.height);
        return 0;
    });
}

} // namespace tools
