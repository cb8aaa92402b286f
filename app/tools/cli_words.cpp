/*
 * Turns what CLI11 leaves over or throws into one line a user can act on. leftover_message works
 * from the arguments still unplaced after parsing: it looks for an option first, then a mistyped
 * command, then a plain stray argument, and the first that fits decides the wording. plain_message
 * takes a thrown ParseError instead and rewrites the kinds it recognises by name and text. The
 * names to suggest are read from the CLI::App itself, so new options and commands need no change
 * here.
 */
#include "app/tools/cli_words.h"

#include <cctype>

#include "options/option_rules.h"

namespace tools {

namespace {

// The apps whose options were open when the command line was read: the program
// and each subcommand it chose.
std::vector<CLI::App*> chosen_apps(CLI::App& app) {
    // The recursion puts each app ahead of the subcommands chosen under it, to whatever depth they
    // nest.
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
    // The filter accepts every subcommand; without one CLI11 returns only those chosen on the
    // command line.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) names.push_back(sub->get_name());
    return names;
}

bool looks_like_option(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    // A negative number is a value ("--wind -1,0"), not an option.
    return !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

} // namespace

std::string leftover_message(CLI::App& app) {
    const std::vector<std::string> left = app.remaining(true);
    if (left.empty()) return {};
    const std::vector<CLI::App*> apps = chosen_apps(app);
    for (const std::string& arg : left) {
        if (!looks_like_option(arg)) continue;
        // "--sed=5" is cut to "--sed", so the value does not disturb the match; without '=' the
        // whole argument stays.
        const std::string given = arg.substr(0, arg.find('='));
        const std::string near = nearest_name(given, option_names(apps));
        return "unknown option " + given + (near.empty() ? "; --help lists the options" : "; did you mean " + near + "?");
    }
    const std::vector<std::string> commands = command_names(app);
    // The first leftover is taken for a mistyped command only while no command has been chosen;
    // after one it is a stray argument.
    if (!commands.empty() && app.get_subcommands().empty()) {
        const std::string near = nearest_name(left.front(), commands);
        return "unknown command " + left.front() +
               (near.empty() ? "; the commands are " + word_list(commands, " and ") : "; did you mean " + near + "?");
    }
    return "unexpected argument \"" + left.front() + "\"" +
           (left.size() > 1 ? format_message(" (and %zu more)", left.size() - 1) : std::string());
}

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
        // From "Could not convert: --seed = abc" this keeps "--seed = abc" and returns --seed
        // cannot take "abc"; a text without " = " is returned unchanged below.
        const auto colon = text.find(": ");
        const std::string what = colon == std::string::npos ? text : text.substr(colon + 2);
        const auto equals = what.find(" = ");
        if (equals != std::string::npos) return what.substr(0, equals) + " cannot take \"" + what.substr(equals + 3) + "\"";
    }
    return text;
}

} // namespace tools
