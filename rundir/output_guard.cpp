#include "rundir/output_guard.h"

#include "io/result_guard.h"
#include "io/run_files.h"
#include "rundir/run_directory.h"

namespace tools {

std::vector<std::string> files_read_for(const std::string& source) {
    if (!is_directory(source)) return {source};
    std::vector<std::string> files{run_path(source, RUN_LIST_NAME)};
    try {
        const run_names names = read_run_list(source);
        for (const std::string* name : {&names.scenario_file, &names.parameter_file, &names.height_grid,
                                        &names.vegetation_grid, &names.change_grid}) {
            files.push_back(run_path(source, *name));
        }
        for (const std::string* grid : {&names.height_grid, &names.vegetation_grid, &names.change_grid}) {
            files.push_back(run_path(source, RESULT_PREFIX + *grid));
        }
    } catch (const run_refused&) {
        // Not a run directory: the tool says so when it reads it.
    }
    return files;
}

void refuse_output_over_inputs(const std::string& option, const std::string& output,
                               const std::vector<std::string>& inputs) {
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
