// Pictures: vegdune.render, the figure of vegdune-render for runs held in
// Python, drawn by picture/figure as the program draws it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "io/run_files.h"
#include "io/run_settings.h"
#include "picture/figure.h"
#include "picture/render.h"
#include "python/arguments.h"
#include "python/module_parts.h"
#include "python/run_handle.h"
#include "rundir/run_directory.h"

namespace py = pybind11;

namespace vegdune_python {

namespace {

// The panel of a run as vegdune-render labels a run directory: its input at
// iteration 0, its results once complete, else the iteration it stands at (as
// a snapshot of it); a run made in memory as vegdune-run labels its snapshot
// pictures, by seed and iteration. The wind is the one of the period shown.
tools::figure_panel panel_of(run_handle& run) {
    // A complete run is shown at its total, any other at the iteration it stands at. The label and
    // the wind below both use this one number.
    const std::int64_t iteration = run.sim().complete() ? run.sim().total_iterations() : run.sim().iteration();
    // The %lld in the formats needs a long long, and std::int64_t may be another type of the same
    // width.
    const long long at = static_cast<long long>(iteration);
    std::string label;
    if (run.dir().empty()) {
        // An unseeded run has a negative seed, which is left out of the label rather than printed.
        label = run.meta().seed >= 0 ? format_message("seed %d, iteration %lld", run.meta().seed, at)
                                     : format_message("iteration %lld", at);
    } else {
        // Without this, "dune/" and "dune" would label the same run differently.
        const std::string name = tools::without_trailing_slash(run.dir());
        // Iteration 0 is tested first and so wins over completion. For a run in "dune" the labels
        // are "dune, iteration 0 (input)", "dune, iteration 500" on the way and "dune, results" at
        // the end.
        label = iteration == 0             ? name + ", iteration 0 (input)"
                : run.sim().complete() ? name + ", results"
                                       : format_message("%s, iteration %lld", name.c_str(), at);
    }
    // The panel points at the run's own landscape and copies no cells, so the run must stay alive
    // and unchanged until the panel is drawn.
    return tools::figure_panel{&run.land(), label, tools::wind_at(run.sim().record(), at)};
}

// `runs` as render takes it: a Run or a sequence of runs, and labels for some of them.
std::vector<run_handle*> runs_of(const py::object& runs_arg) {
    // The pointers own nothing: the Python Run objects have to live until the drawing is done. The
    // same run may stand in the list more than once.
    std::vector<run_handle*> runs;
    if (py::isinstance<run_handle>(runs_arg)) {
        runs.push_back(&runs_arg.cast<run_handle&>());
    } else {
        // Casting an item to a reference throws pybind11's cast error, a RuntimeError in Python,
        // when the item is not a Run.
        for (const auto item : runs_arg) runs.push_back(&item.cast<run_handle&>());
    }
    if (runs.empty()) throw py::value_error("render needs at least one run");
    return runs;
}

std::vector<std::string> labels_of(const py::object& labels, std::size_t runs) {
    std::vector<std::string> names;
    // A bare str is one label, for the first run. It needs its own branch because pybind11's
    // sequence conversion does not take a str.
    if (py::isinstance<py::str>(labels)) {
        names.push_back(labels.cast<std::string>());
    } else if (!labels.is_none()) {
        names = labels.cast<std::vector<std::string>>();
    }
    // Fewer labels than runs are accepted, and the remaining panels keep the label panel_of made:
    // one label for three runs names the first only, while four are refused.
    if (names.size() > runs) {
        throw py::value_error(format_message("%zu labels for %zu runs: give one for each run at most", names.size(),
                                             runs));
    }
    return names;
}

// What is drawn: the runs, claimed each once for the length of the drawing, as
// rasters and as labelled panels of one size.
struct drawing {
    // One claim for each distinct run, released when the drawing is destroyed, also when an
    // exception unwinds render. Each sits behind a unique_ptr, so the vector can grow without
    // moving a claim.
    std::vector<std::unique_ptr<run_handle::claim>> claims;
    // rasters and panels run in step, one entry for each run given, repeats included. They may
    // therefore be longer than claims.
    std::vector<const landscape*> rasters;
    std::vector<tools::figure_panel> panels;
};

// Fills d run by run. If a later run is refused, the claims already taken stay in d and are
// released with it.
void take_runs(drawing& d, const std::vector<run_handle*>& runs, const std::vector<std::string>& names) {
    for (std::size_t k = 0; k < runs.size(); ++k) {
        run_handle* run = runs[k];
        // Every run is compared with the first, so all sizes agree once the loop ends. 256 by 128
        // beside 128 by 256 is refused, although the cell count is the same.
        if (run->land().size_x != runs[0]->land().size_x || run->land().size_y != runs[0]->land().size_y) {
            throw py::value_error("the landscapes drawn side by side must have one size");
        }
        // Only the part of the list already handled is searched. For [a, b, a] the third entry
        // finds a at the start and takes no new claim, which gives two claims but three rasters
        // and panels.
        const auto before = runs.begin() + static_cast<std::ptrdiff_t>(k);
        if (std::find(runs.begin(), before, run) == before) d.claims.push_back(std::make_unique<run_handle::claim>(*run));
        d.rasters.push_back(&run->land());
        d.panels.push_back(panel_of(*run));
        if (k < names.size()) d.panels.back().label = names[k];
    }
}

// render fills this by position, so a change in the order of the fields must be made there too.
struct render_choices {
    double light_azimuth, light_altitude, exaggeration;
    int scale;
    bool legend;
    int columns;
    double slab_thickness;
};

// Runs before any run is claimed or any file is read. For scale, columns and slab_thickness, 0 is
// let through as its own choice.
void check_choices(const render_choices& c) {
    if (c.scale < 0 || c.scale > 64) throw py::value_error("scale is 1 to 64 pixels a cell, or 0 to choose one");
    if (c.columns < 0 || c.columns > 1000) throw py::value_error("columns is 1 to 1000 panels a row, or 0 to choose");
    // The comparison is negated so that NaN is caught: NaN >= 0.0 is false. Infinity passes that
    // test and is stopped by isfinite.
    if (!(c.slab_thickness >= 0.0) || !std::isfinite(c.slab_thickness)) {
        throw py::value_error("slab_thickness is the metres a slab is thick, more than 0 (0: in slabs and cells)");
    }
}

// vegdune-render's options from render's; a run that declares its units and
// place is drawn in them, as vegdune-render draws it.
tools::figure_options options_of(const render_choices& c, const py::object& shadow, const py::object& title,
                                 const run_handle& first) {
    tools::figure_options options;
    options.cells.light_azimuth = c.light_azimuth;
    options.cells.light_altitude = c.light_altitude;
    options.cells.exaggeration = c.exaggeration;
    // The shadow is marked only when a wind is given, so None leaves mark_shadow and shadow_wind
    // at their defaults.
    if (!shadow.is_none()) {
        options.cells.mark_shadow = true;
        options.cells.shadow_wind = hop_of(shadow);
    }
    options.cells.scale = c.scale;
    options.legend = c.legend;
    options.columns = c.columns;
    options.slab_thickness = c.slab_thickness;
    // Only the first run is asked for declared units and place, and they hold for the whole
    // figure. This comes after slab_thickness is set, so take_declaration sees the caller's
    // thickness in the options. A run in memory has no settings file to read.
    if (!first.dir().empty()) {
        const std::string& dir = first.dir();
        tools::take_declaration(options, read_run_settings(dir), run_paths(dir).settings_file());
    }
    // Set last, so a title from the caller replaces whatever the options held by then.
    if (!title.is_none()) options.title = title.cast<std::string>();
    return options;
}

// The picture, written to `file` too when one is named; without the GIL.
tools::rgb_image draw(const drawing& d, const tools::figure_options& options, bool raster, const std::string& file) {
    const py::gil_scoped_release release;
    tools::rgb_image image;
    // The raster uses only the cell options, so labels, title, columns and legend have no effect
    // on it, and the image in hand is what gets written. The figure's writer is given the panels
    // instead of the pixels, because SVG and PDF are not made of pixels alone.
    if (raster) {
        image = tools::render_landscapes(d.rasters, options.cells);
        if (!file.empty()) tools::write_png(image, file);
    } else {
        image = tools::figure_image(d.panels, options);
        if (!file.empty()) tools::write_figure(file, d.panels, options);
    }
    return image;
}

// Everything that reads Python arguments happens first: the runs, labels and choices are checked,
// the runs claimed, and the options and file name turned into C++ values. Only then can draw work
// without the GIL. The claims in d last until the return, past the drawing itself.
py::array render(const py::object& runs_arg, double light_azimuth, double light_altitude, double exaggeration,
                 const py::object& shadow, int scale, bool legend, const py::object& labels, const py::object& title,
                 int columns, double slab_thickness, bool raster, const py::object& file) {
    const std::vector<run_handle*> runs = runs_of(runs_arg);
    const std::vector<std::string> names = labels_of(labels, runs.size());
    const render_choices choices{light_azimuth, light_altitude, exaggeration, scale, legend, columns, slab_thickness};
    check_choices(choices);
    drawing d;
    take_runs(d, runs, names);
    // runs[0] exists because runs_of refuses an empty list.
    const tools::figure_options options = options_of(choices, shadow, title, *runs[0]);
    const std::string picture_file = file.is_none() ? std::string() : path_text(file);
    // A raster skips this check, since draw writes it as PNG whatever its name.
    if (!picture_file.empty() && !raster) {
        tools::format_of(picture_file, {tools::picture_format::png, tools::picture_format::svg,
                                        tools::picture_format::pdf}); // refused before any drawing
    }
    const tools::rgb_image image = draw(d, options, raster, picture_file);
    // The new array is one packed block, rows first and three bytes a pixel, so a single copy
    // fills it. This needs image.pixels to hold exactly height * width * 3 bytes: 180000 for a
    // picture 200 high and 300 wide.
    py::array_t<std::uint8_t> pixels({image.height, image.width, 3});
    std::memcpy(pixels.mutable_data(), image.pixels.data(), image.pixels.size());
    return pixels;
}

const char* const render_doc = R"doc(The figure of vegdune-render as an RGB array.

Each run is a panel of hillshaded sand, bare ground grey and vegetation green
in a north-up frame with ticks, its label and an arrow of the wind its period
blows; under the panels, one legend of heights, vegetation and shadow. A run
of a directory is labelled as vegdune-render labels DIR ("DIR, iteration 0
(input)", "DIR, results") or DIR:snapshot:K ("DIR, iteration K"); a run made
in memory as vegdune-run labels its snapshot pictures ("seed K, iteration
N"). A run whose directory declares its units and place is drawn in them.

Parameters
----------
runs : Run or sequence of Run
    Runs of one size, side by side on one height scale.
light_azimuth : float, default 315.0
    --light: compass degrees, 0 from row 0, 90 from the right.
light_altitude : float, default 45.0
    --altitude, degrees.
exaggeration : float, default 1.0
    --exaggeration of the relief.
shadow : tuple of int or str or None, default None
    --shadow (dx, dy): the wind shadow of that wind in blue.
scale : int, default 0
    --scale, pixels a cell, 1 to 64; 0 chooses.
legend : bool, default True
    False: --no-legend.
labels : str or sequence of str or None, default None
    --label, one a run at most.
title : str or None, default None
    The figure's title.
columns : int, default 0
    Panels a row, 1 to 1000; 0 chooses.
slab_thickness : float, default 0.0
    Metres a slab: heights and distances in metres (0: slabs and cells).
raster : bool, default False
    True: the bare raster of cells alone, without frame, labels or legend.
file : str or path or None, default None
    Also write the picture there: PNG, or SVG or PDF by the name's extension
    (a raster as PNG).

Returns
-------
numpy.ndarray of uint8, shape (height, width, 3)
    The picture.

Raises
------
ValueError
    No run; more labels than runs; runs of different sizes; a scale, columns
    or slab_thickness out of range, or a slab_thickness against the run's
    declaration; a file of another format, or one that cannot be written; a
    calm as shadow.
RuntimeError
    Something in runs that is no Run, or a run busy on another thread.

Notes
-----
The figure is drawn (and written) without the GIL.
)doc";

} // namespace

void bind_pictures(py::module_& m) {
    // pybind11 matches these names to render's parameters by position, so the two lists must keep
    // the same order.
    m.def("render", &render, py::arg("runs"), py::arg("light_azimuth") = 315.0, py::arg("light_altitude") = 45.0,
          py::arg("exaggeration") = 1.0, py::arg("shadow") = py::none(), py::arg("scale") = 0,
          py::arg("legend") = true, py::arg("labels") = py::none(), py::arg("title") = py::none(),
          py::arg("columns") = 0, py::arg("slab_thickness") = 0.0, py::arg("raster") = false,
          py::arg("file") = py::none(), render_doc);
}

} // namespace vegdune_python
