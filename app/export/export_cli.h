// The command line of vegdune-export, callable in-process; returns the exit status.
#pragma once

namespace export_tool {

int export_main(int argc, const char* const* argv);

} // namespace export_tool
