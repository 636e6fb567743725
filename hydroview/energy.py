"""The kinetic energy and the rms velocity of a run over time, from data/ts.ac.

The kinetic energy is the one per unit mass averaged over the domain,
E = <|u|^2> / 2 = urms^2 / 2, the quantity whose spectrum hydroview.kinetic_power
computes (the density of these weakly compressible runs stays close to its
mean, and the time series has no density-weighted velocity).
"""
from pathlib import Path

import numpy as np

from .figures import PlainFormatter, figure_title, new_figure
from .quantities import C_S, C_S2, CODE_TIME
from .readers import TS_INTERVAL, continued_rows, read_ts
from .run_config import read_config
from .run_label import parameters, run_name

# An rms velocity of a thousand sound speeds is no flow the isothermal scheme
# resolves (its time step shrinks as the speed grows): the run has blown up,
# as it has at a NaN or Inf in t or urms.
BLOWN_UP_URMS = 1e3


def history_of(ts):
    """(t, E, urms) arrays of a time series, one entry per row in file order."""
    return ts["t"], 0.5 * ts["urms"] ** 2, ts["urms"]


def energy_history(run_dir):
    """(t, E, urms) of the run's data/ts.ac."""
    return history_of(read_ts(run_dir))


def runs_in_time(t):
    """Index ranges of the rows of one run each: a new run made in the same
    directory starts again at t = 0, so its time goes back; a continued one
    goes on in time. A time that stands still (a blown-up run's steps too
    short to move it) or is not a number starts no run; a time is compared
    with the last one that is."""
    t = np.asarray(t, dtype=float)
    if len(t) == 0:
        return []
    last_finite = np.maximum.accumulate(np.where(np.isfinite(t), np.arange(len(t)), 0))
    starts = np.flatnonzero(t[1:] < t[last_finite[:-1]]) + 1
    return list(zip(np.r_[0, starts], np.r_[starts, len(t)]))


def blow_up_time(t, urms):
    """The time of the first row where the run has blown up (see
    BLOWN_UP_URMS), the last finite time before it when that row's own is
    not; None for a run that has not."""
    bad = ~np.isfinite(t) | ~np.isfinite(urms) | (np.abs(np.nan_to_num(urms)) > BLOWN_UP_URMS)
    if not bad.any():
        return None
    row = int(np.argmax(bad))
    finite = t[:row + 1][np.isfinite(t[:row + 1])]
    return float(finite[-1]) if finite.size else float("nan")


def _draw_run(axes, run_dir, ts, colour, label):
    """One run directory's rows on both panels: a line per run in it, a dotted
    line where a continued run takes up the state. Returns its (t, E, urms)."""
    top, bottom = axes
    t, energy, urms = history_of(ts)
    runs = runs_in_time(t)
    for n, (a, b) in enumerate(runs):
        # One directory with several runs in it: a legend entry per run.
        text = f"run {n + 1}" if label is None and len(runs) > 1 else label if n == 0 else None
        style = dict(color=colour, linestyle=("-", "--", ":", "-.")[n % 4], marker=".")
        top.plot(t[a:b], energy[a:b], label=text, **style)
        bottom.plot(t[a:b], urms[a:b], **style)
    interval = (read_config(run_dir) or {}).get("TS_INTERVAL", TS_INTERVAL)
    for row in continued_rows(ts, interval):
        for ax in axes:  # at the time the earlier run left the state
            ax.axvline(t[row - 1], color="gray" if label is None else colour, linestyle=":",
                       label="continued run starts" if ax is top else None)
    return t, energy, urms


def energy_figure(run_dirs):
    """E(t) and urms(t) in two panels for one run directory or several, one
    colour and legend entry per directory (with its grid and parameters), a
    dotted line where a continued run takes up the state. A run that blew up
    is said to have, on log axes. Returns (figure, [(t, E, urms) per run])."""
    run_dirs = [run_dirs] if isinstance(run_dirs, (str, Path)) else list(run_dirs)
    tables = [read_ts(r) for r in run_dirs]
    for run_dir, ts in zip(run_dirs, tables):
        if len(ts["t"]) == 0:
            raise RuntimeError(f"{run_dir}: data/ts.ac has no rows yet")
    several = len(run_dirs) > 1
    fig = new_figure((6.0, 6.5 if several else 6.0))
    top, bottom = axes = fig.subplots(2, 1, sharex=True)
    histories, notes = [], []
    for k, (run_dir, ts) in enumerate(zip(run_dirs, tables)):
        label = f"{run_dir}: {parameters(run_dir)}" if several else None
        histories.append(_draw_run(axes, run_dir, ts, f"C{k}", label))
        blown = blow_up_time(ts["t"], ts["urms"])
        if blown is not None:
            notes.append(f"{f'{run_dir}: ' if several else ''}the run blew up at t = {blown:.6g}")
            for ax in axes:
                ax.axvline(blown, color="red", linewidth=0.8)
    for ax in axes:
        if notes:  # growth by tens of decades: only a log axis shows where it began
            ax.set_yscale("log")
        else:
            ax.yaxis.set_major_formatter(PlainFormatter())  # no "1e-10" above the axes, under the title
    top.set_ylabel(f"$E = \\langle|\\mathbf{{u}}|^2\\rangle/2$ [{C_S2}]")
    bottom.set_ylabel(f"$u_{{rms}}$ [{C_S}]")
    bottom.set_xlabel(f"$t$ [{CODE_TIME}]")
    if several:
        lines = [f"kinetic energy per unit mass and rms velocity of {len(run_dirs)} runs"]
    else:
        lines = [f"kinetic energy per unit mass and rms velocity of {run_name(run_dirs[0])} "
                 f"({len(tables[0]['t'])} rows of data/ts.ac)", parameters(run_dirs[0])]
    figure_title(fig, lines + notes)
    handles, texts = top.get_legend_handles_labels()
    unique = dict(zip(texts, handles))  # "continued run starts" once
    if unique:
        if several:  # below the panels: the runs' parameters take a line each
            bottom.legend(unique.values(), unique.keys(), loc="upper center", bbox_to_anchor=(0.5, -0.3),
                          fontsize="small")
        else:
            top.legend(unique.values(), unique.keys(), fontsize="small")
    return fig, histories


def plot_energy(run_dirs, out, dpi=100):
    """The energy_figure of one run directory or several saved to `out`;
    returns their (t, E, urms)."""
    fig, histories = energy_figure(run_dirs)
    Path(out).parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=dpi)
    return histories
