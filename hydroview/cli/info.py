"""hydroview info RUN_DIR"""
from ..cuttimes import cut_times
from ..grid import data_path, read_grid_info
from ..kept_states import kept_states
from ..readers import list_cuts, read_ts, split_runs
from .options import add_run_dir

NAME = "info"
HELP = "print the grid, the cuts present with their times, the kept states and the time series"


def add_arguments(parser):
    add_run_dir(parser)


def run(args):
    grid = read_grid_info(args.run_dir)
    print(f"padded grid {grid.nx} x {grid.ny} x {grid.nz}, domain {grid.comp_x} x {grid.comp_y} x {grid.comp_z}, "
          f"spacing {grid.dx} {grid.dy} {grid.dz}, time {grid.time}")
    for axis in "xyz":
        cuts = list_cuts(args.run_dir, axis)
        if cuts:
            print(f"cuts along {axis}: {' '.join(map(str, cuts))}")
            for cut, when in cut_times(args.run_dir, cuts, grid).items():
                print(f"  cut {cut}: {when.text()}")
    states = kept_states(args.run_dir)
    if states:
        print(f"kept states in data/states/: {len(states)}")
        for state in states:
            print(f"  step {state.step}: t = {state.time:g}")
    if not data_path(args.run_dir, "ts.ac").exists():
        print("time series: none (no data/ts.ac)")
        return
    ts = read_ts(args.run_dir)
    print(f"time series: {len(ts['step'])} row(s) in {len(split_runs(ts))} run(s)")
    if len(ts["step"]):
        print("  last row: " + " ".join(f"{name}={col[-1]:.6g}" for name, col in ts.items()))
