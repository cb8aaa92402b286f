#!/usr/bin/env bash
# Builds vegdune and runs a shipped example in a scratch copy, so that the
# repository stays clean. Usage: scripts/run_example.sh [example-name]
set -euo pipefail
cd "$(dirname "$0")/.."
example=${1:-sand_sheet}
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"${VEGDUNE_JOBS:-$(nproc)}" --target vegdune
run_dir=scratch/$example
rm -rf "$run_dir"
mkdir -p scratch
cp -r "examples/$example" "$run_dir"
(cd "$run_dir" && ../../build/release/bin/vegdune)
echo "results in $run_dir/output*"
