#!/usr/bin/env python3
"""Writes station.csv: a synthetic hourly wind record of one year at a desert
margin station, as a station export lays it out (a comment line, then
station, valid time in UTC, speed in knots, direction the wind comes from in
degrees). Nothing is measured: the winds are drawn from a fixed seed.

The regime: from November to March a strong north-easterly (from about 40
degrees), from June to September a weaker south-westerly (from about 220
degrees), light variable winds between; winds pick up in the afternoon and
often fall calm at night. Like a real export it has a few flaws: missing
values, a 13-hour outage, a garbled speed and a direction out of range.

    python3 examples/wind_record/make_record.py   # rewrites station.csv beside it
"""
import math
import os
import random
from datetime import datetime, timedelta, timezone

rng = random.Random(2024)
here = os.path.dirname(os.path.abspath(__file__))
start = datetime(2023, 1, 1, tzinfo=timezone.utc)


def regime(day_of_year):
    """Mean direction (from), mean speed in knots and directional spread, by season."""
    season = math.cos(2 * math.pi * (day_of_year - 15) / 365)  # 1 in mid-January, -1 in mid-July
    if season > 0.35:
        return 40.0, 12.0 + 3.0 * season, 25.0
    if season < -0.45:
        return 220.0, 10.0 - 2.0 * season, 30.0
    return rng.uniform(0, 360), 8.0, 80.0


lines = ["# synthetic station export (examples/wind_record/make_record.py); speeds in knots, 10 m",
         "station,valid,sknt,drct"]
outage = (datetime(2023, 8, 9, 5, tzinfo=timezone.utc), datetime(2023, 8, 9, 18, tzinfo=timezone.utc))
for hour in range(365 * 24):
    t = start + timedelta(hours=hour)
    if outage[0] <= t < outage[1]:
        continue
    mean_from, mean_speed, spread = regime(t.timetuple().tm_yday)
    diurnal = 1.0 + 0.35 * math.sin(2 * math.pi * (t.hour - 9) / 24)  # strongest mid-afternoon
    speed = max(0.0, rng.weibullvariate(mean_speed * diurnal, 2.2))
    direction = (mean_from + rng.gauss(0, spread)) % 360
    calm = speed < 2.0 or (t.hour < 6 and rng.random() < 0.25)
    stamp = t.strftime("%Y-%m-%d %H:%M")
    if rng.random() < 0.002:
        lines.append(f"DUNE1,{stamp},M,M")  # the sensor reported nothing
    elif calm:
        lines.append(f"DUNE1,{stamp},0,0")
    else:
        lines.append(f"DUNE1,{stamp},{speed:.0f},{direction:.0f}")
# Two flaws a hand edit or a logger fault leaves behind.
lines[2000] = lines[2000].rsplit(",", 2)[0] + ",1O,45"
lines[5000] = lines[5000].rsplit(",", 1)[0] + ",400"

with open(os.path.join(here, "station.csv"), "w", encoding="utf-8") as out:
    out.write("\n".join(lines) + "\n")
