"""Barchan speed against size: celerity ~ height^b of isolated barchans on a bare floor (literature: b about -1).

Cones of several volumes on a bare floor (--sand cone --thickness 0), one
wind along x, a seed ensemble per volume. Each snapshot's dune body (the
largest patch of cells at least 3 slabs high, without the one- and two-slab
streaks it sheds) gives a centroid and a summit height. After the cone has
become a barchan, each stretch of a few snapshots gives a celerity (slope of
the centroid's x against iteration) and a mean summit height. The exponent
of celerity against height comes from a log-log fit over all stretches, with
a bootstrap 95 % interval that resamples whole runs (the stretches of one
run are not independent)."""

import numpy as np

import figures
import fits
import programs
import tracking

FULL = {"heights": [16, 20, 28, 40, 56], "seeds": list(range(1, 9)), "size": "400x160",
        "iterations": 1600, "every": 20, "spin_up": 5, "segment": 5, "min_volume": 300}
QUICK = {"heights": [20, 28, 40], "seeds": [1, 2], "size": "200x100",
         "iterations": 400, "every": 20, "spin_up": 3, "segment": 5, "min_volume": 300}


def cone_radius(height):
    """A cone of slope 1 in 6 (height x slab 0.1 over radius): well under repose."""
    return max(4, round(0.6 * height))


def measure_run(path, spin_up, segment, min_volume):
    """Celerity (cells per iteration) against summit height and volume of one
    member's dune, segment by segment: a barchan on a bare floor sheds sand
    from its horns and shrinks, so one run sweeps a range of sizes. Segments
    start after the spin-up (the cone becoming a barchan) and end when the
    dune body falls below min_volume slabs. Returns the segments and the
    track for the figure."""
    its = programs.snapshot_iterations(path)
    states = []
    for it in its:
        s = tracking.dune_state(programs.heights(path, it))
        if s is None or s["volume"] < min_volume:
            break
        states.append((it, s))
    if len(states) < 2:
        return [], None
    nx = programs.heights(path, its[0]).shape[1]
    t = np.array([it for it, _ in states], float)
    x = tracking.unwrap([s["x"] for _, s in states], nx)
    first = int(np.searchsorted(t, spin_up))
    segs = []
    for i in range(first, len(t) - segment, segment):
        j = i + segment
        part = [s for _, s in states[i:j + 1]]
        segs.append({"celerity": float(np.polyfit(t[i:j + 1], x[i:j + 1], 1)[0]),
                     "height": float(np.mean([s["height"] for s in part])),
                     "volume": float(np.mean([s["volume"] for s in part])), "t": float(t[i])})
    return segs, (t, x - x[0])


def tool_stretches(tables, spin_up, segment, min_volume):
    """The same stretches from vegdune-dunes: each landscape's largest dune
    (by volume above the interdune level), its link to the next landscape
    when it moved one to one, the link's celerity and the dune's height."""
    largest = {}
    for d in tables["dunes"]:
        if d["iteration"] == "" or d["set"] != "snapshot":
            continue
        key = (d.get("member") or d["run"], int(d["iteration"]))
        if key not in largest or float(d["volume"]) > float(largest[key]["volume"]):
            largest[key] = d
    links = {}
    for t in tables["tracks"]:
        if t["event"] != "moved" or not t["dune"]:
            continue
        key = (t.get("member") or t["run"], int(t["iteration_from"]))
        if key in largest and t["dune"] == largest[key]["dune"] and float(largest[key]["volume"]) >= min_volume:
            links.setdefault(key[0], []).append((key[1], float(t["celerity"]), float(largest[key]["max_height"])))
    out = {}
    for member, rows in links.items():
        rows = sorted(r for r in rows if r[0] >= spin_up)
        out[member] = [{"celerity": float(np.mean([r[1] for r in rows[i:i + segment]])),
                        "height": float(np.mean([r[2] for r in rows[i:i + segment]]))}
                       for i in range(0, len(rows) - segment + 1, segment)]
    return out


