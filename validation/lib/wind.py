"""Drift potentials of a scenario: the drift of each period, the resultant
drift potential (RDP) and its direction (RDD), as bearings toward which the
sand drifts (0 north, 90 east; x runs east, rows run south)."""

import json
import math

import programs


def bearing(dx, dy):
    """Compass bearing (degrees, 0 to 360) toward which a hop (dx, dy) points."""
    return math.degrees(math.atan2(dx, -dy)) % 360.0


def period_vectors(periods):
    """Drift vector of each period in cells: its iterations times its hop."""
    return [(n * dx, n * dy) for dx, dy, n in periods]


def drift(periods):
    """DP, RDP and RDD of a list of (dx, dy, iterations). Drift is counted as
    iterations times the hop vector: on a saturated bed a slab travels a
    fixed number of hops, so the sand carried an iteration goes with the hop
    length."""
    vec = period_vectors(periods)
    rx, ry = sum(v[0] for v in vec), sum(v[1] for v in vec)
    return {"dp": sum(math.hypot(*v) for v in vec), "rdp": math.hypot(rx, ry), "rdd": bearing(rx, ry),
            "source": "this suite's own sum of iterations x hop (vegdune-wind not built)"}


# Wind records made by the suite (knots, directions the wind comes FROM): one hourly
# year each, from a fixed seed. (share of the hours, mean direction from, spread, mean speed)
RECORDS = {
    "unimodal": [(0.7, 300.0, 10.0, 17.0), (0.3, 300.0, 40.0, 8.0)],
    "bimodal": [(0.45, 270.0, 12.0, 18.0), (0.25, 0.0, 12.0, 17.0), (0.3, 135.0, 60.0, 7.0)],
    "wide": [(0.12, 200.0 + 20.0 * k, 10.0, 13.0 + 1.5 * (k % 4)) for k in range(9)] + [(0.0, 0.0, 1.0, 1.0)],
}


def write_record(path, regime, seed=1):
    """A synthetic hourly year of station wind for a regime, as CSV (time,
    speed in knots, direction from), for vegdune-wind to read."""
    import numpy as np

    rng = np.random.default_rng(seed)
    parts = [p for p in RECORDS[regime] if p[0] > 0]
    shares = np.array([p[0] for p in parts])
    pick = rng.choice(len(parts), 8760, p=shares / shares.sum())
    lines = ["time,speed,direction"]
    for hour, k in enumerate(pick):
        _, mean_dir, spread, mean_speed = parts[k]
        speed = max(0.0, rng.gamma(4.0, mean_speed / 4.0))
        direction = (mean_dir + rng.normal(0, spread)) % 360.0
        day, h = divmod(hour, 24)
        month_day = np.datetime64("2023-01-01") + np.timedelta64(day, "D")
        lines.append(f"{month_day} {h:02d}:00,{speed:.1f},{direction:.0f}")
    path.write_text("\n".join(lines) + "\n")
    return path


def scenario_from_record(record, iterations, total):
    """The 12-period scenario and drift figures vegdune-wind makes of a
    record: (periods as (dx, dy, iterations), its JSON)."""
    scen = record.with_suffix(".scenario.txt")
    out = programs.call("vegdune-wind", record, "--units", "knots", "--json", "--scenario", scen,
                        "--iterations", iterations, "--total", total)
    data = json.loads(out)
    periods = [(p["dx"], p["dy"], p["iterations"]) for p in data["scenario"]["periods"]]
    return periods, data
