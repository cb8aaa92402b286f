"""Figures in the project's style: white ground, DejaVu Sans, labelled axes
with units, a legend, a title that says what the figure shows."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

INK = "#222222"
COLOURS = ["#1f5fa8", "#c4512b", "#3d8f3d", "#8a4fa3", "#b8860b", "#4a9cb0", "#7a7a7a", "#a83262"]

plt.rcParams.update({
    "font.family": "DejaVu Sans", "font.size": 9, "axes.titlesize": 10, "axes.labelsize": 9,
    "axes.edgecolor": INK, "axes.labelcolor": INK, "xtick.color": INK, "ytick.color": INK,
    "axes.spines.top": False, "axes.spines.right": False, "legend.frameon": False,
    "figure.dpi": 110, "savefig.dpi": 110, "savefig.bbox": "tight",
})


def figure(ncols=1, nrows=1, width=5.2, height=3.6):
    """A new figure of nrows x ncols axes (a flat list of axes)."""
    fig, axes = plt.subplots(nrows, ncols, figsize=(width * ncols, height * nrows), squeeze=False)
    return fig, [a for row in axes for a in row]


def save(fig, path, title=None):
    """Writes the figure (PNG by the name) and closes it."""
    if title:
        fig.suptitle(title, fontsize=10, color=INK)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)
    return path


def plain_ticks(minor=False):
    """Tick labels of a log axis as plain numbers (20, 50, 100), the minor
    ones only at 2, 3 and 5 times a power of ten."""
    from matplotlib.ticker import FuncFormatter

    def label(v, _pos):
        lead = v / 10 ** int(f"{v:e}".split("e")[1])
        if minor and round(lead) not in (2, 3, 5):
            return ""
        return f"{v:g}"

    return FuncFormatter(label)


def log_axes(ax, x=True, y=True):
    """Log scales with plain-number tick labels."""
    for on, axis, scale in ((x, ax.xaxis, ax.set_xscale), (y, ax.yaxis, ax.set_yscale)):
        if on:
            scale("log")
            axis.set_major_formatter(plain_ticks())
            axis.set_minor_formatter(plain_ticks(minor=True))
