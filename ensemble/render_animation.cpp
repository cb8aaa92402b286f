/*
 * Draws the snapshots of one or more runs as an animation, with a panel for each run in every
 * frame. The series are opened and compared first, then every frame is loaded once to settle a
 * common height scale and legend. Three sample frames give the palette, and only then are the
 * frames drawn and written in order. Each run has a single landscape that every load overwrites,
 * so a frame must be drawn before the next one is loaded.
 */
#include "ensemble/render_animation.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "formats/run_snapshots.h"
#include "picture/animation.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

// One run's snapshot series, drawn frame by frame.
struct series {
    std::string dir;
    // Holds the run's parameters and the one landscape that load_frame fills again for each frame.
    std::unique_ptr<model_record> record;
    std::vector<grid_set> frames;
    std::string label;
};

// The run directories' series, refused unless every one has snapshots at the same iterations.
std::vector<series> open_series(const render_request& r) {
    std::vector<series> runs;
    for (std::size_t i = 0; i < r.panel_names.size(); ++i) {
        const std::string& dir = r.panel_names[i];
        if (!is_directory(dir)) throw tool_error("--animate draws the snapshots of run directories; " + dir + " is not one");
        run_directory run = open_run_directory(dir);
        series s{dir, std::move(run.record), formats::run_snapshots(dir),
                 i < r.labels.size() ? r.labels[i] : without_trailing_slash(dir)};
        if (s.frames.empty()) throw tool_error(dir + " has no snapshots to animate; run it with vegdune-run --every N");
        formats::refuse_twin_snapshots(s.frames);
        // A size, slab height or shadow angle from the request replaces the run's own before any
        // frame is loaded, so the shape checks go by the new size.
        if (!r.size.empty()) parse_size(r.size, s.record->land.size_x, s.record->land.size_y);
        if (r.slab_height > 0) s.record->land.slab_height = r.slab_height;
        if (r.shadow_angle > 0) s.record->land.shadow_angle = r.shadow_angle;
        // Compared with the first run only, which is enough to make all equal. Later loops rely on
        // it: they take the frame count of the first run and index every series with it.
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
    return runs;
}

// Frame k of a series into its run's landscape.
void load_frame(series& s, std::size_t k, bool no_vegetation) {
    landscape& land = s.record->land;
    // A snapshot is either one grid set, read whole, or separate files of heights and vegetation,
    // whose shapes are checked before they are read.
    if (!s.frames[k].series.empty()) {
        formats::read_grid_set(s.frames[k], land);
        if (no_vegetation) clear_vegetation(land);
        return;
    }
    const std::string from = "from " + s.dir + "'s parameters";
    check_grid_shape(s.frames[k].heights, land.size_x, land.size_y, from);
    read_heights(land, s.frames[k].heights);
    // The vegetation of the frame before is still in the landscape, so it has to be cleared or
    // replaced.
    if (no_vegetation) {
        clear_vegetation(land);
    } else {
        check_grid_shape(s.frames[k].vegetation, land.size_x, land.size_y, from);
        read_vegetation(land, s.frames[k].vegetation);
    }
}

// A first pass over every frame: one height scale and one legend for them all.
void scale_across_frames(std::vector<series>& runs, bool no_vegetation, figure_options& options) {
    // Starts inside out, lowest above highest, so that the first frame's heights set both ends.
    height_span span{32767, -32768};
    bool plants = false;
    const std::size_t count = runs.front().frames.size();
    for (series& s : runs) {
        for (std::size_t k = 0; k < count; ++k) {
            load_frame(s, k, no_vegetation);
            span = widened(span, height_span_of({&s.record->land}));
            plants = plants || any_plants({&s.record->land});
        }
    }
    options.span = span;
    options.vegetation_legend = plants;
}

rgb_image draw_frame(std::vector<series>& runs, std::size_t k, const render_request& r, const figure_options& options) {
    std::vector<figure_panel> panels;
    for (series& s : runs) {
        load_frame(s, k, r.no_vegetation);
        const int iteration = s.frames[k].iteration;
        // A wind from the request holds for all frames; otherwise each run gives its wind at this
        // iteration, which may change from frame to frame.
        panels.push_back({&s.record->land, format_message("%s, iteration %d", s.label.c_str(), iteration),
                          r.wind.empty() ? wind_at(*s.record, iteration) : parse_wind(r.wind)});
    }
    return figure_image(panels, options);
}

} // namespace

render_written animate_runs(const render_request& r, figure_options options) {
    const std::string& file = r.animation;
    check_animation_name(file); // refused before any work
    std::vector<series> runs = open_series(r);
    scale_across_frames(runs, r.no_vegetation, options);
    // At least 1, since open_series refuses a run without snapshots.
    const std::size_t count = runs.front().frames.size();
    // One palette for every frame, from the first, middle and last.
    std::vector<rgb_image> samples;
    // Five frames give samples 0, 2 and 4; a single frame is drawn three times. The common scale
    // must be set by now, as the samples are also used as finished frames.
    for (std::size_t k : {std::size_t{0}, count / 2, count - 1}) samples.push_back(draw_frame(runs, k, r, options));
    std::vector<const rgb_image*> sample_views;
    for (const rgb_image& s : samples) sample_views.push_back(&s);
    animation_writer writer(file, samples.front().width, samples.front().height, frame_palette(sample_views));
    // The writer takes hundredths of a second: a delay of 0.25 becomes 25.
    const int delay_cs = static_cast<int>(std::lround(r.delay * 100));
    const int hold_cs = static_cast<int>(std::lround(r.hold * 100));
    for (std::size_t k = 0; k < count; ++k) {
        // Frames already drawn as samples are used again. With two frames, k = 1 matches the
        // middle first, which is the same picture as the last.
        const rgb_image image = k == 0           ? samples[0]
                                : k == count / 2 ? samples[1]
                                : k == count - 1 ? samples[2]
                                                 : draw_frame(runs, k, r, options);
        // The last frame stays for the hold time, but never shorter than the others.
        writer.add_frame(image, k + 1 == count ? std::max(delay_cs, hold_cs) : delay_cs);
    }
    writer.close();
    render_written written;
    written.file = file;
    written.width = samples.front().width;
    written.height = samples.front().height;
    written.frames = count;
    return written;
}

} // namespace tools
