"""Reads a vegdune snapshot series with xarray and netCDF4, as a user would,
and compares it with the text snapshots and the expectations the test wrote.

usage: read_back.py SERIES.nc EXPECTATIONS.json
Prints "ok" and exits 0, or prints every difference and exits 1.
"""
import json
import sys

import netCDF4
import numpy as np
import xarray as xr

path, expectations = sys.argv[1], sys.argv[2]
with open(expectations) as f:
    want = json.load(f)
problems = []


def check(condition, text):
    if not condition:
        problems.append(text)


ds = xr.open_dataset(path)  # CF decoding on, as by default
cs = want["cell_size"]
nx, ny = want["size_x"], want["size_y"]

check(ds.height.dims == ("time", "y", "x"), f"height dims {ds.height.dims}")
for name, dtype in (("height", np.int16), ("vegetation", np.float32), ("net_change", np.int16)):
    check(ds[name].dtype == dtype, f"{name} decodes as {ds[name].dtype}, not {np.dtype(dtype)}")
    check("units" in ds[name].attrs and "long_name" in ds[name].attrs, f"{name} lacks units or long_name")

# The time axis decodes to dates; iteration is a coordinate of it.
check(np.issubdtype(ds.time.dtype, np.datetime64), f"time decodes as {ds.time.dtype}")
check("iteration" in ds.coords, "iteration is not a coordinate")
check(list(ds.iteration.values) == want["iterations"], f"iterations {list(ds.iteration.values)}")
seconds = (ds.time.values - np.datetime64("1970-01-01T00:00:00")) / np.timedelta64(1, "s")
check(list(seconds) == want["iterations"], f"time in seconds {list(seconds)}")

# North up: y falls along the rows from the northern edge; x rises from the western.
check(ds.sizes["x"] == nx and ds.sizes["y"] == ny, f"sizes {dict(ds.sizes)}")
check(np.allclose(ds.x.values, (np.arange(nx) + 0.5) * cs), f"x {ds.x.values}")
check(np.allclose(ds.y.values, (ny - np.arange(ny) - 0.5) * cs), f"y {ds.y.values}")
check(ds.x.attrs.get("units") == "m" and ds.y.attrs.get("units") == "m", "x, y not in metres")
# xarray labels a plot's axes "long_name [units]"; a label past about 40
# characters runs off the default figure.
for name in ("x", "y"):
    label = f"{ds[name].attrs.get('long_name', '')} [{ds[name].attrs.get('units', '')}]"
    check(len(label) <= 40, f"the axis label of {name}, {label!r}, is too long for a plot")

for k, snap in enumerate(want["snapshots"]):
    at = ds.isel(time=k)
    heights = np.loadtxt(snap["heights"], ndmin=2)
    changes = np.loadtxt(snap["changes"], ndmin=2)
    text_vegetation = np.loadtxt(snap["vegetation"], ndmin=2)
    exact_vegetation = np.loadtxt(snap["vegetation_exact"], ndmin=2).astype(np.float32)
    check(np.array_equal(at.height.values, heights), f"snapshot {k}: heights differ from {snap['heights']}")
    check(np.array_equal(at.net_change.values, changes), f"snapshot {k}: net changes differ from {snap['changes']}")
    check(np.allclose(at.vegetation.values, text_vegetation, atol=5e-4, rtol=0),
          f"snapshot {k}: vegetation differs from {snap['vegetation']}")
    check(np.array_equal(at.vegetation.values, exact_vegetation), f"snapshot {k}: vegetation is not exact")
    # The cell at the north-west corner is the first value of the text grid.
    corner = at.height.sel(x=0.5 * cs, y=(ny - 0.5) * cs).item()
    check(corner == heights[0, 0], f"snapshot {k}: north-west corner {corner}, text grid {heights[0, 0]}")

for name, value in want["attributes"].items():
    got = ds.attrs.get(name)
    if isinstance(value, float):
        ok = got is not None and np.float32(got) == np.float32(value)
    else:
        ok = got == value
    check(ok, f"attribute {name} is {got!r}, not {value!r}")

raw = netCDF4.Dataset(path)
for name, shuffle in (("height", True), ("vegetation", False), ("net_change", False)):
    v = raw[name]
    filters = v.filters()
    check(filters.get("zlib") and filters.get("complevel") == 4 and bool(filters.get("shuffle")) == shuffle,
          f"{name} filters {filters}")
    check(v.chunking() == [1, ny, nx], f"{name} chunks {v.chunking()}")
check(raw.dimensions["time"].isunlimited(), "time is not unlimited")
raw.close()

if problems:
    print("\n".join(problems))
    sys.exit(1)
print("ok")
