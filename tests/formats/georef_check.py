"""Checks with GDAL's gdalinfo (and xarray for netCDF files) that grids lie
where a reference grid lies: the same size, geotransform and coordinate system.

usage: georef_check.py REFERENCE OUTPUT...
An OUTPUT of the form NETCDF:FILE:VAR is also opened with xarray: its x and y
coordinates must be the cell centres, and the variable must name a grid_mapping
whose crs_wkt is the reference's coordinate system.
Prints "ok" and exits 0, or prints every difference and exits 1.
"""
import json
import subprocess
import sys

from osgeo import osr

problems = []


def info(name):
    out = subprocess.run(["/usr/bin/gdalinfo", "-json", name], capture_output=True, text=True)
    if out.returncode != 0:
        problems.append(f"gdalinfo {name}: {out.stderr.strip()}")
        return None
    return json.loads(out.stdout)


def srs(wkt):
    s = osr.SpatialReference()
    s.ImportFromWkt(wkt)
    return s


reference = info(sys.argv[1])
if reference is None:
    print("\n".join(problems))
    sys.exit(1)
ref_wkt = reference["coordinateSystem"]["wkt"]
ref_t = reference["geoTransform"]
for name in sys.argv[2:]:
    got = info(name)
    if got is None:
        continue
    if got["size"] != reference["size"]:
        problems.append(f"{name}: size {got['size']}, reference {reference['size']}")
    t = got.get("geoTransform")
    if t is None or any(abs(a - b) > 1e-6 for a, b in zip(t, ref_t)):
        problems.append(f"{name}: geotransform {t}, reference {ref_t}")
    wkt = got.get("coordinateSystem", {}).get("wkt", "")
    if not wkt or not srs(wkt).IsSame(srs(ref_wkt)):
        problems.append(f"{name}: coordinate system {wkt[:80]!r}, reference {ref_wkt[:80]!r}")
    if name.startswith("NETCDF:"):
        import numpy as np
        import xarray as xr
        _, path, var = name.split(":")
        ds = xr.open_dataset(path)
        cell = ref_t[1]
        ny, nx = reference["size"][1], reference["size"][0]
        xs = ref_t[0] + (np.arange(nx) + 0.5) * cell
        ys = ref_t[3] - (np.arange(ny) + 0.5) * cell
        if not np.allclose(ds.x.values, xs) or not np.allclose(ds.y.values, ys):
            problems.append(f"{path}: x {ds.x.values[:3]}..., y {ds.y.values[:3]}...; want {xs[:3]}..., {ys[:3]}...")
        mapping = ds[var].attrs.get("grid_mapping") or ds[var].encoding.get("grid_mapping")
        if mapping not in ds.variables:
            problems.append(f"{path}: {var} names no grid_mapping variable ({mapping!r})")
        elif not srs(ds[mapping].attrs.get("crs_wkt", "")).IsSame(srs(ref_wkt)):
            problems.append(f"{path}: {mapping}.crs_wkt is not the reference's coordinate system")
print("\n".join(problems) if problems else "ok")
sys.exit(1 if problems else 0)
