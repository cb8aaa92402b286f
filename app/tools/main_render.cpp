// vegdune-render: see --help.
#include "app/tools/cli.h"

int main(int argc, char** argv) { return tools::render_main(argc, argv); }
