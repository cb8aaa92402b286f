/*
 * The front end the command line tools share: it settles --version, parses, turns each way parsing
 * can end into an exit status, and only then runs the tool's body under guarded(). Unknown words
 * are let through the parser as extras and refused afterwards, so that the refusal can name them.
 */
#include "app/tools/cli.h"
#include "app/tools/cli_words.h"
#include "run/stop_signals.h"
#include "run/version.h"

namespace tools {

// The leading :: picks the function outside this namespace; without it this one would call itself
// without end.
const char* program_version() { return ::program_version(); }

std::string version_line(const std::string& program) { return program + " " + program_version(); }

CLI::Option* add_choice(CLI::App& app, const std::string& names, std::string& target,
                        const std::vector<std::string>& choices, const std::string& help,
                        const std::vector<std::string>& aliases) {
    const std::string name = long_name(names);
    // The callback runs during parsing, after this function has returned, so it holds copies of
    // the name and the lists. Only target is a reference and must outlive the parse.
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
    // The filter that accepts everything yields all declared subcommands; without a filter CLI11
    // lists only those already parsed. Subcommands added after this call would not be covered.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) allow_extras_everywhere(*sub);
}

bool help_asked(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // What follows "--" is an operand, so a --help there is not a request.
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") return true;
    }
    return false;
}

int print_help(CLI::App& app, CLI::AppFormatMode mode = CLI::AppFormatMode::Normal) {
    std::cout << app.help("", mode) << std::flush;
    return 0;
}

// A refused command line: the first argument it could not place is named
// before `message`; a --help beside a refused value still prints the help.
int refuse(CLI::App& app, int argc, const char* const* argv, const std::string& message) {
    const std::string left = leftover_message(app);
    if (left.empty() && help_asked(argc, argv)) return print_help(app);
    report_refusal(app.get_name().c_str(), left.empty() ? message : left);
    return EXIT_REFUSED;
}

} // namespace

int parse_and_run(CLI::App& app, int argc, const char* const* argv, const std::function<int()>& body) {
    // A write past a file-size limit is refused where it is made.
    ignore_file_size_signal();
    const std::string name = app.get_name();
    // Looked for before parsing, so that --version works even where a required argument is
    // missing.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "--version") {
            std::cout << version_line(name) << std::endl;
            return 0;
        }
    }
    // Registered all the same, so that the help lists it, unless the tool has declared its own.
    if (!app.get_option_no_throw("--version")) app.set_version_flag("--version", version_line(name), "print the version and exit");
    allow_extras_everywhere(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // The help and version exceptions derive from ParseError, so their handlers must stand
        // before its own, or a request for help would end as a refusal.
        return print_help(app);
    } catch (const CLI::CallForAllHelp&) {
        return print_help(app, CLI::AppFormatMode::All);
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << std::endl;
        return 0;
    } catch (const CLI::ParseError& error) {
        return refuse(app, argc, argv, plain_message(app, error));
    } catch (const option_error& error) {
        return refuse(app, argc, argv, error.what());
    }
    // A parse that succeeded may still have left extras. They are refused here, before the body
    // starts, so a mistyped option does not set off any work.
    if (const std::string left = leftover_message(app); !left.empty()) return refuse(app, argc, argv, left);
    return guarded(name.c_str(), body);
}

} // namespace tools
