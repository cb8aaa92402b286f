"""Drift potentials of a scenario: the drift of each period, the resultant
drift potential (RDP) and its direction (RDD), as bearings toward which the
sand drifts (0 north, 90 east; x runs east, rows run south)."""

import json
import math
import subprocess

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
