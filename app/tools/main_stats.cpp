// vegdune-stats: see --help.
#include "app/tools/cli.h"

int main(int argc, char** argv) { return tools::stats_main(argc, argv); }
