// The panels of a vegdune-render figure, each read from its source: a grid
// file (sized by --size, --parameters, its run or its rows) or a run's grid
// set (formats/grid_source), with its label, its wind and the run it belongs to.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ensemble/render_figures.h"
#include "rundir/run_directory.h"

namespace tools {

struct render_panel {
    std::string heights;
    std::string vegetation;
    grid_set snapshot; // a snapshot of a series, read whole; unset for text grids
    std::string label;
    std::string size_from; // where the size came from, for the refusal of a grid of another
    std::unique_ptr<landscape> land;
    std::optional<wind_period> wind;
    std::string run_dir; // the run the grids belong to; empty: none
};

// Every panel of the request, opened and read one after the other, with the
// request's vegetation, labels, wind, slab height and shadow angle over the
// sources' own. Refuses (tool_error) an unreadable --parameters or --size, a
// name that is no grid file or run directory, a run without the part named,
// and grids of another size than the one they are read with.
std::vector<render_panel> read_panels(const render_request& request);

} // namespace tools
