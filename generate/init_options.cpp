/*
 * Turns the landscape options' texts into one init_settings through a single table of rules, each
 * holding an option's shown names and help, its reader and, for most, a copier. Reading a text
 * fills an init_given and flags the option's place in the table; settings_of then lays the flagged
 * values over the preset and parses the texts kept raw. read_init_options runs that whole path for
 * a list of pairs and ends with check_settings. The table's order matters: it is the index of the
 * flags and the order in which texts are read, and so decides which refusal comes first.
 */
#include "generate/init_options.h"

#include <cstdint>
#include <functional>

#include "options/option_rules.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

// Splits at the last comma, because the hop holds a comma of its own: "1,0,50" gives the hop "1,0"
// and the count "50". Whichever part fails, the refusal quotes the whole period.
wind_period parse_period(const std::string& text) {
    const auto last = text.rfind(',');
    const std::string refusal = "the period \"" + text + "\" is not DX,DY,ITERATIONS (e.g. 1,0,50; 0,0,10 is a calm)";
    if (last == std::string::npos) throw tool_error(refusal);
    wind_period p{0, 0, 0};
    const std::string hop = text.substr(0, last);
    // The exact text "0,0" never reaches parse_wind; p keeps its zero hop, which is a calm. Every
    // other spelling is left to parse_wind.
    if (hop != "0,0") {
        try {
            p = parse_wind(hop);
        } catch (const tool_error&) {
            // The message of parse_wind would speak of the hop alone, so it is replaced by the one
            // that shows the full DX,DY,ITERATIONS form.
            throw tool_error(refusal);
        }
    }
    // Like DX and DY, the count may follow blanks; one below 0 is check_settings' to refuse.
    std::string count = text.substr(last + 1);
    // With nothing but blanks, find_first_not_of gives npos and the erase empties the whole count.
    count.erase(0, count.find_first_not_of(" \t\n\v\f\r"));
    try {
        // The rule spans exactly the 32-bit range, so the cast cannot change the number. A count
        // such as -5 passes here and is refused later with the other settings.
        p.iterations = static_cast<std::int32_t>(read_whole("--period", count, whole_rule{INT32_MIN, INT32_MAX, "iterations"}));
    } catch (const option_error&) {
        throw tool_error(refusal);
    }
    return p;
}

// An option, how its text is read, and how a value read goes over the preset.
struct option_rule {
    init_option shown;
    // Writes only into init_given, never into the final settings, so options can be read before
    // the preset is applied.
    std::function<void(init_given&, const std::string& name, const std::string& text)> read;
    std::function<void(init_settings& to, const init_settings& from)> copy; // none for the texts kept
};

// One copier serves members of any type, numbers, strings and the lee geometry alike, since it
// only assigns the member it was given.
template <class T>
std::function<void(init_settings&, const init_settings&)> copy_of(T init_settings::*member) {
    return [member](init_settings& to, const init_settings& from) { to.*member = from.*member; };
}

// The reader captures the rule by value: the rules passed in are locals or temporaries of the
// table's construction and are gone by the time a text is read.
template <class Int>
option_rule whole(const char* names, Int init_settings::*member, const whole_rule& rule, const char* help) {
    return {{names, init_value::whole, help},
            [member, rule](init_given& g, const std::string& name, const std::string& text) {
                g.values.*member = read_whole_as<Int>(name, text, rule);
            },
            copy_of(member)};
}

// The rule judges the number as read; only then is it cast to the member's type, which may be
// narrower.
template <class Real>
option_rule real(const char* names, Real init_settings::*member, const real_rule& rule, const char* help) {
    return {{names, init_value::real, help},
            [member, rule](init_given& g, const std::string& name, const std::string& text) {
                g.values.*member = static_cast<Real>(read_real(name, text, rule));
            },
            copy_of(member)};
}

// The list of choices is copied into the reader, as the braced lists in the table do not outlive
// the call.
option_rule choice(const char* names, std::string init_settings::*member, const std::vector<std::string>& choices,
                   const char* help) {
    return {{names, init_value::name, help},
            [member, choices](init_given& g, const std::string& name, const std::string& text) {
                g.values.*member = read_choice(name, text, choices);
            },
            copy_of(member)};
}

// Keeps the text unread, so a malformed size or wind is refused only in settings_of. The empty
// copier makes the copying loop there pass this option by.
option_rule text(const char* names, std::string init_given::*kept, const char* help) {
    return {{names, init_value::text, help},
            [kept](init_given& g, const std::string&, const std::string& text) { g.*kept = text; },
            {}};
}