def run(out, quick, verdict):
    cfg = QUICK if quick else FULL
    points, tracks, tool_points = [], [], []
    with_tool = programs.has_program("vegdune-dunes")
    for hgt in cfg["heights"]:
        rows = programs.ensemble(out / "runs" / f"cone{hgt}",
                                 ["--sand", "cone", "--thickness", 0, "--cone-height", hgt,
                                  "--cone-radius", cone_radius(hgt), "--size", cfg["size"],
                                  "--wind", "1,0", "--iterations", cfg["iterations"]],
                                 cfg["seeds"], cfg["every"])
        for r in rows:
            spin_up = max(100, cfg["spin_up"] * hgt)           # a larger cone takes longer to become a barchan
            segs, track = measure_run(r["path"], spin_up, cfg["segment"], cfg["min_volume"])
            segs = [s for s in segs if s["celerity"] > 0]
            if track is not None:
                tracks.append((hgt, track, spin_up))
            if not segs:
                verdict.note(f"cone {hgt} seed {r['seed']}: no barchan to track after the spin-up; left out")
            points += [{"cone": hgt, "seed": r["seed"], "run": f"{hgt}/{r['seed']}", **s} for s in segs]
        if with_tool:
            tables = programs.dune_tables(out / "runs" / f"cone{hgt}", out / "dunes" / f"cone{hgt}")
            spin_up = max(100, cfg["spin_up"] * hgt)
            for member, segs in tool_stretches(tables, spin_up, cfg["segment"], cfg["min_volume"]).items():
                tool_points += [{"cone": hgt, "run": f"{hgt}/{member}", **s} for s in segs if s["celerity"] > 0]
        programs.prune(out / "runs" / f"cone{hgt}")
    runs = sorted({p["run"] for p in points})
    if len(runs) < 3:
        verdict.check("barchans tracked", f"{len(runs)} runs", False, "at least 3 runs")
        return
    H = np.array([p["height"] for p in points])
    C = np.array([p["celerity"] for p in points])
    groups = [p["run"] for p in points]
    strata = [p["cone"] for p in points]
    fit = fits.loglog_fit(H, C, groups, strata)
    vfit = fits.loglog_fit([p["volume"] for p in points], C, groups, strata)
    lo, hi = fit["ci95"]
    b = fit["exponent"]
    verdict.results.update({"exponent": b, "ci95": fit["ci95"], "r2": fit["r2"], "runs": len(runs),
                            "stretches": len(points), "volume_exponent": vfit["exponent"],
                            "volume_ci95": vfit["ci95"], "height_range": [float(H.min()), float(H.max())],
                            "celerity_range": [float(C.min()), float(C.max())]})
    measured = (f"b = {b:.2f}, 95 % interval [{lo:.2f}, {hi:.2f}] over {len(points)} stretches of "
                f"{len(runs)} runs, heights {H.min():.0f} to {H.max():.0f} slabs")
    if quick:
        verdict.check("celerity falls with height", measured, -2.5 < b < -0.3 and hi < 0,
                      "-2.5 < b < -0.3 and the interval below 0")
    else:
        verdict.check("celerity falls with height", measured, hi < 0, "interval below 0")
        verdict.check("exponent as in the field, about -1", measured, lo <= -0.75 and hi >= -1.25,
                      "interval meets -1 +- 0.25")
    if tool_points:
        tfit = fits.loglog_fit([p["height"] for p in tool_points], [p["celerity"] for p in tool_points],
                               [p["run"] for p in tool_points], [p["cone"] for p in tool_points])
        verdict.results["vegdune_dunes"] = {"exponent": tfit["exponent"], "ci95": tfit["ci95"],
                                            "stretches": len(tool_points)}
        verdict.note(f"vegdune-dunes' tracks of the largest dune (celerity of its moved links, max_height above "
                     f"the interdune level): b = {tfit['exponent']:.2f} [{tfit['ci95'][0]:.2f}, "
                     f"{tfit['ci95'][1]:.2f}] over {len(tool_points)} stretches")
    elif with_tool:
        verdict.note("vegdune-dunes tracked no largest dune that moved one to one after the spin-up")
    else:
        verdict.note("vegdune-dunes is not built: celerity from the suite's own centroid tracking only")
    verdict.note(f"against volume: b_V = {vfit['exponent']:.2f} [{vfit['ci95'][0]:.2f}, {vfit['ci95'][1]:.2f}] "
                 "(-1/3 for dunes of one shape whose celerity goes as 1/height)")
    plot(out, points, tracks, fit, cfg, verdict)


def plot(out, points, tracks, fit, cfg, verdict):
    fig, (ax, ax2) = figures.figure(ncols=2)
    cones = sorted({p["cone"] for p in points} | {c for c, _, _ in tracks})
    colour = {c: figures.COLOURS[i % 8] for i, c in enumerate(cones)}
    for cone in cones:
        sel = [p for p in points if p["cone"] == cone]
        ax.scatter([p["height"] for p in sel], [p["celerity"] for p in sel], s=8, alpha=0.6,
                   color=colour[cone], label=f"cone {cone} slabs high")
        for c, (t, x), spin_up in tracks:
            if c == cone:
                ax2.plot(t, x, color=colour[cone], lw=0.8, alpha=0.7)
                ax2.plot(t[t >= spin_up][:1], x[t >= spin_up][:1], "|", color=colour[cone], ms=8)
        ax2.plot([], [], color=colour[cone], label=f"cone {cone}")
    H = np.array([p["height"] for p in points])
    hh = np.geomspace(H.min() * 0.9, H.max() * 1.1, 50)
    ax.plot(hh, fit["prefactor"] * hh ** fit["exponent"], color=figures.INK,
            label=f"fit: b = {fit['exponent']:.2f} [{fit['ci95'][0]:.2f}, {fit['ci95'][1]:.2f}]")
    mid = np.exp(np.mean(np.log(H)))
    cmid = fit["prefactor"] * mid ** fit["exponent"]
    ax.plot(hh, cmid * (hh / mid) ** -1.0, color=figures.INK, ls="--", lw=0.9, label="slope -1 (literature)")
    figures.log_axes(ax)
    ax.set_xlabel("summit height of the barchan (slabs)")
    ax.set_ylabel("celerity (cells per iteration)")
    ax.legend(fontsize=7)
    ax.set_title(f"Celerity against height, stretches of {cfg['segment'] * cfg['every']} iterations")
    ax2.set_xlabel("iteration")
    ax2.set_ylabel("centroid travelled downwind (cells)")
    ax2.set_title("Tracks until the dune falls below %d slabs (tick: end of spin-up)" % cfg["min_volume"],
                  fontsize=8)
    ax2.legend(fontsize=7)
    verdict.figure(figures.save(fig, out / "barchan_speed.png",
                                "Isolated barchans on a bare floor, wind 1,0 (centroid tracking from snapshots)"))
