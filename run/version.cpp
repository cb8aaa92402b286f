#include "run/version.h"

#include "vegdune_version.h" // generated at build time

const char* program_version() { return VEGDUNE_VERSION; }
