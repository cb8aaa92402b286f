/*
 * Keeps a tool from writing its output over a file it reads. Each input is expanded to the files
 * behind it, and the output is compared with every one; the first match throws. The check belongs
 * before the output is opened, since its message promises that nothing was written.
 */
#include "rundir/output_guard.h"

#include "io/result_guard.h"
#include "io/run_files.h"
#include "io/run_paths.h"
#include "rundir/run_directory.h"

namespace tools {

std::vector<std::string> files_read_for(const std::string& source) {
    if (!is_directory(source)) return {source};
    // Added outside the try, so the list file stays protected even when reading it is refused.
    std::vector<std::string> files{run_paths(source).list_file()};
    try {
        const run_paths run = run_paths::read(source);
        const grid_files results = run.results();
        for (const std::string& file : {run.scenario(), run.parameters(), run.heights(), run.vegetation(), run.changes(),
                                        results.heights, results.vegetation, results.changes}) {
            files.push_back(file);
        }
    } catch (const run_refused&) {
        // Not a run directory: the tool says so when it reads it.
    }
    return files;
}

void refuse_output_over_inputs(const std::string& option, const std::string& output,
                               const std::vector<std::string>& inputs) {
    // Neither value is treated as a file name, so there is nothing to compare.
    if (output.empty() || output == "-") return;
    for (const std::string& source : inputs) {
        for (const std::string& file : files_read_for(source)) {
            if (one_file(output, file)) {
                throw tool_error(option + " " + output + " would replace its input " + file + "; nothing was written");
            }
        }
    }
}

} // namespace tools
