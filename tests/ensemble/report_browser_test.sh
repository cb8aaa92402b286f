#!/usr/bin/env bash
# The ensemble report in a real headless Chromium: a small sweep made, run and
# reported by the programs, then its page opened from the file system must
# load with no console error, no request off the file system and every image
# loaded. The same page with a missing picture and a console error must fail.
# The screenshots stay in OUT (report.png, report.part1.png, ...) to be looked at.
#   report_browser_test.sh TOOLS_DIR OUT
set -euo pipefail
tools=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v chromium >/dev/null && ! command -v chromium-browser >/dev/null; then
  echo "skipped: no chromium on the PATH (scripts/setup.sh installs Debian's chromium)"
  exit 77
fi
rm -rf "$out"
mkdir -p "$out"
"$tools/vegdune-ensemble" create "$out/ens" --preset nebkha --size 30 --iterations 40 \
  --vary cover=0.05,0.3 --vary p_bare=0.3,0.6 --seeds 1-3 >/dev/null
"$tools/vegdune-ensemble" run "$out/ens" --every 10 -j 4 2>/dev/null
"$tools/vegdune-ensemble" report "$out/ens" -o "$out/report"
/usr/bin/python3 "$here/report_browser.py" "$out/report/index.html" "$out/report.png"

# A page that is not clean is told apart: a picture missing, an error on the console.
cp -r "$out/report" "$out/broken"
rm "$out/broken/members/m0001.gif"
sed -i 's|</body>|<script>console.error("a fault of the page")</script></body>|' "$out/broken/index.html"
if /usr/bin/python3 "$here/report_browser.py" "$out/broken/index.html" "$out/broken.png" 2>"$out/broken.txt"; then
  echo "a page with a missing picture and a console error was taken as clean" >&2
  exit 1
fi
grep -q "the image members/m0001.gif did not load" "$out/broken.txt"
grep -q "a fault of the page" "$out/broken.txt"
echo "the broken page was told apart: $(tr '\n' ';' < "$out/broken.txt")"
