// The version of the programs, recorded in the files they write.
#pragma once

namespace formats {

// The commit the build was configured from (git describe), or "unknown".
const char* program_version();

} // namespace formats
