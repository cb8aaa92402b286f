// One picture of a whole ensemble: each member's last landscape, laid out by
// the varied values (a row for each combination, a column for each seed),
// every panel labelled, all on one scale of heights.
#pragma once

#include <string>

#include "picture/render.h"

namespace ensemble {

struct sheet_options {
    tools::render_options render; // light, shadow marking; scale 0 chooses one
    bool inputs = false;          // the members' input landscapes instead of their last ones
};

// A member's last landscape is its results when they exist, else its newest
// snapshot, else its input. Returns the picture; refuses an empty ensemble.
tools::rgb_image contact_sheet(const std::string& dir, const sheet_options& options);

} // namespace ensemble
