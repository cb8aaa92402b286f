// The version of the build: `git describe --always --dirty` of the source tree
// when it was built, "unknown" outside a git checkout.
#pragma once

const char* program_version();
