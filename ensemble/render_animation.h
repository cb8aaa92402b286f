// vegdune-render --animate: the snapshot series of run directories, frame by
// frame side by side, on one height scale and one palette across the frames.
#pragma once

#include "ensemble/render_figures.h"

namespace tools {

// Writes request.animation from the runs request.panel_names names, drawn
// with `options`. Refuses (tool_error) a name of no animation format (before
// any reading), a name that is no run directory, a run without snapshots or
// with a snapshot standing twice, runs snapshotted at different iterations,
// and grids of another size than the run's (or --size's).
render_written animate_runs(const render_request& request, figure_options options);

} // namespace tools
