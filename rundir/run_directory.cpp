/*
 * Turns what a user names, a run directory, a grid file, a wind or a size, into checked values,
 * and refuses bad input by throwing tool_error with a message that quotes it. open_run_directory
 * loads the run-file list, scenario, parameters and settings in that order and names the input and
 * result grids without reading them. The grid readers fill a landscape whose size is already set;
 * infer_grid_size and check_grid_shape instead count the values on each line, both through
 * grid_row_widths. Snapshots and checkpoints are found by their file names, which numbered_file
 * takes apart and the find functions then sort. Callers of a function that can refuse must expect
 * the exception.
 */
#include "rundir/run_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "io/run_files.h"
#include "io/run_settings.h"
#include "io/tokens.h"
#include "model/parameters.h"
#include "options/option_rules.h"

namespace tools {

void report_refusal(const char* program, const std::string& message) {
    // Flushed first, so that what the tool has already printed comes before the refusal when both
    // streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

// The test is written as a negation so that a NaN, which fails each comparison, gives 0 as well.
double cell_side_metres(const landscape& land, double slab_thickness) {
    if (!(slab_thickness > 0 && land.slab_height > 0)) return 0.0;
    // A height held as 0.1f widens to about 0.10000000149; printed to six figures and read back it
    // is 0.1 again, so slabs of 0.2 m give a cell of 2 m. The quotient is rounded the same way.
    const double slab_height = std::stod(format_message("%.6g", static_cast<double>(land.slab_height)));
    return std::stod(format_message("%.6g", slab_thickness / slab_height));
}

void default_parameters(landscape& land) { set_default_parameters(land); }

std::unique_ptr<landscape> new_landscape() {
    auto land = std::make_unique<landscape>();
    default_parameters(*land);
    return land;
}

// stat follows symbolic links, so a link to a directory counts as one. A path that is missing or
// cannot be reached gives false.
bool is_directory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// True for a regular file or a link to one; a directory or a pipe of that name gives false.
bool is_file(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Takes off as many slashes as there are: "runs/a//" becomes "runs/a" and "//" becomes "/". The
// size test keeps the last character and also makes back() valid, so an empty path comes back
// empty.
std::string without_trailing_slash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

namespace {

// A whole number within `rule` as the option rules read it, blanks before it
// let pass as they always have here; nothing when the text is none.
std::optional<long long> whole_within(const std::string& text, const whole_rule& rule) {
    // The cast in the loop is needed because std::isspace is undefined for a negative char, which
    // a byte of non-ASCII text can be. Text of blanks alone leaves an empty string for read_whole.
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    try {
        // The option name is empty because the message of an option_error is dropped here:
        // parse_wind and parse_size write their own, quoting the whole text. Other exceptions pass
        // through.
        return read_whole("", text.substr(start), rule);
    } catch (const option_error&) {
        return std::nullopt;
    }
}

} // namespace

wind_period parse_wind(const std::string& text) {
    const auto comma = text.find(',');
    const whole_rule hop{-100000, 100000, ""};
    // The test for a missing comma matters: npos + 1 wraps to 0, so without it "5" would be read
    // twice and taken for the wind 5,5.
    const std::optional<long long> dx = comma == std::string::npos ? std::nullopt : whole_within(text.substr(0, comma), hop);
    // The second number is read only when the first was good, so the one test of dy below covers a
    // missing comma and either number being bad.
    const std::optional<long long> dy = dx ? whole_within(text.substr(comma + 1), hop) : std::nullopt;
    if (!dy) throw tool_error("the wind \"" + text + "\" is not DX,DY (two whole numbers of cells per hop, e.g. 1,0)");
    if (*dx == 0 && *dy == 0) throw tool_error("the wind 0,0 is a calm: it has no direction");
    return wind_period{static_cast<std::int32_t>(*dx), static_cast<std::int32_t>(*dy), 0};
}

// Both sides are parsed and checked before either output is written, so a refusal leaves the
// caller's size as it was.
void parse_size(const std::string& text, int& size_x, int& size_y) {
    const auto cross = text.find('x');
    // The rule is wide on purpose: a number off the grid is still read as a number, and is then
    // refused with the allowed range rather than as text that is no size.
    const whole_rule any{std::numeric_limits<long long>::min(), NO_LIMIT, ""};
    // Without an "x", substr(0, npos) is the whole text, and the next line takes y from x: "100"
    // gives 100 by 100.
    const std::optional<long long> x = whole_within(text.substr(0, cross), any);
    const std::optional<long long> y = cross == std::string::npos ? x : x ? whole_within(text.substr(cross + 1), any) : x;
    if (!y) throw tool_error("the size \"" + text + "\" is not N or NXxNY (cells, e.g. 100 or 200x100)");
    if (*x < 1 || *x > GRID_MAX || *y < 1 || *y > GRID_MAX) {
        throw tool_error(format_message("the size %s lies off the grid: each side must be 1 to %d cells", text.c_str(),
                                        GRID_MAX));
    }
    size_x = static_cast<int>(*x);
    size_y = static_cast<int>(*y);
}

namespace {

// Both grid readers open their file here, so each applies the same size limit and words the
// failure alike. errno is read straight after the failed open.
void open_grid(token_file& file, const std::string& name) {
    if (!file.open(name, GRID_FILE_MAX)) throw tool_error("cannot read the grid file " + name + ": " + std::strerror(errno));
}

} // namespace

// The file runs along x within a row while the cells are indexed [x][y], hence y in the outer
// loop; swapping the loops would transpose the grid. Values go straight into the landscape, so a
// refusal part way leaves the cells already read changed.
void read_heights(landscape& land, const std::string& name) {
    token_file file;
    open_grid(file, name);
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            land.cells[x][y].height = low_16_bits(read_grid_int(file, x, y));
        }
    }
    // Never read as another shape: the values past the size are refused, not dropped.
    if (file.has_more()) refuse_more_values(file, land.size_x, land.size_y, "");
}

// Walks the file in the same order as read_heights, and likewise leaves the cells read so far in
// place when it refuses.
void read_vegetation(landscape& land, const std::string& name) {
    token_file file;
    open_grid(file, name);
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            land.cells[x][y].vegetation = read_grid_float(file, x, y);
        }
    }
    if (file.has_more()) refuse_more_values(file, land.size_x, land.size_y, "");
}

