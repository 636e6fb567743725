"""hydroview energy RUN_DIR [RUN_DIR ...]"""
from pathlib import Path

from ..energy import plot_energy
from ..output import PICTURE_SUFFIXES, checked_output, replacing
from .compared import default_output, print_written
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
    out = checked_output(args.out or default_output(args.run_dirs, "energy.png"), PICTURE_SUFFIXES, "picture")
    with replacing(out) as temporary:
        histories = plot_energy(args.run_dirs, temporary, dpi=args.dpi)
    print_written(out, args.run_dirs, [f": {len(t)} rows, last t = {t[-1]:g}, E = {energy[-1]:.6g}, "
                                       f"urms = {urms[-1]:.6g}" for t, energy, urms in histories])
