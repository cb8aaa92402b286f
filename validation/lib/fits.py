"""Fits with intervals: log-log power laws, power law against logarithmic law,
and the geometric law of hops. Intervals are bootstrap percentiles over the
independent units of an experiment (its seeds), never over points of one run,
which are not independent."""

import math

import numpy as np


def _line(x, y):
    """Least-squares slope and intercept of y against x."""
    x = np.asarray(x, float)
    y = np.asarray(y, float)
    if x.size < 2 or np.ptp(x) == 0:
        raise ValueError("a line needs at least two distinct x values")
    slope, intercept = np.polyfit(x, y, 1)
    return float(slope), float(intercept)


def _resample(units, strata, rng):
    """Indices of one bootstrap resample: whole units drawn with replacement,
    within each stratum as many as it holds (so that a design of several
    sizes keeps all its sizes)."""
    idx = []
    for s in np.unique(strata):
        names = np.unique(units[strata == s])
        for g in rng.choice(names, names.size, replace=True):
            idx.append(np.flatnonzero(units == g))
    return np.concatenate(idx)


def loglog_fit(x, y, groups=None, strata=None, n_boot=2000, seed=1):
    """Exponent b and prefactor a of y = a x^b by least squares in log-log.

    groups gives each point's unit of resampling (a run); the bootstrap draws
    whole groups with replacement, so that points of one run stay together,
    and draws them within each of the strata (the sizes of a design) when
    given. Without groups every point is its own unit. Refuses (ValueError)
    points that are not positive and fewer than two distinct x."""
    x = np.asarray(x, float)
    y = np.asarray(y, float)
    if np.any(x <= 0) or np.any(y <= 0):
        raise ValueError("a log-log fit needs positive values")
    lx, ly = np.log(x), np.log(y)
    b, la = _line(lx, ly)
    units = np.arange(x.size) if groups is None else np.asarray(groups)
    strata = np.zeros(x.size, int) if strata is None else np.asarray(strata)
    rng = np.random.default_rng(seed)
    boots = []
    for _ in range(n_boot):
        idx = _resample(units, strata, rng)
        if np.ptp(lx[idx]) == 0:
            continue
        boots.append(_line(lx[idx], ly[idx])[0])
    lo, hi = np.percentile(boots, [2.5, 97.5])
    resid = ly - (la + b * lx)
    return {"exponent": b, "prefactor": math.exp(la), "ci95": [float(lo), float(hi)],
            "r2": float(1 - resid.var() / ly.var()) if ly.var() > 0 else 1.0, "n": int(x.size)}


def _law_fit(law, t, y):
    """Parameters and residual sum of squares of one law fitted to (t, y)."""
    t = np.asarray(t, float)
    y = np.asarray(y, float)
    if law == "power":                     # y = a t^b, fitted in log-log
        b, la = _line(np.log(t), np.log(y))
        pred = math.exp(la) * t ** b
        params = {"a": math.exp(la), "b": b}
    elif law == "log":                     # y = a + b ln t
        b, a = _line(np.log(t), y)
        pred = a + b * np.log(t)
        params = {"a": a, "b": b}
    else:
        raise ValueError("law must be power or log")
    return params, float(np.sum((y - pred) ** 2))


def aic(rss, n, k):
    """Akaike's criterion of a least-squares fit with k parameters to n points."""
    return n * math.log(max(rss, 1e-300) / n) + 2 * k


