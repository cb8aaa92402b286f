// vegdune-ensemble: see --help.
#include "app/ensemble/ensemble_cli.h"

int main(int argc, char** argv) { return ensemble_cli::ensemble_main(argc, argv); }
