// The text grids of the run files read for conversion: any one layer of a
// landscape, and which layer an unnamed grid holds.
#pragma once

#include <string>

#include "formats/common.h"
#include "model/model.h"

namespace formats {

// The layer a text grid holds, from its name (heights, vegetation, changes),
// else from its values (a value with a fraction or exponent: vegetation; whole
// numbers only: heights). Refuses (formats_error) a file it must read to
// tell and cannot ("cannot read PATH: reason"), or that is not a regular file
// or larger than a grid may be.
layer guess_layer(const std::string& path);

// Reads the grid into one layer of the landscape, whose size must be set: as
// vegdune reads it (heights and net changes keep their low 16 bits). Refuses
// (formats_error, one line) a file it cannot read, not a regular file or
// larger than a grid may be, a value that is not a number of the layer's
// kind, too few values and more than the grid holds.
void read_text_grid(const std::string& path, layer which, landscape& land);

} // namespace formats
