"""The simulated time of each cut, from the run's own records.

The slice files carry no time. The program takes two start-up cuts, 0 and 1,
at t = 0 (of the initial state, before and after its ghost cells are filled), then in its loop a cut at
the first step at or after each time of its animation cadence, numbered from
0 again; a continued run resumes the numbering where the time left it. So the
time of cut n is:

- from data/ts.ac when the table has a row for the step that took the cut
  (the row whose step went from below the cadence time to it or past it),
- else the cadence time itself, which the cut follows by less than one step,
- or 0 for the start-up cuts 0 and 1 when the run has not taken in-loop cut n.

The cadence is the run's own (ANIM_INTERVAL of data/config.ac). Which in-loop
cuts the run has taken its manifest says (data/state.manifest: those numbered
below its next cut); for a run from before manifests, those whose cadence
time it reached, the larger of data/grid_info.ac's time and the last
time-series row's.
"""
from typing import NamedTuple

import numpy as np

from .grid import data_path
from .readers import read_ts, split_runs
from .run_config import read_config
from .run_files import next_cut

# The animation cadence: the first in-loop cut at ANIM_START, then one every
# ANIM_INTERVAL, as the run's data/config.ac records them (a record without
# ANIM_START has the program's fixed start). The program keeps the next cut
# time in single precision and adds the interval in double.
DELIVERED_START = 0.15
DELIVERED_INTERVAL = 0.15
# data/grid_info.ac prints the time with six decimals.
PRINTED_TIME = 5e-7


class CutTime(NamedTuple):
    time: float
    source: str  # "start-up", "ts.ac" or "cadence"
    note: str = ""  # what a reader needs to know beyond the number

    def text(self):
        """The time as a title gives it, naming where it came from."""
        if self.source == "start-up":
            return f"t = 0 (start-up cut, {self.note})"
        if self.source == "ts.ac":
            return f"t = {self.time:.6g} (ts.ac)"
        return f"t ≈ {self.time:.6g} (animation cadence{'; ' + self.note if self.note else ''})"


class Cadence(NamedTuple):
    start: float
    interval: float
    note: str = ""  # how it is known when not from the run's record


def run_cadence(run_dir):
    """The animation cadence of the run, from data/config.ac; the delivered
    one, said so in the note, for a run from before the records."""
    config = read_config(run_dir)
    if config is None or "ANIM_INTERVAL" not in config:
        return Cadence(DELIVERED_START, DELIVERED_INTERVAL, "no ANIM_INTERVAL in data/config.ac: the delivered one")
    return Cadence(float(config.get("ANIM_START", DELIVERED_START)), float(config["ANIM_INTERVAL"]))


def cadence_time(cut, cadence=Cadence(DELIVERED_START, DELIVERED_INTERVAL)):
    """The time in-loop cut number `cut` waits for, as the program computes it."""
    t = np.float32(cadence.start)
    for _ in range(cut):
        t = np.float32(float(t) + cadence.interval)
    return float(t)


def _runs_of(run_dir):
    try:
        return split_runs(read_ts(run_dir)) if data_path(run_dir, "ts.ac").is_file() else []
    except ValueError:
        return []  # a damaged table gives no times; the cadence still does


def _step_that_took(runs, target):
    """t of the time-series row whose step crossed `target`, or None when the
    table has no such row. The latest run that started before `target` is the
    one whose cut is on disk (a later run rewrites the cuts it reaches)."""
    for run in reversed(runs):
        t, dt = run["t"], run["dt"]
        if len(t) == 0 or t[0] - dt[0] >= target:
            continue
        crossed = np.flatnonzero((t - dt < target) & (target <= t))
        return float(t[crossed[0]]) if len(crossed) else None
    return None


# What the two start-up cuts show: the same initial state, the first before
# the boundary conditions have filled its ghost cells (--ghosts shows them).
START_UP = {0: "initial state, ghost cells not yet filled", 1: "initial state"}


def cut_times(run_dir, cuts, grid):
    """{cut number: CutTime} for the cut numbers `cuts` of the run. The
    run's manifest, when it records the cut schedule, tells which in-loop
    cuts the run has taken (those numbered below its next cut); else the
    time the run reached does."""
    runs = _runs_of(run_dir)
    cadence = run_cadence(run_dir)
    reached = [grid.time] + [t for r in runs for t in r["t"]]
    reached = max((t for t in reached if np.isfinite(t)), default=0.0)
    schedule = next_cut(run_dir)
    times = {}
    for cut in cuts:
        target = cadence_time(cut, cadence)
        taken = cut < schedule[1] if schedule else reached + PRINTED_TIME >= target
        if not taken:
            if cut in (0, 1):
                times[cut] = CutTime(0.0, "start-up", START_UP[cut])
            else:
                times[cut] = CutTime(target, "cadence", f"after the run's last time {reached:.6g}: from another run?")
            continue
        exact = _step_that_took(runs, target)
        times[cut] = CutTime(exact, "ts.ac") if exact is not None else CutTime(target, "cadence", cadence.note)
    return times
