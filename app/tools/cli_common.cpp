#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/tools/cli.h"
#include "run/version.h"

namespace tools {

const char* program_version() { return ::program_version(); }

std::string version_line(const std::string& program) { return program + " " + program_version(); }

int edit_distance(const std::string& a, const std::string& b) {
    // Optimal string alignment: a swap of two neighbours counts as one edit.
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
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
    const std::string want = bare(given);
    std::string best;
    int best_distance = std::numeric_limits<int>::max();
    for (const std::string& name : names) {
        const std::string candidate = bare(name);
        int distance = edit_distance(want, candidate);
        // A prefix of a longer name ("--iter" for "--iterations") is what was meant, too.
        if (want.size() >= 3 && candidate.compare(0, want.size(), want) == 0) distance = std::min(distance, 1);
        if (distance < best_distance) {
            best_distance = distance;
            best = name;
        }
    }
    // Near enough: a third of the name's letters at most, and always a slip of one or two.
    const int allowed = std::max(2, static_cast<int>(want.size()) / 3);
    return best_distance <= allowed && best_distance < static_cast<int>(want.size()) ? best : std::string();
}

std::string word_list(const std::vector<std::string>& words, const char* last_joint) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? last_joint : ", ";
        text += words[i];
    }
    return text;
}

namespace {

std::string number_text(double value) {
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

long long read_whole(const std::string& option, const std::string& text, const whole_rule& rule) {
    const auto refuse = [&]() -> long long {
        throw option_error(option + " must be " + whole_rule_text(rule) + ", not " + quoted_value(text));
    };
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return refuse();
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return refuse();
    if (value < rule.from || value > rule.to) return refuse();
    return value;
}

std::string real_rule_text(const real_rule& rule) {
    std::string text = "a " + rule.noun + of_unit(rule.unit);
    std::vector<std::string> bounds;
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
    const double value = std::strtod(text.c_str(), &end);
    // NaN and infinities are no quantity of slabs, degrees or probability.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return refuse();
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
        if (best.empty() || name.size() > best.size()) best = name;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return best;
}

CLI::Option* add_choice(CLI::App& app, const std::string& names, std::string& target,
                        const std::vector<std::string>& choices, const std::string& help,
                        const std::vector<std::string>& aliases) {
    const std::string name = long_name(names);
    auto* option = app.add_option_function<std::string>(
        names,
        [&target, name, choices, aliases](const std::string& text) {
            if (std::find(choices.begin(), choices.end(), text) != choices.end() ||
                std::find(aliases.begin(), aliases.end(), text) != aliases.end()) {
                target = text;
                return;
            }
            std::vector<std::string> all = choices;
            all.insert(all.end(), aliases.begin(), aliases.end());
            const std::string near = nearest_name(text, all);
            throw option_error(name + " must be " + word_list(choices) + ", not " + quoted_value(text) +
                               (near.empty() ? std::string() : "; did you mean " + near + "?"));
        },
        help);
    option->type_name("NAME");
    return option;
}

namespace {

void allow_extras_everywhere(CLI::App& app) {
    app.allow_extras();
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) allow_extras_everywhere(*sub);
}

// The apps whose options were open when the command line was read: the program
// and each subcommand it chose.
std::vector<CLI::App*> chosen_apps(CLI::App& app) {
    std::vector<CLI::App*> apps{&app};
    for (CLI::App* sub : app.get_subcommands()) {
        for (CLI::App* inner : chosen_apps(*sub)) apps.push_back(inner);
    }
    return apps;
}

std::vector<std::string> option_names(const std::vector<CLI::App*>& apps) {
    std::vector<std::string> names;
    for (CLI::App* app : apps) {
        for (const CLI::Option* option : app->get_options()) {
            for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
            for (const std::string& n : option->get_snames()) names.push_back("-" + n);
        }
    }
    return names;
}

std::vector<std::string> command_names(CLI::App& app) {
    std::vector<std::string> names;
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
    return names;
}

bool looks_like_option(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    // A negative number is a value ("--wind -1,0"), not an option.
    return !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

// The first argument the command line could not place, said plainly; empty when all were placed.
std::string leftover_message(CLI::App& app) {
    const std::vector<std::string> left = app.remaining(true);
    if (left.empty()) return {};
    const std::vector<CLI::App*> apps = chosen_apps(app);
    for (const std::string& arg : left) {
        if (!looks_like_option(arg)) continue;
        const std::string given = arg.substr(0, arg.find('='));
        const std::string near = nearest_name(given, option_names(apps));
        return "unknown option " + given + (near.empty() ? "; --help lists the options" : "; did you mean " + near + "?");
    }
    const std::vector<std::string> commands = command_names(app);
    if (!commands.empty() && app.get_subcommands().empty()) {
        const std::string near = nearest_name(left.front(), commands);
        return "unknown command " + left.front() +
               (near.empty() ? "; the commands are " + word_list(commands, " and ") : "; did you mean " + near + "?");
    }
    return "unexpected argument \"" + left.front() + "\"" +
           (left.size() > 1 ? format_message(" (and %zu more)", left.size() - 1) : std::string());
}

// CLI11's own refusals in the words of this system.
std::string plain_message(CLI::App& app, const CLI::ParseError& error) {
    const std::string text = error.what();
    const std::string kind = error.get_name();
    if (kind == "ArgumentMismatch" && text.find("missing") != std::string::npos) {
        return text.substr(0, text.find(':')) + " needs a value";
    }
    if (kind == "RequiredError" && text.find("subcommand") != std::string::npos) {
        return "give a command: " + word_list(command_names(app));
    }
    if (kind == "ConversionError") {
        const auto colon = text.find(": ");
        const std::string what = colon == std::string::npos ? text : text.substr(colon + 2);
        const auto equals = what.find(" = ");
        if (equals != std::string::npos) return what.substr(0, equals) + " cannot take \"" + what.substr(equals + 3) + "\"";
    }
    return text;
}

bool help_asked(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") return true;
    }
    return false;
}

int refuse(const std::string& program, const std::string& message) {
    report_refusal(program.c_str(), message);
    return EXIT_REFUSED;
}

} // namespace

int parse_and_run(CLI::App& app, int argc, const char* const* argv, const std::function<int()>& body) {
    const std::string name = app.get_name();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--version") {
            std::cout << version_line(name) << std::endl;
            return 0;
        }
    }
    if (!app.get_option_no_throw("--version")) app.set_version_flag("--version", version_line(name), "print the version and exit");
    allow_extras_everywhere(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All) << std::flush;
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << std::endl;
        return 0;
    } catch (const CLI::ParseError& error) {
        const std::string left = leftover_message(app);
        if (left.empty() && help_asked(argc, argv)) {
            std::cout << app.help() << std::flush;
            return 0;
        }
        return refuse(name, left.empty() ? plain_message(app, error) : left);
    } catch (const option_error& error) {
        const std::string left = leftover_message(app);
        if (left.empty() && help_asked(argc, argv)) {
            std::cout << app.help() << std::flush;
            return 0;
        }
        return refuse(name, left.empty() ? error.what() : left);
    }
    if (const std::string left = leftover_message(app); !left.empty()) return refuse(name, left);
    return guarded(name.c_str(), body);
}

} // namespace tools
