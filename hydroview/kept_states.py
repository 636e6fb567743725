"""The kept states of a run: data/states/STEP/, each a run directory of its
own (its files under STEP/data/) holding the run's state after STEP steps, as
gpuhydro_continue --keep-every M leaves them."""
from pathlib import Path
from typing import NamedTuple

from .grid import data_path, read_grid_info


class KeptState(NamedTuple):
    step: int
    run_dir: Path
    time: float  # from its data/grid_info.ac


def kept_states(run_dir, since=None):
    """The run's kept states in step order; with `since`, those at or after
    that time. A folder of data/states/ that is not a whole step number
    (one being made: STEP.saving) is not a kept state."""
    folder = data_path(run_dir, "states")
    if not folder.is_dir():
        return []
    states = []
    for entry in folder.iterdir():
        if entry.name.isdigit() and entry.is_dir():
            states.append(KeptState(int(entry.name), entry, read_grid_info(entry).time))
    states.sort()
    return [s for s in states if since is None or s.time >= since]
