#!/usr/bin/env bash
# Builds everything and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# VEGDUNE_JOBS caps the build and test jobs on a shared machine.
jobs=${VEGDUNE_JOBS:-$(nproc)}
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEGDUNE_SANITIZE=ON -DVEGDUNE_BENCH=OFF >/dev/null
cmake --build build/sanitize -j"$jobs"
ctest --test-dir build/sanitize --output-on-failure -j"$jobs"
# A short fuzzing smoke run of the run-file readers (about a minute), where
# clang++ and libFuzzer are there.
if command -v clang++ >/dev/null && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  bash scripts/fuzz_smoke.sh
else
  echo "fuzz smoke: skipped (clang++ or libFuzzer missing; scripts/setup.sh installs clang and libfuzzer-14-dev)"
fi
