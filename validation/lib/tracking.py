"""Measures taken from snapshot heights by this suite itself: the body of an
isolated dune and its centroid, and the shift of a whole field between two
snapshots. All distances wrap round the periodic grid."""

import numpy as np
from scipy import ndimage


def periodic_roots(labels, n, lean=0):
    """Labels joined where they meet across the grid's periodic edges: a label
    of the first row with one of the last row within `lean` cells along it,
    and so for the first and last columns. Returns, for each of the `n + 1`
    labels (0: none), the label of the patch it joins."""
    parent = list(range(n + 1))

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    ny, nx = labels.shape
    for x in range(nx):                     # rows 0 and ny-1 are neighbours
        for dx in range(-lean, lean + 1):
            a, b = labels[0, x], labels[-1, (x + dx) % nx]
            if a and b:
                parent[find(a)] = find(b)
    for y in range(ny):                     # columns 0 and nx-1 are neighbours
        for dy in range(-lean, lean + 1):
            a, b = labels[y, 0], labels[(y + dy) % ny, -1]
            if a and b:
                parent[find(a)] = find(b)
    return np.array([find(i) for i in range(n + 1)])


def dune_body(h, floor=3):
    """Mask of the largest connected patch (by sand) of cells at least `floor`
    slabs high: the dune, without the one- and two-slab streaks beside it.
    Patches joined across the grid's edges count as one."""
    mask = h >= floor
    if not mask.any():
        return mask
    labels, n = ndimage.label(mask, structure=np.ones((3, 3)))
    merged = periodic_roots(labels, n)[labels]
    mass = ndimage.sum(h, merged, index=np.arange(n + 1))
    mass[0] = 0
    return merged == int(np.argmax(mass))


def circular_centre(weights, axis_len, axis):
    """Centre of mass along one axis of a periodic grid (cells)."""
    w = weights.sum(axis=1 - axis)
    ang = 2 * np.pi * np.arange(axis_len) / axis_len
    a = np.arctan2((w * np.sin(ang)).sum(), (w * np.cos(ang)).sum())
    return (a % (2 * np.pi)) / (2 * np.pi) * axis_len


def dune_state(h, floor=3):
    """Centroid (x, y in cells), summit height and sand volume (slabs) of a
    grid's dune body; None when no cell reaches the floor."""
    body = dune_body(h, floor)
    if not body.any():
        return None
    w = np.where(body, h, 0).astype(float)
    ny, nx = h.shape
    return {"x": circular_centre(w, nx, 1), "y": circular_centre(w, ny, 0),
            "height": float(h[body].max()), "volume": float(w.sum()), "cells": int(body.sum())}


def unwrap(track, length):
    """Positions along a periodic axis made continuous (no jumps of a grid length)."""
    out = [track[0]]
    for v in track[1:]:
        d = (v - out[-1] + length / 2) % length - length / 2
        out.append(out[-1] + d)
    return np.array(out)


def field_shift(a, b):
    """Shift (dx, dy) in cells that carries grid a onto grid b best: the peak
    of their periodic cross-correlation, refined to a fraction of a cell by a
    parabola through the peak and its neighbours."""
    fa = np.fft.fft2(a - a.mean())
    fb = np.fft.fft2(b - b.mean())
    corr = np.real(np.fft.ifft2(np.conj(fa) * fb))
    ny, nx = corr.shape
    iy, ix = np.unravel_index(np.argmax(corr), corr.shape)

    def refine(m, p, c):
        den = m - 2 * c + p
        return 0.0 if den == 0 else 0.5 * (m - p) / den

    fx = refine(corr[iy, (ix - 1) % nx], corr[iy, (ix + 1) % nx], corr[iy, ix])
    fy = refine(corr[(iy - 1) % ny, ix], corr[(iy + 1) % ny, ix], corr[iy, ix])
    dx = (ix + fx + nx / 2) % nx - nx / 2
    dy = (iy + fy + ny / 2) % ny - ny / 2
    return float(dx), float(dy)
