"""What the commands that draw one run or several in one figure share: where
the picture goes by default and what they say they wrote."""
from pathlib import Path


def default_output(run_dirs, name):
    """RUN_DIR/name for one run, name in the current directory for several
    (no one run's folder holds a picture of them all)."""
    return Path(name) if len(run_dirs) > 1 else run_dirs[0] / name


def print_written(out, run_dirs, lines):
    """'wrote OUT' and what was drawn of each run: `lines` (each from ': ' or
    ' (') one per run, after OUT for one run, after the run's name for several."""
    if len(run_dirs) == 1:
        print(f"wrote {out}{lines[0]}")
        return
    print(f"wrote {out}: {len(run_dirs)} runs")
    for run_dir, line in zip(run_dirs, lines):
        print(f"  {run_dir}{line}")
