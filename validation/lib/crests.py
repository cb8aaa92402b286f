"""Crests of a field of transverse dunes, measured by this suite from snapshot
heights (wind along x): the crest cells, the mean spacing and the density of
defects (crest terminations)."""

import numpy as np
from scipy import ndimage

import tracking


def crest_mask(h, reach=4, prominence=1.5):
    """Cells on a crest: along x a maximum of the lightly smoothed heights
    that stands at least `prominence` slabs above the lowest cell within
    `reach` cells either way. One cell a row for each crest crossing it."""
    hs = ndimage.uniform_filter(h.astype(float), size=3, mode="wrap")
    left, right = np.roll(hs, 1, axis=1), np.roll(hs, -1, axis=1)
    low = ndimage.minimum_filter1d(hs, size=2 * reach + 1, axis=1, mode="wrap")
    return (hs > left) & (hs >= right) & (hs - low >= prominence)


def crest_lines(mask):
    """Labels of crest lines: crest cells joined from row to row when they lie
    within two cells along x (a crest leans and wiggles), across the grid's
    periodic edges too. Returns the labels and their number."""
    joined = ndimage.binary_dilation(mask, structure=np.ones((1, 3), bool))
    labels, n = ndimage.label(joined, structure=np.ones((3, 3)))
    roots = tracking.periodic_roots(labels, n, lean=1)
    merged = np.where(mask, roots[labels], 0)
    names = np.unique(merged[merged > 0])
    return merged, names


def terminations(mask, reach=2):
    """Crest ends: crest cells with no crest cell within `reach` cells along
    x in the row above, plus those with none in the row below (rows wrap).
    A crest that runs on, joins another (a Y-junction) or runs round the
    grid has no end; a crest cut short has two."""
    near = ndimage.binary_dilation(mask, structure=np.ones((1, 2 * reach + 1), bool))
    up, down = np.roll(near, 1, axis=0), np.roll(near, -1, axis=0)
    return int((mask & ~up).sum() + (mask & ~down).sum())


def field_measures(h):
    """Spacing (cells: grid area over crest length, the length being crest
    cells, one a row for each crossing), crest length, number of crest lines
    and defect density (crest terminations per 100 cells of crest)."""
    mask = crest_mask(h)
    length = int(mask.sum())
    if length == 0:
        return {"spacing": float("nan"), "crest_length": 0, "lines": 0, "defects_per_100": float("nan")}
    _, names = crest_lines(mask)
    return {"spacing": h.size / length, "crest_length": length, "lines": int(names.size),
            "defects_per_100": 100.0 * terminations(mask) / length}
