"""Figures drawn off screen, and tick labels as plain numbers."""
import numpy as np
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure
from matplotlib.ticker import Formatter

FIGSIZE = (6.0, 5.0)  # inches; pixels are these times the dpi
DPI = 100


def new_figure(figsize=FIGSIZE):
    """A figure drawn by Agg, so no display and no global pyplot state are involved."""
    figure = Figure(figsize=figsize, layout="constrained")
    FigureCanvasAgg(figure)
    return figure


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
