/*
 * Turns the panel names of a request into landscapes ready to draw. One base landscape is sized
 * from the request, and each name starts from its own copy, which a run directory replaces with
 * the run's landscape and a grid file sizes from its run or its rows when the request gives no
 * size. Opening a panel settles its paths, label, wind and size. Loading it then lays the
 * request's overrides on top and reads the grids, so the size must be final by then.
 */
#include "ensemble/render_panels.h"

#include "ensemble/dune_tables.h"
#include "formats/grid_source.h"
#include "formats/run_snapshots.h"
#include "io/run_files.h"

namespace tools {

namespace {

// Works on the text alone: "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/".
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
    // The last part of the directory's path, or all of it without a slash: for
    // "snapshots/heights_000100.txt" it is "snapshots", and the run directory is then ".". run_dir
    // is set only when the file proves to be a run's snapshot.
    const std::string dir_name = dir.substr(dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/') + 1);
    if (dir_name != "snapshots" || !is_run_directory(parent_of(dir))) return -1;
    run_dir = parent_of(dir);
    return iteration;
}

// The landscape every grid file starts from: sized by --parameters, then --size, else not sized.
struct panel_base {
    std::unique_ptr<landscape> land = new_landscape();
    bool sized = false;
    std::string size_from = "as its rows read";
};

panel_base base_of(const render_request& r) {
    panel_base base;
    if (!r.parameters.empty()) {
        load_parameters(*base.land, r.parameters);
        check_sizes(*base.land, r.parameters);
        base.sized = true;
        base.size_from = "from " + r.parameters;
    }
    // Comes after the parameter file so that --size replaces its two sizes and leaves its other
    // settings in place.
    if (!r.size.empty()) {
        parse_size(r.size, base.land->size_x, base.land->size_y);
        base.sized = true;
        base.size_from = "from --size";
    }
    return base;
}

// The landscape of a run directory's grid set, sized and parametrised by the run.
void from_run(render_panel& p, const formats::run_source& source, const render_request& r) {
    run_directory run = open_run_directory(source.dir);
    *p.land = run.record->land;
    p.run_dir = source.dir;
    p.size_from = "from " + run_path(source.dir, run.names.parameter_file);
    const formats::run_grids grids = formats::resolve_run_source(run, source);
    const grid_set& set = grids.set;
    p.label = grids.label;
    p.heights = set.heights;
    p.vegetation = set.vegetation;
    // Kept only for a set stored in a series: load_panel tells the two ways of reading apart by
    // whether this is filled.
    if (!set.series.empty()) p.snapshot = set;
    p.wind = wind_at(*run.record, grids.iteration);
    if (!r.size.empty()) {
        parse_size(r.size, p.land->size_x, p.land->size_y);
        p.size_from = "from --size";
    }
}

// A grid file: a grid of a run (in its directory or its snapshots/) is sized by
// the run unless the request sizes it, and a snapshot's scenario gives the wind.
void from_file(render_panel& p, const std::string& file, const panel_base& base) {
    p.heights = file;
    p.label = file;
    std::string run_dir;
    const long iteration = snapshot_iteration(file, run_dir);
    const std::string beside = parent_of(file);
    // A snapshot belongs to the run above its folder, another file to the run directory it lies
    // in, if that is one; empty means no run.
    const std::string owner = iteration >= 0 ? run_dir : is_run_directory(beside) ? beside : std::string();
    if (!owner.empty()) {
        run_directory run = open_run_directory(owner);
        p.run_dir = owner;
        // A size from the request keeps the base landscape, yet the panel still records which run
        // it belongs to.
        if (!base.sized) {
            *p.land = run.record->land;
            p.size_from = "from " + run_path(owner, run.names.parameter_file);
        }
        if (iteration >= 0) {
            p.label = format_message("%s, iteration %ld", without_trailing_slash(run_dir).c_str(), iteration);
            p.wind = wind_at(*run.record, iteration);
        }
    } else if (!base.sized) {
        infer_grid_size(file, p.land->size_x, p.land->size_y);
        p.size_from = "as its rows read";
    }
    p.vegetation = companion_vegetation(file);
}

render_panel open_panel(const std::string& panel_name, const render_request& r, const panel_base& base) {
    render_panel p;
    p.land = std::make_unique<landscape>(*base.land);
    p.size_from = base.size_from;
    // A name that exists is taken whole, even with a colon in it.
    if (std::optional<formats::run_source> source = formats::parse_run_source(panel_name)) {
        // Only a bare DIR is turned to the results; a part named outright, as in DIR:input,
        // stands.
        if (r.results && source->part == formats::run_part::latest) source->part = formats::run_part::results;
        from_run(p, *source, r);
    } else if (is_file(panel_name)) {
        from_file(p, panel_name, base);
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

void load_panel(render_panel& p, const render_request& r, std::size_t index) {
    // The list is either empty or has an entry for every panel, since it is indexed without a
    // check. Labels may run short, so they are tested against the index.
    if (!r.vegetation.empty()) p.vegetation = r.vegetation[index];
    if (r.slab_height > 0) p.land->slab_height = r.slab_height;
    if (r.shadow_angle > 0) p.land->shadow_angle = r.shadow_angle;
    if (!r.wind.empty()) p.wind = parse_wind(r.wind);
    if (index < r.labels.size()) p.label = r.labels[index];
    if (!p.snapshot.series.empty()) {
        // Heights and vegetation of the series, the vegetation unless --vegetation or --no-vegetation says otherwise.
        formats::read_grid_set(p.snapshot, *p.land);
        // The series has already filled in its own vegetation. Otherwise the code goes on to clear
        // or replace just the vegetation, keeping the heights read from the series.
        if (r.vegetation.empty() && !r.no_vegetation) return;
    } else {
        check_grid_shape(p.heights, p.land->size_x, p.land->size_y, p.size_from);
        read_heights(*p.land, p.heights);
    }
    // --no-vegetation wins over a vegetation file, and a panel without such a file is drawn bare.
    if (r.no_vegetation || p.vegetation.empty()) {
        clear_vegetation(*p.land);
    } else {
        check_grid_shape(p.vegetation, p.land->size_x, p.land->size_y, p.size_from);
        read_vegetation(*p.land, p.vegetation);
    }
}

} // namespace

std::vector<render_panel> read_panels(const render_request& request) {
    const panel_base base = base_of(request);
    std::vector<render_panel> panels;
    for (std::size_t i = 0; i < request.panel_names.size(); ++i) {
        panels.push_back(open_panel(request.panel_names[i], request, base));
        // Loads the panel in place at the end of the vector; the reference is used only before the
        // next push_back, which may move the elements.
        load_panel(panels.back(), request, i);
    }
    return panels;
}

} // namespace tools
