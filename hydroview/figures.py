"""Figures drawn off screen, their titles, and tick labels as plain numbers."""
import re

import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import Formatter

FIGSIZE = (6.0, 5.0)  # inches; pixels are these times the dpi
DPI = 100
# Characters in a line of a title: what a figure of FIGSIZE holds in the
# medium font, with room to spare.
TITLE_WIDTH = 70
# Mathtext markup, which takes no room of its own: "$", braces, "_", "^",
# and commands such as \mathbf.
MARKUP = re.compile(r"\\[A-Za-z]+|[${}_^]")


def new_figure(figsize=FIGSIZE):
    """A figure drawn by Agg, so no display and no global pyplot state are involved."""
    figure = Figure(figsize=figsize, layout="constrained")
    FigureCanvasAgg(figure)
    return figure


def wrapped(line, width=TITLE_WIDTH):
    """The lines of `line` broken at spaces so that none shows more than
    `width` characters (mathtext counted as it shows)."""
    lines, current = [], []
    for word in line.split():
        if current and len(MARKUP.sub("", " ".join(current + [word]))) > width:
            lines.append(" ".join(current))
            current = []
        current.append(word)
    return lines + [" ".join(current)] if current else lines


def figure_title(figure, lines):
    """The title over the whole figure, each of `lines` wrapped to its width:
    an axes' title is centred on the axes alone, so a long line runs under
    the colour bar and off the figure."""
    figure.suptitle("\n".join(part for line in lines for part in wrapped(line)), fontsize="medium")


class PlainFormatter(Formatter):
    """Tick labels that are the values as they are, with as few significant
    digits as give each tick to a thousandth of the tick step: no offset
    ("+2.718") and no multiplier above the axis ("×10⁻⁵"), which a long title
    would cover."""

    def format_ticks(self, values):
        values = np.asarray(values, dtype=float)
        if values.size == 0:
            return []
        step = np.diff(np.sort(values)).min() if values.size > 1 else abs(values[0])
        values = np.where(np.abs(values) <= 1e-9 * step, 0.0, values)  # 0 rather than rounding noise
        for digits in range(1, 10):
            labels = [f"{v:.{digits}g}" for v in values]
            if all(abs(float(label) - v) <= 1e-3 * step for label, v in zip(labels, values)):
                break
        return [label.replace("-", "−") for label in labels]

    def __call__(self, value, pos=None):
        return f"{value:.7g}".replace("-", "−")
