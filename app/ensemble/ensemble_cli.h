// The command line of vegdune-ensemble, callable in-process; returns the exit status.
#pragma once

namespace ensemble_cli {

int ensemble_main(int argc, const char* const* argv);

} // namespace ensemble_cli
