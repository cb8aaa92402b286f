// vegdune-init: see --help.
#include "app/tools/cli.h"

int main(int argc, char** argv) { return tools::init_main(argc, argv); }
