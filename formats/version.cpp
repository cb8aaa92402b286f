/*
 * Hands out the version text fixed at compile time by VEGDUNE_VERSION.
 */
#include "formats/version.h"

namespace formats {

const char* program_version() { return VEGDUNE_VERSION; }

} // namespace formats
