#!/usr/bin/env bash
# Installs what the build needs and a fresh machine of this kind may lack.
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -d /usr/include/gtest ] || need+=(libgtest-dev)
[ -d /usr/include/benchmark ] || need+=(libbenchmark-dev)
[ -f /usr/include/png.h ] || need+=(libpng-dev)
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
# netCDF series and GIS grids, and the outside readers that check them.
[ -f /usr/include/netcdf.h ] || need+=(libnetcdf-dev)
[ -x /usr/bin/ncdump ] || need+=(netcdf-bin)
[ -x /usr/bin/gdalinfo ] || need+=(gdal-bin)
for pkg in python3-numpy python3-netcdf4 python3-xarray; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
