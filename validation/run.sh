#!/usr/bin/env bash
# Runs one experiment of the validation suite: bash validation/run.sh NAME [--quick] [--out DIR];
# --list names them. The programs are those of build/release/bin (or VEGDUNE_BIN, or the PATH).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=${PYTHON:-/usr/bin/python3}
[ -x "$python" ] || python=python3
exec "$python" "$here/lib/main.py" "$@"
