"""Drift direction: the net migration of a dune field follows the resultant drift direction (RDD) of its wind scenario.

A sheet 3 slabs thick with +-2 slabs of relief (vegdune-init --preset
barchan) under three wind regimes: unimodal, bimodal (strong winds from two
directions 90 degrees apart) and wide (nine directions of origin over 160
degrees). Each is a synthetic hourly year of station wind, which vegdune-wind
turns into its drift figures and a scenario of 12 periods; without
vegdune-wind, three fixed scenarios of the suite's own stand in. The field's migration is the
sum of the shifts that carry each snapshot onto the next (the peak of their
periodic cross-correlation), over whole scenario cycles after the first;
its direction is compared with the RDD of the scenario, with a bootstrap
interval over seeds."""

import math

import numpy as np

import figures
import fits
import programs
import tracking
import wind

# (dx, dy, iterations) of the 12 periods; x east, rows southward, a hop moves dx along x and dy along rows.
REGIMES = {
    "unimodal": [(1, 2, 10)] * 12,
    "bimodal": [(3, 0, 10), (3, 0, 10), (0, 3, 10)] * 4,
    "wide": [(3, 0, 16), (3, 1, 12), (2, 2, 10), (1, 3, 8), (0, 3, 6), (-1, 3, 4),
             (3, -1, 14), (2, -2, 12), (1, -3, 8), (3, 0, 12), (2, 2, 10), (3, -1, 8)],
}
FULL = {"size": 200, "cycles": 12, "seeds": list(range(1, 9)), "per_cycle": 4}
QUICK = {"size": 100, "cycles": 4, "seeds": [1], "per_cycle": 4, "scale": 0.5}


def scenario(regime, scale=1.0):
    return [(dx, dy, max(1, round(n * scale))) for dx, dy, n in REGIMES[regime]]


def migration(path, cycle, every):
    """Net shift (dx, dy in cells) of the field over whole cycles after the first."""
    its = [i for i in programs.snapshot_iterations(path) if i >= cycle]
    last_whole = (its[-1] // cycle) * cycle
    its = [i for i in its if i <= last_whole]
    total = np.zeros(2)
    prev = programs.heights(path, its[0])
    for it in its[1:]:
        cur = programs.heights(path, it)
        total += tracking.field_shift(prev, cur)
        prev = cur
    return total, last_whole - its[0]


def run(out, quick, verdict):
    cfg = QUICK if quick else FULL
    summary = {}
    fig, axes = figures.figure(ncols=3, width=3.6, height=3.6)
    with_tool = programs.has_program("vegdune-wind")
    for ax, regime in zip(axes, REGIMES):
        if with_tool:
            cycle = round(120 * cfg.get("scale", 1.0)) * 2
            record = wind.write_record(out / f"{regime}_record.csv", regime)
            periods, made = wind.scenario_from_record(record, cycle, cycle * cfg["cycles"])
            periods = [q for q in periods if q[2] > 0]
            drift = {"dp": made["dp"], "rdp": made["rdp"], "rdd": made["scenario"]["rdd"],
                     "record_rdd": made["rdd"], "record_rdp_dp": made["rdp_dp"],
                     "scenario_rdp_dp": made["scenario"]["rdp_dp"],
                     "source": "vegdune-wind: the scenario it makes of a synthetic hourly year (RDD as the run plays it)"}
        else:
            periods = scenario(regime, cfg.get("scale", 1.0))
            drift = wind.drift(periods)
        cycle = sum(n for _, _, n in periods)
        args = ["--preset", "barchan", "--size", cfg["size"], "--iterations", cfg["cycles"] * cycle]
        for dx, dy, n in periods:
            args += ["--period", f"{dx},{dy},{n}"]
        rows = programs.ensemble(out / "runs" / regime, args, cfg["seeds"], cycle // cfg["per_cycle"])
        shifts = [migration(r["path"], cycle, cycle // cfg["per_cycle"])[0] for r in rows]
        programs.prune(out / "runs" / regime)
        bearings = [wind.bearing(s[0], s[1]) for s in shifts]
        diffs = [fits.angle_difference_deg(b, drift["rdd"]) for b in bearings]
        mean = fits.bootstrap_mean(diffs) if len(diffs) > 1 else {"mean": diffs[0], "ci95": [diffs[0], diffs[0]]}
        speed = float(np.mean([math.hypot(*s) for s in shifts]))
        summary[regime] = {**drift, "periods": periods,
                           "migration_bearings": bearings, "difference": mean["mean"], "ci95": mean["ci95"],
                           "mean_shift_cells": speed}
        tol = 20 if quick else 10
        lo, hi = mean["ci95"]
        verdict.check(f"{regime}: migration follows the RDD",
                      f"RDD {drift['rdd']:.1f} deg, migration {fits.circular_mean_deg(bearings)[0] % 360:.1f} deg; "
                      f"difference {mean['mean']:+.1f} deg [{lo:+.1f}, {hi:+.1f}]",
                      abs(mean["mean"]) < tol, f"|difference| < {tol} deg")
        draw(ax, regime, periods, drift, shifts)
    verdict.results["regimes"] = summary
    verdict.note(f"RDD from {summary['unimodal']['source']}")
    verdict.figure(figures.save(fig, out / "drift_direction.png",
                                "Net migration of a field (arrows, one a seed) against the resultant drift direction"))
    pics = [(f"{out / 'runs' / r / 'members' / 'm0001'}:snapshot:last", f"{r}, seed {cfg['seeds'][0]}, end")
            for r in REGIMES]
    pic = out / "drift_fields.png"
    programs.render(pic, pics, "The fields at the end of the runs")
    verdict.figure(pic)


def draw(ax, regime, periods, drift, shifts):
    """Wind rose of the periods' drift vectors, the RDD, and each seed's migration (scaled)."""
    vec = wind.period_vectors(periods)
    scale = max(math.hypot(*v) for v in vec)
    for i, (vx, vy) in enumerate(vec):
        ax.plot([0, vx / scale], [0, -vy / scale], color="#c9ced6", lw=2, solid_capstyle="round",
                label="drift of each period" if i == 0 else None)
    r = math.radians(drift["rdd"])
    ax.annotate("", xy=(math.sin(r), math.cos(r)), xytext=(0, 0),
                arrowprops={"arrowstyle": "-|>", "color": figures.INK, "lw": 1.6})
    ax.plot([], [], color=figures.INK, lw=1.6, label=f"RDD {drift['rdd']:.0f} deg")
    for i, s in enumerate(shifts):
        b = math.radians(wind.bearing(s[0], s[1]))
        ax.annotate("", xy=(0.8 * math.sin(b), 0.8 * math.cos(b)), xytext=(0, 0),
                    arrowprops={"arrowstyle": "-|>", "color": figures.COLOURS[1], "lw": 0.9, "alpha": 0.8})
    ax.plot([], [], color=figures.COLOURS[1], lw=0.9, label="migration of each seed")
    ax.set_xlim(-1.1, 1.1)
    ax.set_ylim(-1.1, 1.1)
    ax.set_aspect("equal")
    ax.set_xlabel("east (drift, relative)")
    ax.set_ylabel("north (drift, relative)")
    ax.set_title(regime)
    ax.legend(fontsize=6, loc="lower left")
