// vegdune-dunes: see --help.
#include "app/tools/cli.h"

int main(int argc, char** argv) { return tools::dunes_main(argc, argv); }
