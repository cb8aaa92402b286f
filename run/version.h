// The version of the build: the project's version, with the commit it was
// built from when built from a git checkout ("0.3.0 (709c795)"; "0.3.0" from a
// source archive).
#pragma once

const char* program_version();
