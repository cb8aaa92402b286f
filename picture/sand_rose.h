// The sand rose of a wind record: an arm for each direction class, pointing
// toward where the wind comes from, its length the drift potential of those
// winds; the arrow of the resultant drift toward where the sand goes; rings
// in vector units, the compass, and the figures beneath.
#pragma once

#include <string>

#include "analysis/drift.h"

namespace tools {

struct rose_size {
    int width = 0;
    int height = 0;
};

// Written as PNG, SVG or PDF by the name's extension; refuses (tool_error) another.
// `title` above (empty: none); `source` names the record in the figures.
rose_size write_sand_rose(const std::string& file, const drift_report& drift, const std::string& title,
                          const std::string& source);

} // namespace tools
