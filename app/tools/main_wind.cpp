// vegdune-wind: see --help.
#include "app/tools/cli.h"

int main(int argc, char** argv) { return tools::wind_main(argc, argv); }