def compare_growth_laws(t, y, groups, n_boot=1000, seed=1):
    """Power law y = a t^b against logarithmic law y = a + b ln t.

    Both are fitted to the same points on the same scale (residuals of y), so
    their AIC compare directly; both have two parameters, so the choice is the
    smaller residual sum. Intervals of every parameter resample whole groups
    (seeds). Refuses (ValueError) t or y not positive."""
    t = np.asarray(t, float)
    y = np.asarray(y, float)
    groups = np.asarray(groups)
    if np.any(t <= 0) or np.any(y <= 0):
        raise ValueError("growth laws are fitted to positive times and values")
    out = {}
    names = np.unique(groups)
    rng = np.random.default_rng(seed)
    picks = [rng.choice(names, names.size, replace=True) for _ in range(n_boot)]
    for law in ("power", "log"):
        params, rss = _law_fit(law, t, y)
        boots = {k: [] for k in params}
        for pick in picks:
            idx = np.concatenate([np.flatnonzero(groups == g) for g in pick])
            if np.ptp(t[idx]) == 0:
                continue
            p, _ = _law_fit(law, t[idx], y[idx])
            for k in p:
                boots[k].append(p[k])
        out[law] = {"params": params, "rss": rss, "aic": aic(rss, t.size, 2),
                    "ci95": {k: [float(v) for v in np.percentile(boots[k], [2.5, 97.5])] for k in boots}}
    # How often each law wins over the resamples: a choice that flips is no choice.
    wins = 0
    for pick in picks:
        idx = np.concatenate([np.flatnonzero(groups == g) for g in pick])
        if np.ptp(t[idx]) == 0:
            continue
        wins += _law_fit("power", t[idx], y[idx])[1] < _law_fit("log", t[idx], y[idx])[1]
    out["better"] = "power" if out["power"]["aic"] < out["log"]["aic"] else "log"
    out["delta_aic"] = abs(out["power"]["aic"] - out["log"]["aic"])
    out["power_wins_fraction"] = wins / max(1, len(picks))
    return out


def bootstrap_mean(values, n_boot=2000, seed=1):
    """Mean of independent values with its bootstrap 95 % interval."""
    v = np.asarray(values, float)
    if v.size == 0:
        raise ValueError("no values")
    rng = np.random.default_rng(seed)
    boots = rng.choice(v, (n_boot, v.size), replace=True).mean(axis=1)
    lo, hi = np.percentile(boots, [2.5, 97.5])
    return {"mean": float(v.mean()), "ci95": [float(lo), float(hi)], "n": int(v.size)}


def geometric_hops_check(slabs, hops, p):
    """Whether totals of hops over runs are those of geometric hops per slab.

    A slab deposited with chance p at each landing makes a geometric number
    of hops, mean 1/p and variance (1-p)/p^2. Over S slabs the total H has
    mean S/p and standard deviation sqrt(S (1-p))/p, so the mean hops per slab
    H/S of independent runs scatter by sqrt((1-p)/S)/p about 1/p. Returns the
    measured mean with its interval, the z score of its departure from 1/p and
    the ratio of the observed to the expected scatter (1 for geometric hops).
    Refuses (ValueError) runs without slabs and p outside (0, 1]."""
    s = np.asarray(slabs, float)
    h = np.asarray(hops, float)
    if not 0 < p <= 1:
        raise ValueError("p must lie in (0, 1]")
    if s.size == 0 or np.any(s <= 0):
        raise ValueError("every run must have moved slabs")
    per = h / s
    expected = 1.0 / p
    sd_expected = np.sqrt((1 - p) / s) / p
    pooled = h.sum() / s.sum()
    z = (pooled - expected) / (math.sqrt((1 - p) / s.sum()) / p) if p < 1 else 0.0
    ratio = float(np.std(per, ddof=1) / np.sqrt(np.mean(sd_expected ** 2))) if s.size > 1 and p < 1 else float("nan")
    return {"mean_hops": float(pooled), "expected": expected, "z": float(z),
            "scatter_ratio": ratio, "per_run": per.tolist(), **{"ci95": bootstrap_mean(per)["ci95"]}}


def circular_mean_deg(angles_deg, weights=None):
    """Mean direction of angles in degrees, with the resultant length 0 to 1."""
    a = np.radians(np.asarray(angles_deg, float))
    w = np.ones_like(a) if weights is None else np.asarray(weights, float)
    c, s = np.sum(w * np.cos(a)), np.sum(w * np.sin(a))
    return float(np.degrees(math.atan2(s, c))), float(math.hypot(c, s) / np.sum(w))


def angle_difference_deg(a, b):
    """a - b in degrees, brought into -180 ... 180."""
    return float((a - b + 180.0) % 360.0 - 180.0)
