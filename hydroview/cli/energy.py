"""hydroview energy RUN_DIR"""
from pathlib import Path

from ..energy import plot_energy
from ..output import PICTURE_SUFFIXES, checked_output, replacing
from .options import add_run_dir, number

NAME = "energy"
HELP = "kinetic energy and urms over time from data/ts.ac"


def add_arguments(parser):
    add_run_dir(parser)
    parser.add_argument("-o", "--out", type=Path,
                        help="output picture, .png, .pdf or .svg (default RUN_DIR/energy.png)")
    parser.add_argument("--dpi", type=number(int, low=10, high=1200), default=100,
                        help="pixels per inch, 10 to 1200 (default 100)")


def run(args):
    out = checked_output(args.out or args.run_dir / "energy.png", PICTURE_SUFFIXES, "picture")
    with replacing(out) as temporary:
        t, energy, urms = plot_energy(args.run_dir, temporary, dpi=args.dpi)
    print(f"wrote {out}: {len(t)} rows, last t = {t[-1]:g}, E = {energy[-1]:.6g}, urms = {urms[-1]:.6g}")