// Built once, on first use, and constant afterwards. A new option needs only an entry here: its
// name, help, reading and copying all follow from it. Where the entry stands sets its index in
// init_given::given and its turn in read_init_options.
const std::vector<option_rule>& option_rules() {
    static const std::vector<option_rule> rules = [] {
        const whole_rule slabs{0, 32767, "slabs"};
        const whole_rule cells{0, NO_LIMIT, "cells"};
        const real_rule probability = range_rule(0, 1, "", "probability");
        const real_rule angle = between_rule(0, 90, "degrees");
        return std::vector<option_rule>{
            {{"-p,--preset", init_value::name,
              "transverse, barchan, parabolic or nebkha (the example folders' names barchans and nebkhas too)"},
             [](init_given& g, const std::string& name, const std::string& text) {
                 // Only the name is kept. Applying the preset here would let it overwrite options
                 // read earlier; settings_of applies it first instead.
                 g.preset = read_choice(name, text, preset_names(), preset_aliases());
             },
             {}},
            text("--size", &init_given::size, "grid size, N or NXxNY cells, 1 to 8192 (default 100)"),
            choice("--sand", &init_settings::sand, {"sheet", "cone", "heaps"},
                   "initial sand: sheet, cone or heaps (default sheet)"),
            whole("--thickness", &init_settings::thickness, slabs,
                  "slabs of sand under everything (default 8 for a sheet, 0 otherwise)"),
            whole("--relief", &init_settings::relief, slabs,
                  "random relief of a sheet: each cell up to this many slabs higher or lower"),
            whole("--cone-height", &init_settings::cone_height, slabs, "slabs at the summit of the cone (default 40)"),
            whole("--cone-radius", &init_settings::cone_radius, cells,
                  "cells from summit to foot (default a quarter of the smaller side)"),
            whole("--heaps", &init_settings::heaps, whole_rule{0, NO_LIMIT, "heaps"},
                  "number of random heaps (default 20)"),
            whole("--heap-height", &init_settings::heap_height, slabs, "slabs at the top of a heap (default 15)"),
            whole("--heap-radius", &init_settings::heap_radius, cells, "cells from top to foot of a heap (default 5)"),
            choice("--vegetation", &init_settings::vegetation, {"none", "uniform", "patches"},
                   "initial plants: none, uniform or patches (default none)"),
            real("--veg-value", &init_settings::veg_value, range_rule(0, 1),
                 "vegetation of a covered cell, 0 to 1 (default 0.5)"),
            real("--cover", &init_settings::cover, range_rule(0, 1, "", "fraction"),
                 "fraction of the cells that patches cover, 0 to 1 (default 0.2)"),
            whole("--patch-radius", &init_settings::patch_radius, cells, "cells; 0 gives single plants (default 3)"),
            text("--wind", &init_given::wind, "one prevailing wind DX,DY, cells a hop (default 1,0)"),
            {{"--period", init_value::texts,
              "a wind period DX,DY,ITERATIONS (0,0 is a calm); give it up to 12 times for a scenario, "
              "missing periods last 0 iterations"},
             [](init_given& g, const std::string&, const std::string& text) { g.periods.push_back(text); },
             {}},
            whole("--iterations", &init_settings::iterations, whole_rule{0, 2147483647, "iterations"},
                  "length of the run (default 200)"),
            whole("--season", &init_settings::season, whole_rule{1, 2147483647, "iterations"},
                  "iterations between vegetation updates (default 50)"),
            real("--p-bare", &init_settings::p_bare, probability, "deposition probability on bare ground (default 0.4)"),
            real("--p-sand", &init_settings::p_sand, probability, "deposition probability on sand (default 0.6)"),
            whole("--veg-type", &init_settings::veg_type, whole_rule{0, 4, ""},
                  "vegetation response 1 to 4, 0 for none (default 0)"),
            real("--repose-bare", &init_settings::repose_bare, angle,
                 "angle of repose, degrees, sparse plants (default 30)"),
            real("--repose-veg", &init_settings::repose_veg, angle,
                 "angle of repose, degrees, vegetation 0.3 or more (default 35)"),
            real("--shadow-angle", &init_settings::shadow_angle, angle, "wind shadow angle, degrees (default 15)"),
            real("--slab-height", &init_settings::slab_height, above_rule(0),
                 "slab thickness over cell side (default 0.1)"),
            {{"--lee-geometry", init_value::name,
              "mirrored (default): every wind casts a lee; legacy: the historical scan, under which winds "
              "toward the west or north cast none (stored in run_settings.json)"},
             [](init_given& g, const std::string& name, const std::string& text) {
                 // read_choice admits just the two names, so whatever is not "legacy" here is
                 // "mirrored".
                 g.values.lee = read_choice(name, text, {"mirrored", "legacy"}) == "legacy" ? lee_geometry::legacy
                                                                                          : lee_geometry::mirrored;
             },
             copy_of(&init_settings::lee)},
            whole("--seed", &init_settings::seed, whole_rule{0, NO_LIMIT, ""},
                  "seed of the landscape's own randomness (default 1); the run's seed is vegdune-run's"),
        };
    }();
    return rules;
}

