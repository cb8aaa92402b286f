#include <cctype>

#include "app/tools/cli.h"
#include "run/stop_signals.h"
#include "run/version.h"

namespace tools {

const char* program_version() { return ::program_version(); }

std::string version_line(const std::string& program) { return program + " " + program_version(); }

CLI::Option* add_choice(CLI::App& app, const std::string& names, std::string& target,
                        const std::vector<std::string>& choices, const std::string& help,
                        const std::vector<std::string>& aliases) {
    const std::string name = long_name(names);
    auto* option = app.add_option_function<std::string>(
        names,
        [&target, name, choices, aliases](const std::string& text) { target = read_choice(name, text, choices, aliases); },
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
    // A write past a file-size limit is refused where it is made.
    ignore_file_size_signal();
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
