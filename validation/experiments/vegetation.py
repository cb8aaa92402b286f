"""Vegetation and stabilisation: barchans of several sizes under vegetation of several growth rates turn parabolic, freeze or stay mobile (a phase diagram).

Cones on a bare floor (as for barchan_speed), wind along x, vegetation
response type 4 (plants grow by 0.3 a season where the ground neither gains
nor loses sand, and die where it is buried or eroded by more than 1.5 slabs
a season). The strength of the vegetation is its growth rate, 0.3 per
season: seasons of 10 to 160 iterations. After the run each member's dune
body (the largest patch of cells at least 3 slabs high) is classed by how far
it moved in the last third of the run and by the way its limbs point:
frozen (moved less than 3 cells), parabolic (moving, its limbs more than 5 %
of its width upwind of its middle, a nose convex downwind, and greener than
the middle), barchan (moving, horns more than 5 % of its width ahead of its
middle), mobile but unclear (neither), or gone (no patch of 200 slabs left). A member that vegetation fixes so far that its
events crawl is stopped at a time limit and counts as frozen."""

import numpy as np

import figures
import programs
import tracking

FULL = {"heights": [20, 28, 40, 56], "seasons": [10, 20, 40, 80, 160], "seeds": [1, 2, 3],
        "size": "300x150", "iterations": 1500, "every": 50, "limit": 120}
QUICK = {"heights": [20, 56], "seasons": [10, 160], "seeds": [1],
         "size": "240x120", "iterations": 600, "every": 50, "limit": 20}
CLASSES = ["barchan", "parabolic", "mobile, unclear", "frozen", "gone"]
LIMB_BAND = 0.05          # limbs within 5 % of the width of the middle: no clear shape


def limbs(h, veg, floor=3):
    """How far the limbs of the dune body stand downwind of its middle, in
    units of its width (positive for the horns of a barchan, negative for the
    trailing arms of a parabolic dune), and the mean vegetation of the limbs
    and of the middle."""
    body = tracking.dune_body(h, floor)
    ny, nx = h.shape
    w = np.where(body, h, 0).astype(float)
    cx, cy = tracking.circular_centre(w, nx, 1), tracking.circular_centre(w, ny, 0)
    ys, xs = np.nonzero(body)
    dx = (xs - cx + nx / 2) % nx - nx / 2
    dy = (ys - cy + ny / 2) % ny - ny / 2
    half = max(1.0, np.abs(dy).max())
    mid, side = np.abs(dy) < half / 3, np.abs(dy) > half / 2
    if not mid.any() or not side.any():
        return 0.0, 0.0, 0.0
    v = veg[ys, xs]
    return float((dx[side].mean() - dx[mid].mean()) / (2 * half)), float(v[side].mean()), float(v[mid].mean())


def classify(path):
    """Class, distance moved in the last third, limb index and vegetation of
    one member's dune, from its snapshots."""
    its = programs.snapshot_iterations(path)
    last = its[-1]
    start = min(its, key=lambda i: abs(i - 2 * last / 3))
    h1, h0 = programs.heights(path, last), programs.heights(path, start)
    s1, s0 = tracking.dune_state(h1, 3), tracking.dune_state(h0, 3)
    if s1 is None or s1["volume"] < 200:
        return {"class": "gone", "moved": float("nan"), "limbs": float("nan"), "reached": last, "veg": float("nan")}
    nx = h1.shape[1]
    moved = abs((s1["x"] - s0["x"] + nx / 2) % nx - nx / 2) if s0 else float("nan")
    veg = programs.vegetation(path, last)
    index, veg_limbs, veg_mid = limbs(h1, veg)
    if moved < 3:
        kind = "frozen"
    elif index < -LIMB_BAND and veg_limbs > veg_mid:
        kind = "parabolic"
    elif index > LIMB_BAND:
        kind = "barchan"
    else:
        kind = "mobile, unclear"
    return {"class": kind, "moved": float(moved), "limbs": index, "reached": last,
            "veg": float(veg[tracking.dune_body(h1, 3)].mean()), "veg_limbs": veg_limbs, "veg_middle": veg_mid,
            "rate": float(moved / max(1, last - start))}


