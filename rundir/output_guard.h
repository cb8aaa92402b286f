// No output over its own input: every file a tool writes (a CSV, a picture,
// an animation, a converted grid) is held against each file it reads, by
// device and inode where the file exists and by the resolved path where it
// does not (io/result_guard.h, one_file), so that neither a second name, a
// link, "./" nor a hard link lets a tool replace what it is reading.
#pragma once

#include <string>
#include <vector>

namespace tools {

// The files a tool reads for `source`: the file itself, or for a run
// directory its run-file list, the five files it names and the three results.
std::vector<std::string> files_read_for(const std::string& source);

// Refuses (tool_error) an output that is one of `inputs` (each expanded by
// files_read_for): "-o runs/a/heights.txt would replace its input
// runs/a/heights.txt; nothing was written". `option` names the output ("-o",
// "--plot", "--animate").
void refuse_output_over_inputs(const std::string& option, const std::string& output,
                               const std::vector<std::string>& inputs);

} // namespace tools
