/*
 * Takes a render request to one of three results: a contact sheet of an ensemble, an animation of
 * runs, or a single picture of panels. Contradictory options and outputs that would overwrite
 * inputs are refused first, then the kind of the first input and the output asked for decide the
 * path. Figure options are passed along by value, so each path adds to its own copy, and each
 * returns the file written and its size.
 */
#include "ensemble/render_figures.h"

#include "ensemble/contact_sheet.h"
#include "ensemble/manifest.h"
#include "ensemble/render_animation.h"
#include "ensemble/render_panels.h"
#include "io/run_settings.h"
#include "picture/colour_maps.h"
#include "rundir/output_guard.h"

namespace tools {

namespace {

// Into the figure's options; a page size and a transect draw in the files'
// coordinates. Refuses (tool_error) --dpi without --width-mm and a transect
// that is no line.
void apply_page(const page_request& page, figure_options& options) {
    if (page.dpi > 0 && page.width_mm <= 0) throw tool_error("--dpi is the resolution of a figure --width-mm wide: give it");
    if (page.width_mm > 0) {
        // The resolution is 300 unless --dpi gives one; the check above makes sure it never comes
        // without a width.
        options.page = page_size{page.width_mm, page.dpi > 0 ? page.dpi : 300};
        options.files_coordinates = true;
    }
    if (!page.colours.empty()) options.cells.colours = height_map_named("--colours", page.colours);
    if (page.no_scale_bar) options.scale_bar = false;
    // A file name alone would leave nothing to write into it.
    if (!page.transect_file.empty() && page.transect.empty()) {
        throw tool_error("--transect-to names the profile of --transect: give it");
    }
    if (!page.transect.empty()) {
        options.transect = parse_transect("--transect", page.transect);
        options.files_coordinates = true;
    }
}

// No output over the panels, their vegetation or the parameters it reads.
void refuse_outputs_over_inputs(const render_request& r) {
    // Gathers what the drawing reads by name, so that -o and --animate are each held against the
    // same list.
    std::vector<std::string> inputs = r.panel_names;
    inputs.insert(inputs.end(), r.vegetation.begin(), r.vegetation.end());
    if (!r.parameters.empty()) inputs.push_back(r.parameters);
    refuse_output_over_inputs("-o", r.output, inputs);
    refuse_output_over_inputs("--animate", r.animation, inputs);
}

// An ensemble: a contact sheet of its members' last landscapes, laid out by values and seeds.
render_written draw_contact_sheet(const render_request& r, const figure_options& options) {
    if (r.output.empty()) throw tool_error("an ensemble is drawn as a contact sheet: give -o FILE.png");
    if (!r.dunes.empty()) throw tool_error("--dunes draws over a figure, not a contact sheet: render a member");
    if (format_of(r.output, {picture_format::png}) != picture_format::png) throw tool_error("a contact sheet is a PNG");
    // Only the cell options reach the sheet; the legend and other figure options have no effect
    // here.
    const rgb_image image = ensemble::contact_sheet(r.panel_names[0], ensemble::sheet_options{options.cells, false});
    write_png(image, r.output);
    render_written written;
    written.file = r.output;
    written.width = image.width;
    written.height = image.height;
    return written;
}

// The panels of one picture, in the first panel's run's units, to the page
// asked, with the profile along a transect beside it.
render_written draw_panels(const render_request& r, figure_options options) {
    const std::vector<picture_format> pictures{picture_format::png, picture_format::svg, picture_format::pdf};
    const picture_format format = format_of(r.output, pictures); // before any reading
    const std::vector<render_panel> sources = read_panels(r);
    std::vector<figure_panel> panels;
    // The figure panels only point to the landscapes that `sources` owns, so `sources` must live
    // until the figure is written.
    for (const render_panel& p : sources) panels.push_back({p.land.get(), p.label, p.wind});
    // With several panels the first one decides, so that one picture has one set of units. If it
    // is not from a run directory, no settings are read.
    if (!sources.front().run_dir.empty()) {
        const std::string& dir = sources.front().run_dir;
        take_declaration(options, read_run_settings(dir), run_path(dir, RUN_SETTINGS_NAME));
    }
    // Comes after the run's declaration, so that what the user asks for on the command line is set
    // last.
    apply_page(r.page, options);
    render_written written;
    if (options.transect) written.profile = write_panel_transect(*panels.front().land, options, r.output, r.page.transect_file);
    const figure_size size = write_figure(r.output, panels, options);
    written.file = r.output;
    written.width = size.width;
    written.height = size.height;
    // A zoomed SVG or PDF reports its size in points; a PNG keeps the default unit.
    if (size.zoom != 1.0 && format != picture_format::png) written.unit = "points";
    return written;
}

} // namespace

render_written render_figures(const render_request& r) {
    figure_options options = r.options;
    options.legend = !r.no_legend;
    if (!r.dunes.empty()) {
        options.dunes = r.dunes == "ids" ? figure_options::dune_marks::ids : figure_options::dune_marks::classes;
    }
    // Equal means both are missing or both are given. The message then tells the two apart by
    // whether -o is empty.
    if (r.output.empty() == r.animation.empty()) {
        throw tool_error(r.output.empty() ? "give -o FILE for a picture or --animate FILE for an animation"
                                          : "give -o or --animate, not both");
    }
    refuse_outputs_over_inputs(r);
    if (!r.shadow.empty()) {
        options.cells.mark_shadow = true;
        options.cells.shadow_wind = parse_wind(r.shadow);
    }
    // Only a lone name can be an ensemble. This comes before the checks of vegetation, labels and
    // wind below, which concern panels and are not made for a contact sheet.
    if (r.panel_names.size() == 1 && ensemble::has_manifest(r.panel_names[0])) return draw_contact_sheet(r, options);
    // Grids are matched to panels by position, so two panels need two --vegetation or none, and
    // --no-vegetation leaves nothing to match.
    if (!r.vegetation.empty() && (r.no_vegetation || r.vegetation.size() != r.panel_names.size())) {
        throw tool_error("give --vegetation once for each of the " + std::to_string(r.panel_names.size()) +
                         " panels, or not at all");
    }
    // Fewer labels than panels are allowed; only a surplus is refused, as it would belong to no
    // panel.
    if (r.labels.size() > r.panel_names.size()) {
        throw tool_error(format_message("%zu --label for %zu panels: give one for each panel at most", r.labels.size(),
                                        r.panel_names.size()));
    }
    // The result is dropped: parsing here lets a malformed wind fail before any panel or snapshot
    // is read.
    if (!r.wind.empty()) parse_wind(r.wind);
    if (!r.animation.empty()) {
        if (!r.vegetation.empty()) throw tool_error("--vegetation names grids of single pictures, not of an animation");
        return animate_runs(r, options);
    }
    return draw_panels(r, options);
}

} // namespace tools
