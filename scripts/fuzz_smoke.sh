#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the run-file readers (clang++, ASan and
# UBSan) in build/fuzz and runs each for a short while from the corpus in
# fuzz/corpus. New inputs go to build/fuzz/corpus, never into the repository.
#   FUZZ_SECONDS   seconds for each harness (default 12: about two minutes for all ten)
#   FUZZ_JOBS      parallel fuzzing processes for each harness (default 1)
#   FUZZ_HARNESSES the harnesses to run (default: all)
# Exits 0 when no harness found a crash, hang or sanitizer report; a finding
# leaves its input as build/fuzz/findings/NAME/crash-* (or timeout-*, leak-*).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-12}
jobs=${FUZZ_JOBS:-1}
harnesses=${FUZZ_HARNESSES:-"fuzz_run_list fuzz_scenario fuzz_parameters fuzz_grids fuzz_load_run fuzz_wind_record fuzz_checkpoint fuzz_run_record fuzz_manifest fuzz_esri"}
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVEGDUNE_FUZZ=ON >/dev/null
# shellcheck disable=SC2086
cmake --build build/fuzz -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target $harnesses
status=0
root=$(pwd)
for harness in $harnesses; do
  name=${harness#fuzz_}
  work=$root/build/fuzz/corpus/$name
  findings=$root/build/fuzz/findings/$name
  logs=$root/build/fuzz/logs/$name
  rm -rf "$logs"
  mkdir -p "$work" "$findings" "$logs"
  echo "fuzz: $harness for ${seconds}s ($jobs job(s))"
  if [ ! -x "$root/build/fuzz/fuzz/$harness" ]; then
    echo "fuzz: $harness was not built where it belongs, build/fuzz/fuzz/$harness"
    status=1
    continue
  fi
  # Run in the log folder: with -jobs each process writes its fuzz-N.log there.
  if ! (cd "$logs" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
       "$root/build/fuzz/fuzz/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
         -max_len=65536 -jobs="$jobs" -workers="$jobs" -print_final_stats=1 -artifact_prefix="$findings/" \
         "$work" "$root/fuzz/corpus/$name" >main.log 2>&1); then
    echo "fuzz: $harness found a fault; see $logs and $findings/"
    status=1
  fi
  if ls "$findings"/* >/dev/null 2>&1; then
    echo "fuzz: $harness left findings in $findings/"
    status=1
  fi
  runs=$( (grep -h 'stat::number_of_executed_units' "$logs"/*.log || true) | awk '{s+=$2} END {print s+0}')
  echo "fuzz: $harness: $runs executions"
done
exit $status
