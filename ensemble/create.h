// Making an ensemble: one run directory per member and the manifest.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "ensemble/manifest.h"
#include "ensemble/plan.h"

namespace ensemble {

struct create_settings {
    std::string dir;  // the ensemble to write
    std::string from; // a base run directory to copy; empty: members are made by vegdune-init
    // Fixed vegdune-init options (flag, value), in order; a flag may repeat (--period).
    std::vector<std::pair<std::string, std::string>> init_options;
    std::vector<varied> vary;
    std::vector<int> seeds{1};
    bool force = false;       // replace an existing ensemble
    bool yes = false;         // accept a size over the limits below
    std::string init_program; // path of vegdune-init
    std::string command_line; // kept in ENS/ensemble.txt
    std::int64_t max_members = 10000;
    std::uint64_t max_bytes = 20ull << 30;
};

struct create_report {
    manifest made;
    std::uint64_t estimated_bytes = 0; // inputs, results and a checkpoint of every member
};

// Checks the settings, makes every member in a staging folder beside DIR, checks
// each member with the loader's own checks, and only then puts the ensemble in
// place. Refuses (refusal) before anything is left behind. Says on `log` how
// many members and how much disk the ensemble takes before it makes them all.
create_report create_ensemble(const create_settings& settings, std::ostream& log);

// The disk an amount of bytes is, for people: "3.2 MB".
std::string size_text(std::uint64_t bytes);

} // namespace ensemble