// Clears the size_x by size_y part in use; cells beyond it keep what they hold.
void clear_vegetation(landscape& land) {
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) land.cells[x][y].vegetation = 0.0f;
    }
}

std::optional<std::vector<long>> grid_row_widths(const std::string& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::vector<long> widths;
    std::string line;
    while (std::getline(in, line)) {
        // Tokens are counted, not checked to be numbers; that is left to the readers. Any white
        // space parts them, so a carriage return at the end of a line adds nothing.
        std::istringstream tokens(line);
        std::string token;
        long count = 0;
        while (tokens >> token) ++count;
        // Because blank lines are left out, the row numbers in the messages built from this count
        // rows that hold values, not lines of the file.
        if (count > 0) widths.push_back(count);
    }
    return widths;
}

void check_grid_shape(const std::string& file, int size_x, int size_y, const std::string& size_from) {
    const std::optional<std::vector<long>> widths = grid_row_widths(file);
    if (!widths) return; // the reader names the failure
    const long rows = static_cast<long>(widths->size());
    long total = 0;
    long odd_row = 0;
    long odd_width = 0;
    for (long k = 0; k < rows; ++k) {
        const long count = (*widths)[k];
        total += count;
        // Keeps the first row of the wrong width. It is stored counting from 1, which leaves 0
        // free to mean that none was found.
        if (count != size_x && odd_row == 0) {
            odd_row = k + 1;
            odd_width = count;
        }
    }
    const std::string grid = format_message("the grid is %d x %d cells (%s)", size_x, size_y, size_from.c_str());
    // The total is compared first, since a wrong count is the plainer message. The cast makes the
    // product a long before it is multiplied.
    if (total != static_cast<long>(size_x) * size_y) {
        throw tool_error(format_message("%s holds %ld values in %ld rows, but %s, which needs %ld; give the size that "
                                        "matches the file",
                                        file.c_str(), total, rows, grid.c_str(), static_cast<long>(size_x) * size_y));
    }
    // The total agrees here, so what remains is the right number of values cut into the wrong
    // rows: for a grid of 3 x 2, three rows of 2 also hold 6 values, and row 1 is reported with
    // its 2.
    if (odd_row != 0 || rows != size_y) {
        throw tool_error(format_message("%s holds %ld rows, row %ld of %ld values, but %s: its rows do not match the size",
                                        file.c_str(), rows, odd_row == 0 ? 1L : odd_row, odd_row == 0 ? total / rows : odd_width,
                                        grid.c_str()));
    }
}

