#!/usr/bin/env bash
# The floors of the house only look down: every #include "FOLDER/..." of a
# source file must name its own floor or one below it. On top, side by side:
# app/ (the command lines) may include every floor; python/ (the module) every
# floor but app/; and nothing but app/ includes app/. The library tools stand
# in their own order too (options, rundir, generate, analysis, picture,
# formats, observe, ensemble): each may include the core, itself and the tool
# folders before it. Tests, benchmarks, the
# fuzz harnesses and the literal reference are no floors and are not checked.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
core="model random dynamics io run"
tools="options rundir generate analysis picture formats observe ensemble"
floors="$core $tools python app"
allowed() {
  case $1 in
    model) echo "model" ;;
    random) echo "model random" ;;
    dynamics) echo "model random dynamics" ;;
    io) echo "model io" ;;
    run) echo "$core" ;;
    options|rundir|generate|analysis|picture|formats|observe|ensemble) echo "$core ${tools%%" $1 "*} $1" ;;
    python) echo "$core $tools python" ;;
    app) echo "$floors" ;;
  esac
}
bad=0
for floor in $floors; do
  [ -d "$floor" ] || continue
  ok=" $(allowed "$floor") "
  while IFS= read -r line; do
    file=${line%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")
    case "$ok" in
      *" $target "*) ;;
      *)
        if [ "$target" = app ]; then
          echo "layering: $file includes app/: only the command lines in app/ may"
        else
          case " $floors " in
            *" $target "*) echo "layering: $file includes $target/, above its floor $floor/" ;;
            *) echo "layering: $file includes $target/, which is no floor of the house" ;;
          esac
        fi
        bad=1
        ;;
    esac
  done < <(grep -rHE '^#include "[^/"]+/' "$floor" --include='*.h' --include='*.cpp' || true)
done
exit $bad