def run(out, quick, verdict):
    cfg = QUICK if quick else FULL
    results = []
    for hgt in cfg["heights"]:
        rows = programs.create(out / "runs" / f"cone{hgt}",
                               ["--sand", "cone", "--thickness", 0, "--cone-height", hgt,
                                "--cone-radius", max(4, round(0.6 * hgt)), "--size", cfg["size"], "--wind", "1,0",
                                "--iterations", cfg["iterations"], "--veg-type", 4],
                               cfg["seeds"], vary=["season=" + ",".join(map(str, cfg["seasons"]))])
        for r in programs.run_members(rows, cfg["every"], cfg["limit"]):
            c = classify(r["path"])
            if r["stopped"]:
                verdict.note(f"cone {hgt}, seasons of {r['season']}, seed {r['seed']}: stopped at iteration "
                             f"{c['reached']} of {cfg['iterations']} (vegetation had all but fixed it)")
                c["class"] = "frozen"
            results.append({"cone": hgt, "season": int(r["season"]), "seed": r["seed"], "path": r["path"], **c})
    if programs.has_program("vegdune-dunes"):
        tool_classes(out, cfg, results, verdict)
    else:
        verdict.note("vegdune-dunes is not built: classes by the suite's own limb index only")
    verdict.results["members"] = [{k: v for k, v in r.items() if k != "path"} for r in results]
    table = phase_table(results, cfg)
    verdict.results["phase"] = table
    strong, weak = min(cfg["seasons"]), max(cfg["seasons"])
    small, large = min(cfg["heights"]), max(cfg["heights"])

    def share(kinds, **sel):
        chosen = [r for r in results if all(r[k] == v for k, v in sel.items())]
        return sum(r["class"] in kinds for r in chosen) / len(chosen)

    fixed_fast, fixed_slow = share({"frozen"}, cone=large, season=strong), share({"frozen"}, cone=large, season=weak)
    verdict.check(f"fast vegetation freezes the largest dunes ({large} slabs), slow leaves them mobile",
                  f"frozen: {100 * fixed_fast:.0f} % with seasons of {strong}, {100 * fixed_slow:.0f} % with "
                  f"seasons of {weak}", fixed_fast >= 0.5 and fixed_slow < 0.5,
                  "at least half frozen with the fastest growth, fewer than half with the slowest")
    par_small, par_large = share({"parabolic"}, cone=small), share({"parabolic"}, cone=large)
    frz_small, frz_large = share({"frozen"}, cone=small), share({"frozen"}, cone=large)
    measured = (f"parabolic: {100 * par_small:.0f} % of the smallest ({small} slabs), {100 * par_large:.0f} % of "
                f"the largest ({large}); frozen: {100 * frz_small:.0f} % and {100 * frz_large:.0f} %")
    if quick:
        verdict.note(measured)
    else:
        verdict.check("smaller dunes turn parabolic, larger ones freeze (as reported for vegetated barchans)",
                      measured, par_small > par_large and frz_large > frz_small,
                      "more parabolic among the smallest, more frozen among the largest")
    for s in cfg["seasons"]:
        verdict.note(f"seasons of {s}: " + ", ".join(f"{k} {100 * share({k}, season=s):.0f} %" for k in CLASSES))
    plot(out, results, cfg, verdict)


def tool_classes(out, cfg, results, verdict):
    """vegdune-dunes' class of each member's largest dune at the end (by
    volume), beside the suite's own class."""
    for hgt in cfg["heights"]:
        tables = programs.dune_tables(out / "runs" / f"cone{hgt}", out / "dunes" / f"cone{hgt}", "--no-snapshots")
        largest = {}
        for d in tables["dunes"]:
            if d["set"] == "output" and (d["member"] not in largest
                                         or float(d["volume"]) > float(largest[d["member"]]["volume"])):
                largest[d["member"]] = d
        for r in results:
            if r["cone"] == hgt:
                d = largest.get(r["path"].name)
                r["tool_class"] = d["class"] if d else "none"
    agree = [r for r in results if r["class"] in ("barchan", "parabolic") and r.get("tool_class") in ("barchan",
                                                                                                         "parabolic")]
    same = sum(r["class"] == r["tool_class"] for r in agree)
    verdict.note(f"vegdune-dunes' class of the largest dune agrees with the suite's on {same} of the {len(agree)} "
                 "members both call barchan or parabolic")
    for k in sorted({r["tool_class"] for r in results}):
        verdict.note(f"vegdune-dunes calls {sum(r['tool_class'] == k for r in results)} largest dunes {k}")


def phase_table(results, cfg):
    """For each size and season length, how many members ended in each class."""
    return [{"cone": h, "season": s, **{k: sum(r["class"] == k for r in results if r["cone"] == h and r["season"] == s)
                                        for k in CLASSES}}
            for h in cfg["heights"] for s in cfg["seasons"]]


def plot(out, results, cfg, verdict):
    colour = {"barchan": "#c4512b", "parabolic": "#3d8f3d", "mobile, unclear": "#b8860b", "frozen": "#1f5fa8",
              "gone": "#9aa5b1"}
    marker = {"barchan": "o", "parabolic": "s", "mobile, unclear": "^", "frozen": "D", "gone": "x"}
    fig, (ax,) = figures.figure(width=6.4, height=4.2)
    hs, ss = cfg["heights"], cfg["seasons"]
    for r in results:
        i = [x for x in results if x["cone"] == r["cone"] and x["season"] == r["season"]].index(r)
        n = len(cfg["seeds"])
        off = (i - (n - 1) / 2) * 0.12
        ax.scatter(ss.index(r["season"]) + off, hs.index(r["cone"]), s=60, marker=marker[r["class"]],
                   color=colour[r["class"]])
    for k in CLASSES:
        ax.scatter([], [], marker=marker[k], color=colour[k], label=k)
    ax.set_xticks(range(len(ss)), [f"{0.3 / s:.3f}\n({s} it.)" for s in ss])
    ax.set_yticks(range(len(hs)), [str(h) for h in hs])
    ax.set_xlabel("growth of vegetation, per iteration (season length)")
    ax.set_ylabel("cone height at the start (slabs)")
    ax.set_xlim(-0.6, len(ss) - 0.4)
    ax.set_ylim(-0.6, len(hs) - 0.4)
    ax.legend(fontsize=7, loc="upper left", bbox_to_anchor=(1.0, 1.0), title="end state")
    verdict.figure(figures.save(fig, out / "vegetation_phase.png",
                                "Barchans under vegetation (type 4): end state of each seed"))
    pick = []
    for h in sorted({min(hs), hs[len(hs) // 2], max(hs)}):
        for s in sorted({min(ss), ss[len(ss) // 2], max(ss)}):
            r = next(x for x in results if x["cone"] == h and x["season"] == s)
            pick.append((f"{r['path']}:snapshot:last", f"cone {h}, seasons of {s}: {r['class']}"))
    pic = out / "vegetation_examples.png"
    programs.render(pic, pick, f"Last snapshots, seed {cfg['seeds'][0]}", "--columns",
                    len({min(ss), ss[len(ss) // 2], max(ss)}))
    verdict.figure(pic)
