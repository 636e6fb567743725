"""hydroview energy RUN_DIR [RUN_DIR ...]"""
from pathlib import Path

from ..energy import plot_energy
from ..output import PICTURE_SUFFIXES, checked_output, replacing
from .options import add_run_dirs, number

NAME = "energy"
HELP = "kinetic energy and urms over time from data/ts.ac, of one run or of several in one figure"


def add_arguments(parser):
    add_run_dirs(parser)
    parser.add_argument("-o", "--out", type=Path,
                        help="output picture, .png, .pdf or .svg (default RUN_DIR/energy.png, energy.png in the "
                             "current directory for several runs)")
    parser.add_argument("--dpi", type=number(int, low=10, high=1200), default=100,
                        help="pixels per inch, 10 to 1200 (default 100)")


def run(args):
    several = len(args.run_dirs) > 1
    out = checked_output(args.out or (Path("energy.png") if several else args.run_dirs[0] / "energy.png"),
                         PICTURE_SUFFIXES, "picture")
    with replacing(out) as temporary:
        histories = plot_energy(args.run_dirs, temporary, dpi=args.dpi)
    lines = [f"{len(t)} rows, last t = {t[-1]:g}, E = {energy[-1]:.6g}, urms = {urms[-1]:.6g}"
             for t, energy, urms in histories]
    if several:
        print(f"wrote {out}: {len(histories)} runs")
        for run_dir, line in zip(args.run_dirs, lines):
            print(f"  {run_dir}: {line}")
    else:
        print(f"wrote {out}: {lines[0]}")
