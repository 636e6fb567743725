"""hydroview spectrum RUN_DIR: the kinetic-energy spectrum of a snapshot"""
from pathlib import Path

from ..output import PICTURE_SUFFIXES, checked_output, replacing
from ..kinetic_power import plot_spectrum
from .options import add_run_dir, number

NAME = "spectrum"
HELP = ("shell-summed kinetic-energy spectrum E(k) of the final (or initial) snapshot, with the forcing shell "
        "and a k^(-5/3) guide")


def add_arguments(parser):
    add_run_dir(parser)
    parser.add_argument("-o", "--out", type=Path, help="output picture, .png, .pdf or .svg (default RUN_DIR/spectrum.png)")
    parser.add_argument("--dpi", type=number(int, low=10, high=1200), default=100,
                        help="pixels per inch, 10 to 1200 (default 100)")
    parser.add_argument("--initial", action="store_true", help="the initial snapshot instead of the final one")


def run(args):
    default = "spectrum_initial.png" if args.initial else "spectrum.png"
    out = checked_output(args.out or args.run_dir / default, PICTURE_SUFFIXES, "picture")
    with replacing(out) as temporary:
        k, energy = plot_spectrum(args.run_dir, temporary, initial=args.initial, dpi=args.dpi)
    print(f"wrote {out}: sum of E(k) = {energy.sum():.6g}, most energetic shell k = {k[1:][energy[1:].argmax()]}")
