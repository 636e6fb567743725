"""The time series of a run (data/ts.ac) as one picture: a panel per group of
columns against simulated time, a line style per appended run.

The density panel shows the extremes about the mean density <rho>, and the
standard deviation sigma_rho where the snapshots give it: the table's rms,
sqrt(<rho^2>) = sqrt(<rho>^2 + sigma_rho^2), stays at <rho> to far better than
its printed digits in a weakly compressible run, so neither it nor sigma_rho
derived from it tells anything.
"""
import warnings
from pathlib import Path
from typing import NamedTuple

import numpy as np
from matplotlib.lines import Line2D

from .errors import DataWarning, FormatError
from .figures import DPI, PlainFormatter, figure_title, new_figure
from .grid import domain, read_grid_info
from .quantities import C_S, CODE_TIME, QUANTITIES
from .readers import read_snapshot, snapshot_path, split_runs

# Panels: title, y label, and (column, legend text) in drawing order.
TS_PANELS = (
    ("speed", f"{QUANTITIES['speed'].symbol} [{C_S}]",
     (("urms", "rms"), ("umax", "max"), ("umin", "min"))),
    ("velocity components, rms", f"rms of $u_x$, $u_y$, $u_z$ [{C_S}]",
     (("uxrms", "$u_x$"), ("uyrms", "$u_y$"), ("uzrms", "$u_z$"))),
    ("velocity components, extremes", f"$u_x$, $u_y$, $u_z$ [{C_S}]",
     (("uxmax", "max $u_x$"), ("uymax", "max $u_y$"), ("uzmax", "max $u_z$"),
      ("uxmin", "min $u_x$"), ("uymin", "min $u_y$"), ("uzmin", "min $u_z$"))),
    ("density", f"$\\rho - \\langle\\rho\\rangle$ [{QUANTITIES['rho'].unit}]",
     (("rhomax_about_mean", "max"), ("rhomin_about_mean", "min"))),
    ("time step", QUANTITIES["dt"].label, (("dt", "$\\Delta t$"),)),
)
DENSITY_PANEL = 3
RUN_STYLES = (("-", "o"), ("--", "s"), (":", "^"), ("-.", "d"))
# A panel whose positive values span this many decades is drawn on a log scale.
LOG_DECADES = 2.0


class Density(NamedTuple):
    """What the snapshots say about the density: its mean (the mass, which
    the run conserves, over the volume), where that came from, and
    (t, sigma_rho) of each snapshot."""
    mean: float
    source: str
    sigma: tuple = ()


def density_of(run_dir):
    """The Density of the run's snapshots (final and initial, those present),
    or None without any; a damaged one, or one with NaN or Inf cells, is left
    out with a warning."""
    grid = read_grid_info(run_dir)
    found = []
    for initial, time in ((False, grid.time), (True, 0.0)):
        if not snapshot_path(run_dir, "lnrho", initial).exists():
            continue
        try:
            rho = np.exp(domain(read_snapshot(run_dir, "lnrho", initial, grid), grid).astype(np.float64))
        except FormatError as err:
            warnings.warn(f"{err}: left out of the density panel", DataWarning, stacklevel=2)
            continue
        if not np.isfinite(rho).all():
            warnings.warn(f"{snapshot_path(run_dir, 'lnrho', initial)}: NaN or Inf cells: left out of the density "
                          "panel", DataWarning, stacklevel=2)
            continue
        found.append((time, float(rho.mean()), float(rho.std()), "initial" if initial else "final"))
    if not found:
        return None
    _, mean, _, which = found[0]
    return Density(mean, f"{which} snapshot", tuple(sorted((t, sigma) for t, _, sigma, _ in found)))


def about_mean(ts, density):
    """The table with its density extremes about the mean density: the
    snapshots' mean, else the table's last rms (which exceeds the mean by
    sigma_rho^2 / 2<rho>, far below the extremes' spread). Returns (table,
    Density)."""
    if density is None:
        finite = ts["rhorms"][np.isfinite(ts["rhorms"])]
        density = Density(float(finite[-1]) if finite.size else 0.0, "the last rms of ts.ac")
    table = dict(ts)
    for name in ("rhomax", "rhomin"):
        table[f"{name}_about_mean"] = ts[name] - density.mean
    return table, density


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


def draw_sigma(ax, density):
    """sigma_rho of each snapshot, as points at its time."""
    if density.sigma:
        times, sigmas = zip(*density.sigma)
        ax.plot(times, sigmas, linestyle="none", marker="D", markersize=6, color="black",
                label="$\\sigma_\\rho$ (snapshots)")
        ax.legend(fontsize="x-small", loc="upper left", bbox_to_anchor=(1.01, 1.0))


def timeseries_figure(ts, run="", density=None, parameters=""):
    """The time series against simulated time: a colour per column, and the
    rows of each appended run a line of its own in that run's style, named in
    the figure's legend. `density` (a Density, from the run's snapshots) sets
    the mean the density panel is drawn about and gives its sigma_rho; `run`
    (its name) and `parameters` go into the title."""
    bad = sum(np.count_nonzero(~np.isfinite(col)) for name, col in ts.items() if name != "step")
    if bad:
        warnings.warn(f"ts.ac: {bad} NaN or Inf values, left out of the lines", DataWarning, stacklevel=2)
    ts, density = about_mean(ts, density)
    runs = split_runs(ts)
    fig = new_figure((8.0, 10.0))
    several = len(runs) > 1
    # Below the panels, a strip for the legend of the runs when there are several.
    layout = fig.add_gridspec(len(TS_PANELS) + several, 1, height_ratios=[1] * len(TS_PANELS) + [0.3] * several)
    axes = layout[:len(TS_PANELS), 0].subgridspec(len(TS_PANELS), 1).subplots(sharex=True)
    for ax, (title, ylabel, columns) in zip(axes, TS_PANELS):
        draw_panel(ax, runs, columns)
        ax.set_title(title, fontsize="medium")
        ax.set_ylabel(ylabel)
    density_axes = axes[DENSITY_PANEL]
    draw_sigma(density_axes, density)
    density_axes.set_title(f"density about its mean $\\langle\\rho\\rangle$ = {density.mean:.7g} "
                           f"({density.source})", fontsize="medium")
    axes[-1].set_xlabel(f"{QUANTITIES['t'].symbol} [{CODE_TIME}]")
    axes[-1].xaxis.set_major_formatter(PlainFormatter())
    rows = len(ts["step"])
    figure_title(fig, [f"time series{' of ' + run if run else ''}: {rows} row{'s' * (rows != 1)} "
                       f"in {len(runs)} run{'s' * (len(runs) != 1)}"] + ([parameters] if parameters else []))
    if several:
        strip = fig.add_subplot(layout[-1, 0])
        strip.axis("off")
        handles = [Line2D([], [], color="black", linestyle=line, marker=marker, markersize=3)
                   for line, marker in (RUN_STYLES[k % len(RUN_STYLES)] for k in range(len(runs)))]
        strip.legend(handles, [run_text(k, r) for k, r in enumerate(runs)], loc="center", ncol=2,
                     fontsize="small", title="appended runs (line styles)")
    return fig


def save_timeseries(ts, path, run="", density=None, dpi=DPI, parameters=""):
    timeseries_figure(ts, run=run, density=density, parameters=parameters).savefig(path, dpi=dpi)
    return Path(path)