void infer_grid_size(const std::string& name, int& size_x, int& size_y) {
    const std::optional<std::vector<long>> widths = grid_row_widths(name);
    if (!widths) throw tool_error("cannot read the grid file " + name + ": " + std::strerror(errno));
    const long rows = static_cast<long>(widths->size());
    // The -1 is a placeholder for a file without values. The loop below does not run then, and the
    // refusal after it names the real trouble.
    const long width = rows > 0 ? widths->front() : -1;
    for (long k = 1; k < rows; ++k) {
        // Rows are held against the first: widths 5, 5, 4 are refused with row 3 holding 4.
        if ((*widths)[k] != width) {
            throw tool_error(format_message("cannot tell the grid size of %s: row 1 holds %ld values but row %ld "
                                            "holds %ld; give --size or --parameters",
                                            name.c_str(), width, k + 1, (*widths)[k]));
        }
    }
    if (rows == 0) throw tool_error("the grid file " + name + " holds no values");
    // Checked before the casts below, so both numbers are known to fit an int.
    if (width > GRID_MAX || rows > GRID_MAX) {
        throw tool_error(format_message("the grid file %s holds %ld rows of %ld values: more than %d in a direction",
                                        name.c_str(), rows, width, GRID_MAX));
    }
    // Two rows of three values give size_x 3 and size_y 2.
    size_x = static_cast<int>(width);
    size_y = static_cast<int>(rows);
}

run_directory open_run_directory(const std::string& dir) {
    if (!is_directory(dir)) throw tool_error("no such run directory: " + dir);
    run_directory run;
    run.dir = dir;
    run.record = std::make_unique<model_record>();
    if (!is_file(run.list_file())) {
        throw tool_error("not a run directory: " + dir + " holds no " + RUN_LIST_NAME + " (make one with vegdune-init)");
    }
    // The list must be read before any of the paths it names is asked for, such as parameters() on
    // the next line.
    run.names = read_run_list(dir);
    const std::string parameter_file = run.parameters();
    // The settings are applied last, to a landscape whose parameters are loaded and whose sizes
    // have been checked.
    load_scenario(*run.record, run.scenario());
    load_parameters(run.record->land, parameter_file);
    check_sizes(run.record->land, parameter_file);
    // The directory's own settings (its lee geometry) as a run of it reads them.
    run.settings = read_run_settings(dir);
    apply_run_settings(run.record->land, run.settings, parameter_file);
    // Only names are gathered here: a missing heights file comes to light when the set is read.
    // The input stands at iteration 0; the results get -1, as nothing read here says how far the
    // run went.
    run.input = grid_set{"input", 0, run.heights(), run.vegetation(), run.changes(), ""};
    const grid_files results = run.results();
    run.output = grid_set{"output", -1, results.heights, results.vegetation, results.changes, ""};
    return run;
}

