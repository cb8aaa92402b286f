/*
 * Turns option texts into values or refuses them with a message built from the rule that was
 * broken. The readers parse the whole text, test it against the bounds and throw option_error; the
 * text functions word the same rule, so message and check share one source. For names, read_choice
 * falls back on nearest_name, which ranks candidates by edit_distance, to add a suggestion to its
 * refusal.
 */
#include "options/option_rules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "model/model.h"

namespace tools {

int edit_distance(const std::string& a, const std::string& b) {
    // Optimal string alignment: a swap of two neighbours counts as one edit.
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // d[i][j] holds the edits between the first i letters of a and the first j of b. Row 0 and
    // column 0 are pure insertions and deletions, and the answer is the last cell.
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Without this step "jsno" for "json" would cost two substitutions; with it, one swap.
            // The bounds on i and j keep the look two rows and columns back inside the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

std::string nearest_name(const std::string& given, const std::vector<std::string>& names) {
    const auto bare = [](const std::string& s) {
        std::size_t start = 0;
        while (start < s.size() && s[start] == '-') ++start;
        return s.substr(start);
    };
    // Leading dashes are dropped on both sides, so they neither add to the distance nor count as
    // letters; the name returned keeps its own.
    const std::string want = bare(given);
    std::string best;
    int best_distance = std::numeric_limits<int>::max();
    for (const std::string& name : names) {
        const std::string candidate = bare(name);
        int distance = edit_distance(want, candidate);
        // A prefix of a longer name ("--iter" for "--iterations") is what was meant, too.
        if (want.size() >= 3 && candidate.compare(0, want.size(), want) == 0) distance = std::min(distance, 1);
        // Strictly less, so the first of several equally near names wins.
        if (distance < best_distance) {
            best_distance = distance;
            best = name;
        }
    }
    // Near enough: a third of the name's letters at most, and always a slip of one or two.
    const int allowed = std::max(2, static_cast<int>(want.size()) / 3);
    // A text of 9 letters may be 3 edits away, one of 4 letters 2. The second test stops short
    // texts from matching anything: 2 letters allow only 1 edit, and an empty text gets no
    // suggestion.
    return best_distance <= allowed && best_distance < static_cast<int>(want.size()) ? best : std::string();
}

std::string word_list(const std::vector<std::string>& words, const char* last_joint) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The joint goes before the last word only: three words give "a, b or c", two give "a or
        // b", one stands alone.
        if (i > 0) text += i + 1 == words.size() ? last_joint : ", ";
        text += words[i];
    }
    return text;
}

namespace {

std::string number_text(double value) {
    // Whole values are printed in full, as "%g" would turn 1000000 into 1e+06.
    if (value == std::floor(value) && std::fabs(value) < 1e15) return format_message("%.0f", value);
    return format_message("%g", value);
}

std::string of_unit(const std::string& unit) { return unit.empty() ? std::string() : " of " + unit; }

std::string quoted_value(const std::string& text) { return "\"" + text + "\""; }

} // namespace

std::string whole_rule_text(const whole_rule& rule) {
    std::string text = "a whole number" + of_unit(rule.unit) + " from " + std::to_string(rule.from);
    if (rule.to != NO_LIMIT) text += " to " + std::to_string(rule.to);
    return text;
}

