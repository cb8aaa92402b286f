// Values written into a generated job script. A shell line takes any value
// shell-quoted, but a #SBATCH directive or a comment line has no quoting that
// every Slurm reads alike: there a value may hold no blank, quote, backslash or
// control character (a newline would end the directive or comment and start a
// line of its own), and '%' in a path is doubled, since sbatch reads %A, %a, ...
// in file names as patterns.
#pragma once

#include <string>
#include <vector>

namespace ensemble {

// Refuses (refusal) a value that a directive or comment line could not carry
// as it is: "the ensemble's path /a/b c holds a blank, which a #SBATCH line
// cannot carry; ...". `what` names the value in the message.
void check_directive_value(const std::string& what, const std::string& value);

// A path as a #SBATCH file name (after check_directive_value): '%' doubled.
std::string directive_path(const std::string& path);

// A job name of letters, digits, '.', '_' and '-' only (others become '_').
std::string plain_job_name(const std::string& name);

} // namespace ensemble
