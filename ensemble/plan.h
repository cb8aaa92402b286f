// What an ensemble is made of: the varied settings, their values and the
// seeds, and the members as their Cartesian product.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/model.h"
#include "run/run_flow.h"

namespace ensemble {

// A refusal (the one refusal of the house): one line for the user, no program name.
using refusal = run_refused;

// Where a setting lives, which decides how a member gets its value.
enum class setting_kind {
    init_option,    // an option of vegdune-init (the member is made with it)
    parameter_file, // a value of the parameter file (edited in place)
    scenario_file,  // total_iterations or season_iterations of the scenario file (edited in place)
};

struct setting_name {
    std::string name;      // as the user writes it in --vary
    setting_kind kind;
    int token = -1;        // parameter_file, scenario_file: index of the value in the file
    std::string init_flag; // init_option: the option of vegdune-init, e.g. --cover
};

// The setting called `name`; refuses an unknown name with the names known.
setting_name find_setting(const std::string& name);
// Every name --vary accepts, in the order of the help text.
std::vector<setting_name> known_settings();

struct varied {
    setting_name setting;
    std::vector<std::string> values; // as given; each checked when the members are made
};

// "NAME=V1,V2,..." (values separated by ';' instead when any value holds a
// comma, as a wind DX,DY does). Refuses (refusal) a text that is not
// NAME=..., an unknown NAME (as find_setting), winds separated by commas, and
// an empty or repeated value.
varied parse_vary(const std::string& text);
// "1-8", "1,5,9", "1-4,10": each seed once, in the order given. Refuses
// (refusal) a part that is not a seed from SEED_MIN to SEED_MAX (plain digits),
// a range that runs backwards and a seed given twice.
std::vector<int> parse_seeds(const std::string& text);

struct member_plan {
    int number = 0;                  // 1, 2, ... in the order of the product
    std::vector<std::string> values; // one for each varied setting
    int seed = 0;
};

// The Cartesian product: the first --vary changes slowest, the seeds fastest.
// Refuses (refusal) a setting varied twice, no seed, and more members than an
// int counts.
std::vector<member_plan> expand(const std::vector<varied>& vary, const std::vector<int>& seeds);
// How many members the product has, without making them (saturates at INT64_MAX).
std::int64_t member_count(const std::vector<varied>& vary, const std::vector<int>& seeds);

// How the members' landscapes differ, for create to say and the report to
// show: one landscape for every seed of a combination of values unless the
// landscape's own seed (landscape-seed) is varied, and the option that varies it.
// `from_base`: the members are copies of a run directory (--from).
std::string landscapes_note(const std::vector<varied>& vary, bool from_base);
std::string landscapes_note(const std::vector<std::string>& varied_names, bool from_base);

// Member id and its directory relative to the ensemble: m0001, members/m0001.
// The width grows past 4 digits for ensembles of 10000 members and more.
std::string member_id(int number, int count);
std::string member_dir(const std::string& id);

} // namespace ensemble
