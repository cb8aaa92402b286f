// vegdune-run: see --help.
#include "app/tools/cli.h"

int main(int argc, char** argv) { return tools::run_main(argc, argv); }
