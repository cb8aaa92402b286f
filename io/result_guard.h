// Guards of what a run's results may replace: no two roles of the run-file
// list in one file, no result over a device, pipe or other special file, and
// the temporary files an interrupted save left beside its results.
#pragma once

#include <string>
#include <vector>

#include "io/run_files.h"

// The file a result is really written to: a result name that is a symbolic
// link is written through it, as a plain create would, rather than replaced.
std::string through_links(const std::string& target);

// The mkstemp pattern of the temporary file beside `target` ("NAME.XXXXXX").
// The target's own file name is kept as far as it leaves room for the suffix
// within the usual limit of 255 bytes per name.
std::string temporary_pattern(const std::string& target);

// Refuses (run_refused, one line naming the list `list_name`) a list that
// gives two roles one file (by name, or by links, "./" or a second path to one
// file), and a result name that leads to a file that is neither regular nor a
// directory. A result may be the file of its own input grid: the input is read
// whole at loading and the same grid goes back.
void check_run_names(const run_names& names, const std::string& dir, const std::string& list_name = RUN_LIST_NAME);

// Whether two names lead to one file: by device and inode where it exists
// (links, "./", "sub/..", a second path, a hard link), by the path with links,
// "." and ".." resolved where it does not. Every output a tool writes is held
// against each of its inputs with it.
bool one_file(const std::string& a, const std::string& b);

// The kind of special file (a pipe, a device, a socket) that `path` leads to,
// or "" when it is missing, a regular file or a directory.
std::string special_result_kind(const std::string& path);

// Removes the temporary files that an interrupted save of these results left
// beside them: only names of the exact form the save makes (the result's name,
// "." and six letters or digits), regular files that no save holds now, and
// never one of the run's own input files. Returns the paths removed.
std::vector<std::string> remove_stale_temporaries(const run_names& names, const std::string& dir);
