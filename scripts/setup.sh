#!/usr/bin/env bash
# Installs what the build and the tests need and a fresh machine of this kind
# may lack, from Debian's packages; installs nothing that is there already.
set -euo pipefail
need=()
have_pkg() { dpkg -s "$1" >/dev/null 2>&1; }
want() { for p in "$@"; do have_pkg "$p" || need+=("$p"); done; }
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
# Build: tests, benchmarks, pictures, command lines, run records, formats, the Python module.
want libgtest-dev libbenchmark-dev libpng-dev libcli11-dev nlohmann-json3-dev \
     libnetcdf-dev libcairo2-dev fonts-dejavu-core libgif-dev libfftw3-dev help2man pkg-config \
     pybind11-dev python3-dev python3-numpy
# Tests that read our files back with independent readers, and the cluster tests.
want python3-pytest python3-netcdf4 python3-xarray python3-matplotlib netcdf-bin gdal-bin \
     slurm-wlm munge
# The ensemble report opened in a real headless browser.
want chromium
# The fuzzer.
want clang libfuzzer-14-dev
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