std::string snapshot_dir(const std::string& run_dir) { return run_paths(run_dir).snapshots_dir(); }

std::string checkpoint_dir(const std::string& run_dir) { return run_paths(run_dir).checkpoints_dir(); }

long numbered_file(const std::string& name, const std::string& kind, const std::string& extension) {
    const std::string head = kind + "_";
    const std::string tail = "." + extension;
    // Demanding more than head and tail together asks for at least one character between them
    // ("heights_.txt" is refused), and keeps the unsigned subtractions here from wrapping.
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return -1;
    }
    // "heights_000120.txt" has 18 characters, 8 of head and 4 of tail, which leaves the 6 digits
    // "000120".
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    // Tested separately because whole_within lets blanks pass before a number, which would let
    // "heights_ 12.txt" through.
    if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    // A number above the bound comes back as nothing and so as -1. The bound is also what lets
    // find_snapshots cast the iteration to int.
    return whole_within(digits, whole_rule{0, 2147483647, ""}).value_or(-1);
}

namespace {

// The name is kept beside its number because the number has lost the leading zeros needed to find
// the files that go with it.
struct numbered_entry {
    long iteration;
    std::string name;
};

// The files KIND_NNNNNN.EXTENSION of `dir` in the order the directory lists
// them; none when it is no directory or cannot be read.
std::vector<numbered_entry> numbered_files(const std::string& dir, const char* kind, const char* extension) {
    std::vector<numbered_entry> found;
    if (!is_directory(dir)) return found;
    std::error_code error;
    // With the error_code, a directory that cannot be opened gives an empty range instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        std::string name = entry.path().filename().string();
        const long iteration = numbered_file(name, kind, extension);
        if (iteration >= 0) found.push_back({iteration, std::move(name)});
    }
    return found;
}

} // namespace

std::vector<checkpoint_file> find_checkpoints(const run_paths& run) {
    std::vector<checkpoint_file> found;
    for (const numbered_entry& e : numbered_files(run.checkpoints_dir(), "checkpoint", "vdck")) {
        found.push_back({e.iteration, run.checkpoint_file(e.name)});
    }
    // Directory order is unspecified, so it must be sorted; with the highest iteration first, the
    // front is the checkpoint to go on from.
    std::sort(found.begin(), found.end(),
              [](const checkpoint_file& a, const checkpoint_file& b) { return a.iteration > b.iteration; });
    return found;
}

std::vector<checkpoint_file> find_checkpoints(const std::string& run_dir) { return find_checkpoints(run_paths(run_dir)); }

std::vector<grid_set> find_snapshots(const run_paths& run) {
    std::vector<grid_set> sets;
    for (const numbered_entry& e : numbered_files(run.snapshots_dir(), "heights", "txt")) {
        // 8 is the length of "heights_" and 4 that of ".txt". The digits stay text, so that
        // "000120" leads to vegetation_000120.txt with its zeros.
        const std::string digits = e.name.substr(8, e.name.size() - 8 - 4);
        grid_set set{"snapshot", static_cast<int>(e.iteration), run.snapshot_file(e.name),
                     run.snapshot_file("vegetation_" + digits + ".txt"), run.snapshot_file("changes_" + digits + ".txt"),
                     ""};
        // Heights without their vegetation file are passed over. The changes file is not looked
        // for, so its name may lead to nothing.
        if (is_file(set.vegetation)) sets.push_back(set);
    }
    // Oldest first, the reverse of find_checkpoints, so that neighbours in the list are successive
    // states.
    std::sort(sets.begin(), sets.end(), [](const grid_set& a, const grid_set& b) { return a.iteration < b.iteration; });
    return sets;
}

std::vector<grid_set> find_snapshots(const std::string& run_dir) { return find_snapshots(run_paths(run_dir)); }

} // namespace tools
