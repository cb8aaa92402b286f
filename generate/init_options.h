// vegdune-init's options of the landscape, the wind scenario and the
// parameters (all but DIR, --force and the grids of a measured terrain): their
// names, help and rules, and the settings they make. vegdune-init declares them
// on its command line and vegdune.init reads the same texts, so that both take
// and refuse them alike, in the same words.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "generate/landscape.h"

namespace tools {

// How an option's value is written: a whole number (N), a number (X), one
// of a few names (NAME), a text read later (TEXT), or a text that may be
// given again and again (each --period).
enum class init_value { whole, real, name, text, texts };

struct init_option {
    std::string names; // "-p,--preset"
    init_value value;
    std::string help;
};

// In the order vegdune-init declares them, which is the order their texts are read in.
const std::vector<init_option>& init_options();

// The options read so far.
struct init_given {
    init_settings values;    // the value of each option given; the others as they start
    std::vector<bool> given; // by the place in init_options()
    std::string preset;
    std::string size;        // read by settings_of, as are the wind and the periods
    std::string wind;
    std::vector<std::string> periods;
};

// Reads one text of the option `name` (its long name) by its rule into
// `given`; option_error with the refusal ("--veg-value must be a number from 0
// to 1, not "2.0""), and for a name that is no option ("unknown option NAME;
// did you mean ...?").
void read_init_option(init_given& given, const std::string& name, const std::string& text);

// The settings the options make: the preset, then every option given over
// it, then the size, the wind and the periods (tool_error when they do not read).
init_settings settings_of(const init_given& given);

// vegdune-init's settings from (long name, text) pairs, read as the program
// reads them, in its order whatever the order of the pairs, and checked
// (check_settings): tool_error with the program's texts, and for an option
// other than --period given twice ("NAME is given 2 times; give it once").
init_settings read_init_options(const std::vector<std::pair<std::string, std::string>>& options);

} // namespace tools
