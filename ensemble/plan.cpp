/*
 * Turns the texts of --vary and --seeds into a numbered list of ensemble members. Each varied name
 * is looked up in one shared table, which also says whether its value goes to an option of
 * vegdune-init or to an index in a parameter or scenario file. The parsed values and seeds are
 * then multiplied out, and the product is counted before any member is built. Bad input ends in a
 * refusal that quotes what the user wrote. Ids, directories and the note on landscapes are derived
 * from the same numbers and names.
 */
#include "ensemble/plan.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "model/parameters.h"
#include "options/option_rules.h"

namespace ensemble {

namespace {

// Parameter file: the rows of model/parameters.h, one token each.
// Scenario file: 12 periods of three integers, then total_iterations and season_iterations.
const std::vector<setting_name>& settings_table() {
    // Built once, on first use, and shared by every lookup after that. The order of the entries is
    // the order in which names are listed to the user.
    static const std::vector<setting_name> table = [] {
        std::vector<setting_name> t;
        for (const parameter_row& row : PARAMETERS) {
            // Rows count their tokens from 1, the table from 0: a row with token 1 is stored as
            // index 0.
            t.push_back({row.name, setting_kind::parameter_file, row.token - 1, ""});
        }
        // The 12 periods of three integers take indices 0 to 35, so the two totals stand at 36 and
        // 37.
        t.push_back({"total_iterations", setting_kind::scenario_file, 36, ""});
        t.push_back({"season_iterations", setting_kind::scenario_file, 37, ""});
        const char* options[] = {"size", "sand", "thickness", "relief", "cone-height", "cone-radius", "heaps",
                                 "heap-height", "heap-radius", "vegetation", "veg-value", "cover", "patch-radius",
                                 "wind", "iterations", "season", "p-bare", "p-sand", "veg-type", "repose-bare",
                                 "repose-veg", "shadow-angle", "slab-height", "preset"};
        // These have no place in a file, hence the index -1. The flag is the name with two dashes
        // before it: cover becomes --cover.
        for (const char* o : options) t.push_back({o, setting_kind::init_option, -1, std::string("--") + o});
        // The landscape's own seed; "seed" alone would be mistaken for the run's.
        t.push_back({"landscape-seed", setting_kind::init_option, -1, "--seed"});
        return t;
    }();
    return table;
}

// Keeps empty parts, so callers can refuse them: "1,,2" gives "1", "" and "2", and an empty text
// gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        // Must come before the step past the separator: npos + 1 wraps round to 0 and the loop
        // would start over without end.
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // A text of blanks alone has no first character to keep; substr from npos would throw
    // out_of_range.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads one seed, with blanks around it allowed. `whole` is the full --seeds text and serves only
// the message, so that a bad part of a long list is shown in its context.
int seed_value(const std::string& text, const std::string& whole) {
    const std::string t = trimmed(text);
    const std::string bad = "--seeds " + whole + ": \"" + t + "\" is not a seed from " + std::to_string(SEED_MIN) +
                            " to " + std::to_string(SEED_MAX);
    const std::optional<long long> digits = tools::read_digits(t, 6);
    if (!digits) throw refusal(bad);
    const int seed = static_cast<int>(*digits);
    if (seed < SEED_MIN || seed > SEED_MAX) throw refusal(bad);
    return seed;
}

} // namespace

std::vector<setting_name> known_settings() { return settings_table(); }

setting_name find_setting(const std::string& name) {
    for (const setting_name& s : settings_table()) {
        if (s.name == name) return s;
    }
    // Looked at only after the table has no match, and before a similar name is suggested, because
    // the user most likely means --seeds.
    if (name == "seed") throw refusal("--vary seed: give the run's seeds with --seeds (the landscape's is landscape-seed)");
    std::string names;
    std::vector<std::string> known;
    for (const setting_name& s : settings_table()) {
        // The grid's size is varied as size, never one side alone.
        if (s.name == "size_x" || s.name == "size_y") continue;
        names += (names.empty() ? "" : ", ") + s.name;
        known.push_back(s.name);
    }
    // The full list of names follows in either case; a near name is only put in front of it.
    const std::string meant = tools::nearest_name(name, known);
    throw refusal("--vary: unknown setting \"" + name + "\"" +
                  (meant.empty() ? "; known: " : "; did you mean " + meant + "? Known: ") + names);
}

varied parse_vary(const std::string& text) {
    const std::size_t equals = text.find('=');
    // Needs a name before the first '='. A text such as "cover=" passes here and is refused below,
    // since splitting the empty list gives one empty value.
    if (equals == std::string::npos || equals == 0) {
        throw refusal("--vary \"" + text + "\" is not NAME=V1,V2,... (e.g. cover=0.1,0.2,0.4)");
    }
    varied v{find_setting(trimmed(text.substr(0, equals))), {}};
    const std::string list = text.substr(equals + 1);
    // A single ';' anywhere makes it the separator for the whole list: "1,0;2,1" is the two values
    // "1,0" and "2,1".
    const char separator = list.find(';') != std::string::npos ? ';' : ',';
    // Split at commas, the wind 1,0 would become the two values 1 and 0.
    if (v.setting.name == "wind" && separator == ',') {
        throw refusal("--vary " + text + ": a wind is DX,DY and holds a comma; separate the winds with ';' (e.g. "
                      "wind='1,0;2,1')");
    }
    std::set<std::string> seen;
    for (const std::string& part : split(list, separator)) {
        const std::string value = trimmed(part);
        if (value.empty()) throw refusal("--vary " + text + ": an empty value");
        // Compared as trimmed text, not as numbers: 0.1 and 0.10 count as two values.
        if (!seen.insert(value).second) throw refusal("--vary " + text + ": the value " + value + " is given twice");
        v.values.push_back(value);
    }
    return v;
}

std::vector<int> parse_seeds(const std::string& text) {
    std::vector<int> seeds;
    std::set<int> seen;
    // Single seeds and ranges both go through here, so overlaps between them are caught: "1-4,3"
    // is refused at the 3. The set finds repeats, while the vector keeps the order given.
    const auto add = [&](int seed) {
        if (!seen.insert(seed).second) throw refusal("--seeds " + text + ": seed " + std::to_string(seed) + " is given twice");
        seeds.push_back(seed);
    };
    for (const std::string& part : split(text, ',')) {
        const std::size_t dash = part.find('-');
        if (dash == std::string::npos) {
            add(seed_value(part, text));
            continue;
        }
        const int first = seed_value(part.substr(0, dash), text);
        // Both ends are checked as seeds before the range is run through, which keeps the loop
        // below within SEED_MIN and SEED_MAX.
        const int last = seed_value(part.substr(dash + 1), text);
        if (last < first) throw refusal("--seeds " + text + ": the range " + trimmed(part) + " runs backwards");
        for (int seed = first; seed <= last; ++seed) add(seed);
    }
    return seeds;
}

// Multiplies the number of seeds by the number of values of each setting: 8 seeds with settings of
// 3 and 2 values make 48.
std::int64_t member_count(const std::vector<varied>& vary, const std::vector<int>& seeds) {
    std::int64_t count = static_cast<std::int64_t>(seeds.size());
    for (const varied& v : vary) {
        const auto n = static_cast<std::int64_t>(v.values.size());
        // Tested by division before multiplying, because signed overflow is undefined. The test
        // for zero keeps the division valid for a setting without values.
        if (n != 0 && count > std::numeric_limits<std::int64_t>::max() / n) return std::numeric_limits<std::int64_t>::max();
        count *= n;
    }
    return count;
}

std::vector<member_plan> expand(const std::vector<varied>& vary, const std::vector<int>& seeds) {
    std::set<std::string> names;
    for (const varied& v : vary) {
        if (!names.insert(v.setting.name).second) throw refusal("--vary " + v.setting.name + " is given twice");
    }
    if (seeds.empty()) throw refusal("--seeds gives no seed");
    const std::int64_t count = member_count(vary, seeds);
    // Member numbers are ints. Refusing here also comes before the reserve, so that an absurd
    // product does not ask for its memory first.
    if (count > std::numeric_limits<int>::max()) throw refusal("the ensemble would have more members than can be counted");
    std::vector<member_plan> members;
    members.reserve(static_cast<std::size_t>(count));
    // One position for each varied setting, turned like the wheels of a counter.
    std::vector<std::size_t> at(vary.size(), 0);
    for (int number = 1; number <= count; ++number) {
        member_plan m;
        m.number = number;
        for (std::size_t i = 0; i < vary.size(); ++i) m.values.push_back(vary[i].values[at[i]]);
        // Seeds turn fastest; then the last --vary, and so on up to the first.
        const std::size_t s = static_cast<std::size_t>(number - 1) % seeds.size();
        m.seed = seeds[s];
        members.push_back(std::move(m));
        if (s + 1 == seeds.size()) {
            // All seeds of this combination are done, so the last setting moves on; a wheel that
            // runs out returns to 0 and carries to the one before it. With A=a,b, B=c,d and two
            // seeds, members 1 and 2 are a,c, 3 and 4 are a,d, and 5 and 6 are b,c.
            for (std::size_t i = vary.size(); i-- > 0;) {
                if (++at[i] < vary[i].values.size()) break;
                at[i] = 0;
            }
        }
    }
    return members;
}

std::string member_id(int number, int count) {
    std::string digits = std::to_string(number);
    // Every id of an ensemble gets the same width, so names sort in the order of the numbers:
    // member 7 of 12000 is m00007, of 50 it is m0007.
    const std::size_t width = std::max<std::size_t>(4, std::to_string(count).size());
    std::string id(1, 'm');
    // The comparison guards the unsigned subtraction, which would wrap to a huge count of zeros if
    // the number had more digits than the width.
    id.append(width > digits.size() ? width - digits.size() : 0, '0');
    return id.append(digits);
}

std::string member_dir(const std::string& id) { return "members/" + id; }

std::string landscapes_note(const std::vector<std::string>& names, bool from_base) {
    // Asked first, because copies share the base's landscape whatever the names of the varied
    // settings are.
    if (from_base) {
        return "every member starts from the landscape of the run directory it copies (the seeds vary only the "
               "run); landscapes of their own need members made by vegdune-init with --vary landscape-seed=1,2,...";
    }
    if (std::find(names.begin(), names.end(), "landscape-seed") != names.end()) {
        return "one for each value of landscape-seed (vegdune-init --seed); the seeds vary the run's own randomness";
    }
    // Other options of vegdune-init may shape the landscape, but never differently for two seeds.
    return "one for all seeds of each combination of values (the seeds vary only the run); "
           "--vary landscape-seed=1,2,... gives each its own";
}

std::string landscapes_note(const std::vector<varied>& vary, bool from_base) {
    std::vector<std::string> names;
    for (const varied& v : vary) names.push_back(v.setting.name);
    return landscapes_note(names, from_base);
}

} // namespace ensemble
