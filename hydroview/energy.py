"""The kinetic energy and the rms velocity of a run over time, from data/ts.ac.

The kinetic energy is the one per unit mass averaged over the domain,
E = <|u|^2> / 2 = urms^2 / 2, the quantity whose spectrum hydroview.kinetic_power
computes (the density of these weakly compressible runs stays close to its
mean, and the time series has no density-weighted velocity).
"""
from pathlib import Path

import numpy as np

from .plots import new_figure
from .readers import read_ts


def energy_history(run_dir):
    """(t, E, urms) arrays, one entry per time-series row in file order."""
    ts = read_ts(run_dir)
    return ts["t"], 0.5 * ts["urms"] ** 2, ts["urms"]


def runs_in_time(t):
    """Index ranges of the rows of one run each: a new run made in the same
    directory starts again at t = 0, a continued one goes on in time."""
    starts = np.flatnonzero(np.diff(t) <= 0) + 1
    return list(zip(np.r_[0, starts], np.r_[starts, len(t)]))


def plot_energy(run_dir, out, dpi=100):
    """E(t) and urms(t) in two panels, one line per run; returns (t, E, urms)."""
    t, energy, urms = energy_history(run_dir)
    if len(t) == 0:
        raise RuntimeError(f"{run_dir}: data/ts.ac has no rows yet")
    fig = new_figure((6.0, 6.0))
    top, bottom = fig.subplots(2, 1, sharex=True)
    runs = runs_in_time(t)
    for n, (a, b) in enumerate(runs):
        label = f"run {n + 1}" if len(runs) > 1 else None
        top.plot(t[a:b], energy[a:b], ".-", label=label)
        bottom.plot(t[a:b], urms[a:b], ".-", label=label)
    top.set_ylabel("kinetic energy <|u|²>/2")
    bottom.set_ylabel("urms")
    bottom.set_xlabel("t")
    top.set_title(f"kinetic energy and rms velocity ({len(t)} rows of data/ts.ac)")
    if len(runs) > 1:
        top.legend()
    Path(out).parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=dpi)
    return t, energy, urms
