"""The time series of a run (data/ts.ac) as one picture: a panel per group of
columns against simulated time, a line style per appended run."""
import warnings
from pathlib import Path

import numpy as np
from matplotlib.lines import Line2D

from .errors import DataWarning
from .figures import DPI, PlainFormatter, new_figure
from .quantities import C_S, CODE_TIME, QUANTITIES
from .readers import split_runs

# Panels: title, y label, and (column, legend text) in drawing order.
TS_PANELS = (
    ("speed", f"{QUANTITIES['speed'].symbol} [{C_S}]",
     (("urms", "rms"), ("umax", "max"), ("umin", "min"))),
    ("velocity components, rms", f"rms of $u_x$, $u_y$, $u_z$ [{C_S}]",
     (("uxrms", "$u_x$"), ("uyrms", "$u_y$"), ("uzrms", "$u_z$"))),
    ("velocity components, extremes", f"$u_x$, $u_y$, $u_z$ [{C_S}]",
     (("uxmax", "max $u_x$"), ("uymax", "max $u_y$"), ("uzmax", "max $u_z$"),
      ("uxmin", "min $u_x$"), ("uymin", "min $u_y$"), ("uzmin", "min $u_z$"))),
    ("density", QUANTITIES["rho"].label, (("rhorms", "rms"), ("rhomax", "max"), ("rhomin", "min"))),
    ("time step", QUANTITIES["dt"].label, (("dt", "$\\Delta t$"),)),
)
RUN_STYLES = (("-", "o"), ("--", "s"), (":", "^"), ("-.", "d"))
# A panel whose positive values span this many decades is drawn on a log scale.
LOG_DECADES = 2.0


def spans_decades(values):
    """True when every value is positive and finite and max / min reaches LOG_DECADES decades."""
    values = np.concatenate([np.ravel(v) for v in values]) if values else np.array([])
    finite = values[np.isfinite(values)]
    return finite.size > 0 and (finite > 0).all() and np.log10(finite.max() / finite.min()) >= LOG_DECADES


def run_text(k, run):
    steps, t = run["step"], run["t"]
    if len(steps) == 0:
        return f"run {k + 1}: no rows"
    return f"run {k + 1}: steps {steps[0]}–{steps[-1]}, t = {t[0]:.4g}–{t[-1]:.4g}"


def draw_panel(ax, runs, columns):
    drawn = []
    for colour, (name, text) in enumerate(c for c in columns if c[0] in runs[0]):
        for k, run in enumerate(runs):
            line, marker = RUN_STYLES[k % len(RUN_STYLES)]
            ax.plot(run["t"], run[name], linestyle=line, marker=marker, color=f"C{colour}", markersize=3,
                    label=text if k == 0 else None)
            drawn.append(run[name])
    if spans_decades(drawn):
        ax.set_yscale("log")
    else:
        ax.yaxis.set_major_formatter(PlainFormatter())
    if drawn and any(len(d) for d in drawn):
        ax.legend(fontsize="x-small", ncol=1 + (len(columns) > 3), loc="upper left", bbox_to_anchor=(1.01, 1.0))


def timeseries_figure(ts, run=""):
    """The time series against simulated time: a colour per column, and the
    rows of each appended run a line of its own in that run's style, named in
    the figure's legend."""
    runs = split_runs(ts)
    bad = sum(np.count_nonzero(~np.isfinite(col)) for name, col in ts.items() if name != "step")
    if bad:
        warnings.warn(f"ts.ac: {bad} NaN or Inf values, left out of the lines", DataWarning, stacklevel=2)
    fig = new_figure((8.0, 10.0))
    several = len(runs) > 1
    # Below the panels, a strip for the legend of the runs when there are several.
    layout = fig.add_gridspec(len(TS_PANELS) + several, 1, height_ratios=[1] * len(TS_PANELS) + [0.3] * several)
    axes = layout[:len(TS_PANELS), 0].subgridspec(len(TS_PANELS), 1).subplots(sharex=True)
    for ax, (title, ylabel, columns) in zip(axes, TS_PANELS):
        draw_panel(ax, runs, columns)
        ax.set_title(title, fontsize="medium")
        ax.set_ylabel(ylabel)
    axes[-1].set_xlabel(f"{QUANTITIES['t'].symbol} [{CODE_TIME}]")
    axes[-1].xaxis.set_major_formatter(PlainFormatter())
    rows = len(ts["step"])
    fig.suptitle(f"time series{' of run ' + run if run else ''}: {rows} row{'s' * (rows != 1)} "
                 f"in {len(runs)} run{'s' * (len(runs) != 1)}")
    if several:
        strip = fig.add_subplot(layout[-1, 0])
        strip.axis("off")
        handles = [Line2D([], [], color="black", linestyle=line, marker=marker, markersize=3)
                   for line, marker in (RUN_STYLES[k % len(RUN_STYLES)] for k in range(len(runs)))]
        strip.legend(handles, [run_text(k, r) for k, r in enumerate(runs)], loc="center", ncol=2,
                     fontsize="small", title="appended runs (line styles)")
    return fig


def save_timeseries(ts, path, run="", dpi=DPI):
    timeseries_figure(ts, run=run).savefig(path, dpi=dpi)
    return Path(path)
