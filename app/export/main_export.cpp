// vegdune-export: see --help.
#include "app/export/export_cli.h"

int main(int argc, char** argv) { return export_tool::export_main(argc, argv); }
