// A static page of an ensemble: its members and their states, the phase
// diagram, the summary plots, the contact sheet and each member's animation,
// in a folder that opens from the file system (no server, nothing fetched:
// the page has no script and names only the pictures beside it).
#pragma once

#include <iosfwd>
#include <string>

namespace ensemble {

struct report_settings {
    std::string dir;                 // the ensemble
    std::string out;                 // the folder to write: index.html and the pictures
    std::string figure = "height_sd"; // the heat map's figure
    std::string x, y;                // the phase diagram's settings; empty: the first two varied
};

struct report_made {
    std::string index; // the page
    int pictures = 0;
    int animations = 0;
};

// Writes OUT/index.html, OUT/summary.csv and the pictures (OUT/*.png,
// OUT/members/ID.gif), saying on `log` what it wrote. Refuses (refusal) a
// folder that is not an ensemble, an OUT that is a file, and what the
// summary, the phase diagram and the contact sheet refuse.
report_made write_report(const report_settings& settings, std::ostream& log);

// A member's landscapes as a GIF: its snapshots, or its input and results
// when it has fewer than two; each frame a figure with the wind of its
// iteration, all on one scale of heights. Returns the frames written.
int write_member_animation(const std::string& member_path, const std::string& label, const std::string& file);

// Text for HTML: & < > " written as entities.
std::string html_text(const std::string& text);

} // namespace ensemble