std::optional<long long> read_digits(const std::string& text, std::size_t most) {
    // Eighteen digits always fit a long long, so the loop below needs no overflow test; a larger
    // `most` yields nothing for any text.
    if (text.empty() || text.size() > most || most > 18) return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

long long read_whole(const std::string& option, const std::string& text, const whole_rule& rule) {
    // Always throws; the return type only lets callers write "return refuse()" where a number is
    // expected.
    const auto refuse = [&]() -> long long {
        throw option_error(option + " must be " + whole_rule_text(rule) + ", not " + quoted_value(text));
    };
    // strtoll skips leading blanks by itself, so they have to be refused beforehand.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return refuse();
    // strtoll sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must have moved and reached the end of the text: "12x" stops at the x and is
    // refused.
    if (errno != 0 || end == text.c_str() || *end != '\0') return refuse();
    if (value < rule.from || value > rule.to) return refuse();
    return value;
}

std::string real_rule_text(const real_rule& rule) {
    std::string text = "a " + rule.noun + of_unit(rule.unit);
    std::vector<std::string> bounds;
    // A closed pair or an open pair gets its own wording; any other mix is joined from its parts,
    // so above 0 with to 1 reads "above 0 and up to 1".
    if (rule.from && rule.to) return text + " from " + number_text(*rule.from) + " to " + number_text(*rule.to);
    if (rule.above && rule.below) {
        return text + " between " + number_text(*rule.above) + " and " + number_text(*rule.below) + " (not either end)";
    }
    if (rule.from) bounds.push_back("from " + number_text(*rule.from));
    if (rule.above) bounds.push_back("above " + number_text(*rule.above));
    if (rule.to) bounds.push_back("up to " + number_text(*rule.to));
    if (rule.below) bounds.push_back("below " + number_text(*rule.below));
    for (std::size_t i = 0; i < bounds.size(); ++i) text += (i == 0 ? " " : " and ") + bounds[i];
    return text;
}

real_rule range_rule(double from, double to, const std::string& unit, const std::string& noun) {
    real_rule rule;
    rule.from = from;
    rule.to = to;
    rule.unit = unit;
    rule.noun = noun;
    return rule;
}

real_rule above_rule(double low, const std::string& unit, std::optional<double> to) {
    real_rule rule;
    rule.above = low;
    rule.to = to;
    rule.unit = unit;
    return rule;
}

real_rule between_rule(double low, double high, const std::string& unit) {
    real_rule rule;
    rule.above = low;
    rule.below = high;
    rule.unit = unit;
    return rule;
}

double read_real(const std::string& option, const std::string& text, const real_rule& rule) {
    const auto refuse = [&]() -> double {
        throw option_error(option + " must be " + real_rule_text(rule) + ", not " + quoted_value(text));
    };
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return refuse();
    errno = 0;
    char* end = nullptr;
    // Too large a text, such as 1e999, comes back as infinity and falls to the finiteness test
    // below.
    const double value = std::strtod(text.c_str(), &end);
    // NaN and infinities are no quantity of slabs, degrees or probability.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return refuse();
    // Closed bounds admit their own value and open ones do not: 0 passes `from` 0 but fails
    // `above` 0. Bounds that are not set are skipped.
    if ((rule.from && value < *rule.from) || (rule.above && !(value > *rule.above)) || (rule.to && value > *rule.to) ||
        (rule.below && !(value < *rule.below))) {
        return refuse();
    }
    return value;
}

std::string long_name(const std::string& names) {
    std::string best;
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t comma = names.find(',', start);
        const std::string name = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The longest name counts as the long one: of "-e,--every" the second wins with 7
        // characters against 2. A tie keeps the earlier.
        if (best.empty() || name.size() > best.size()) best = name;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return best;
}

std::string read_choice(const std::string& option, const std::string& text, const std::vector<std::string>& choices,
                        const std::vector<std::string>& aliases) {
    if (std::find(choices.begin(), choices.end(), text) != choices.end() ||
        std::find(aliases.begin(), aliases.end(), text) != aliases.end()) {
        return text;
    }
    // Aliases take part in the suggestion although the message does not list them. An accepted
    // alias is returned as written, so the caller still has to map it.
    std::vector<std::string> all = choices;
    all.insert(all.end(), aliases.begin(), aliases.end());
    const std::string near = nearest_name(text, all);
    throw option_error(option + " must be " + word_list(choices) + ", not " + quoted_value(text) +
                       (near.empty() ? std::string() : "; did you mean " + near + "?"));
}

} // namespace tools