// Name i belongs to option_rules()[i]; place_of returns such an index, so no rule may be skipped
// or reordered here.
std::vector<std::string> long_names() {
    std::vector<std::string> names;
    for (const option_rule& rule : option_rules()) names.push_back(long_name(rule.shown.names));
    return names;
}

// The place of an option in the list; tool_error for a name that is none of them.
std::size_t place_of(const std::string& name) {
    const std::vector<std::string> names = long_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    // An empty answer means no name is near enough to suggest, and the refusal then ends after the
    // unknown name.
    const std::string near = nearest_name(name, names);
    throw tool_error("unknown option " + name + (near.empty() ? std::string() : "; did you mean " + near + "?"));
}

} // namespace

// The public part of the rules, copied once in the same order, so an index into this list is also
// one into init_given::given. The reference stays valid for the rest of the program.
const std::vector<init_option>& init_options() {
    static const std::vector<init_option> shown = [] {
        std::vector<init_option> list;
        for (const option_rule& rule : option_rules()) list.push_back(rule.shown);
        return list;
    }();
    return shown;
}

// The flag is set only after the text was read, so a refused text leaves its option unmarked. A
// second text for the same option replaces the first, except for --period, which adds to its list;
// refusing repeats is the work of read_init_options.
void read_init_option(init_given& given, const std::string& name, const std::string& text) {
    const std::size_t place = place_of(name);
    option_rules()[place].read(given, name, text);
    // The first call grows the flags from empty to one per rule; later calls leave the size as it
    // is and keep the flags already set.
    given.given.resize(option_rules().size());
    given.given[place] = true;
}

// Later steps win over earlier ones. With the preset parabolic, which sets 1000 iterations, and
// --iterations 300, the result is 300 iterations with the preset's 40 heaps.
init_settings settings_of(const init_given& given) {
    init_settings s;
    if (!given.preset.empty()) apply_preset(given.preset, s);
    for (std::size_t i = 0; i < given.given.size(); ++i) {
        // Without the flag test, the starting values of options nobody gave would wipe out what
        // the preset set. Rules without a copier are the preset, size, wind and periods, which
        // this function handles itself.
        if (given.given[i] && option_rules()[i].copy) option_rules()[i].copy(s, given.values);
    }
    if (!given.size.empty()) parse_size(given.size, s.size_x, s.size_y);
    if (!given.wind.empty()) s.wind = parse_wind(given.wind);
    // Tested after the wind is parsed and before any period is, so a malformed wind is reported
    // ahead of the clash, and a malformed period after it.
    if (!given.wind.empty() && !given.periods.empty()) throw tool_error("give either --wind or --period, not both");
    for (const std::string& p : given.periods) s.periods.push_back(parse_period(p));
    return s;
}

init_settings read_init_options(const std::vector<std::pair<std::string, std::string>>& options) {
    const std::vector<option_rule>& rules = option_rules();
    std::vector<std::vector<std::string>> texts(rules.size());
    // Unknown names are refused in this pass, before any text is read. Texts of one option keep
    // the order of their pairs, which for --period is the order in which the winds blow.
    for (const auto& [name, text] : options) texts[place_of(name)].push_back(text);
    init_given given;
    // Option by option in the program's order, as its command line reads them: the first refusal is the same.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const std::string name = long_name(rules[i].shown.names);
        // The count is looked at when the option's turn comes, so a bad text of an option earlier
        // in the table is reported before this repeat.
        if (texts[i].size() > 1 && rules[i].shown.value != init_value::texts) {
            throw tool_error(format_message("%s is given %zu times; give it once", name.c_str(), texts[i].size()));
        }
        for (const std::string& text : texts[i]) {
            read_init_option(given, name, text);
        }
    }
    init_settings s = settings_of(given);
    // The rules above judge one text at a time; limits that depend on several options together,
    // such as the slabs piled up in one cell, can be tested only on the finished settings.
    check_settings(s);
    return s;
}

} // namespace tools
