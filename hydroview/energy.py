"""The kinetic energy and the rms velocity of a run over time, from data/ts.ac.

The kinetic energy is the one per unit mass averaged over the domain,
E = <|u|^2> / 2 = urms^2 / 2, the quantity whose spectrum hydroview.kinetic_power
computes (the density of these weakly compressible runs stays close to its
mean, and the time series has no density-weighted velocity).
"""
from pathlib import Path

import numpy as np

from .figures import PlainFormatter, new_figure
from .quantities import C_S, C_S2, CODE_TIME
from .readers import TS_INTERVAL, continued_rows, read_ts
from .run_config import read_config


def history_of(ts):
    """(t, E, urms) arrays of a time series, one entry per row in file order."""
    return ts["t"], 0.5 * ts["urms"] ** 2, ts["urms"]


def energy_history(run_dir):
    """(t, E, urms) of the run's data/ts.ac."""
    return history_of(read_ts(run_dir))


def runs_in_time(t):
    """Index ranges of the rows of one run each: a new run made in the same
    directory starts again at t = 0, a continued one goes on in time."""
    starts = np.flatnonzero(np.diff(t) <= 0) + 1
    return list(zip(np.r_[0, starts], np.r_[starts, len(t)]))


def energy_figure(run_dir):
    """E(t) and urms(t) in two panels, one line per run, a dotted line where
    a continued run takes up the state; returns (figure, (t, E, urms))."""
    ts = read_ts(run_dir)
    t, energy, urms = history_of(ts)
    if len(t) == 0:
        raise RuntimeError(f"{run_dir}: data/ts.ac has no rows yet")
    fig = new_figure((6.0, 6.0))
    top, bottom = fig.subplots(2, 1, sharex=True)
    runs = runs_in_time(t)
    for n, (a, b) in enumerate(runs):
        label = f"run {n + 1}" if len(runs) > 1 else None
        top.plot(t[a:b], energy[a:b], ".-", label=label)
        bottom.plot(t[a:b], urms[a:b], ".-", label=label)
    interval = (read_config(run_dir) or {}).get("TS_INTERVAL", TS_INTERVAL)
    for k, row in enumerate(continued_rows(ts, interval)):
        for ax in (top, bottom):  # at the time the earlier run left the state
            label = "continued run starts" if k == 0 and ax is top else None
            ax.axvline(t[row - 1], color="gray", linestyle=":", label=label)
    for ax in (top, bottom):
        ax.yaxis.set_major_formatter(PlainFormatter())  # no "1e-10" above the axes, under the title
    top.set_ylabel(f"$E = \\langle|\\mathbf{{u}}|^2\\rangle/2$ [{C_S2}]")
    bottom.set_ylabel(f"$u_{{rms}}$ [{C_S}]")
    bottom.set_xlabel(f"$t$ [{CODE_TIME}]")
    top.set_title(f"kinetic energy per unit mass and rms velocity ({len(t)} rows of data/ts.ac)", fontsize="medium")
    if top.get_legend_handles_labels()[0]:
        top.legend(fontsize="small")
    return fig, (t, energy, urms)


def plot_energy(run_dir, out, dpi=100):
    """The energy_figure of a run saved to `out`; returns (t, E, urms)."""
    fig, history = energy_figure(run_dir)
    Path(out).parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=dpi)
    return history
