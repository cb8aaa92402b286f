#!/usr/bin/env bash
# The floors of the house only look down: every #include "FOLDER/..." of a
# source file must name its own floor or one below it.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
core="model random dynamics io run"
tools="options rundir generate analysis picture observe formats ensemble"
allowed() {
  case $1 in
    model) echo "model" ;;
    random) echo "model random" ;;
    dynamics) echo "model random dynamics" ;;
    io) echo "model io" ;;
    run) echo "$core" ;;
    options|rundir|generate|analysis|picture|observe|formats|ensemble) echo "$core $tools" ;;
  esac
}
bad=0
for floor in $core $tools; do
  [ -d "$floor" ] || continue
  ok=" $(allowed "$floor") "
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    case "$ok" in *" $target "*) ;; *) echo "layering: $file includes $target/, above its floor $floor/"; bad=1 ;; esac
  done < <(grep -rHE '^#include "[^/"]+/' "$floor" --include='*.h' --include='*.cpp' || true)
done
exit $bad
