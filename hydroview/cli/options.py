"""Argument types and the options the commands share. Every numeric option is
checked here, so a bad value ends in argparse's usage message and exit 2."""
import argparse
import math
from pathlib import Path

from ..grid import BOX_ORIGIN


def number(kind, low=None, high=None, above=None):
    """An argparse type: a finite `kind` (int or float) with low <= value <=
    high and value > above, where given."""
    noun = "a whole number" if kind is int else "a number"

    def parse(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"expected {noun}, not {text!r}") from None
        if not math.isfinite(value):
            raise argparse.ArgumentTypeError(f"expected a finite number, not {text!r}")
        if (low is not None and value < low) or (high is not None and value > high) or \
                (above is not None and value <= above):
            bounds = [f"> {above:g}" if above is not None else f">= {low:g}" if low is not None else None,
                      f"<= {high:g}" if high is not None else None]
            raise argparse.ArgumentTypeError(f"must be {' and '.join(b for b in bounds if b)}, not {text}")
        return value

    parse.__name__ = noun
    return parse


class Increasing(argparse.Action):
    """Two numbers, the first below the second."""

    def __call__(self, parser, namespace, values, option_string=None):
        if not values[0] < values[1]:
            parser.error(f"argument {option_string}: {self.metavar[0]} must be below {self.metavar[1]}, "
                         f"not {values[0]:g} {values[1]:g}")
        setattr(namespace, self.dest, tuple(values))


def add_run_dir(parser):
    parser.add_argument("run_dir", metavar="RUN_DIR", type=Path, help="directory the run was made in (holds data/)")


def add_run_dirs(parser):
    """One run directory or several, for a command that compares runs."""
    parser.add_argument("run_dirs", metavar="RUN_DIR", type=Path, nargs="+",
                        help="directories the runs were made in (each holds data/); several are drawn together")


def add_origin(parser):
    parser.add_argument("--origin", nargs=3, type=number(float), default=BOX_ORIGIN, metavar=("X", "Y", "Z"),
                        help="box coordinates of computational cell 0 (default %(default)s)")


def add_picture_options(parser, out_help, ghosts=True):
    """Output, axis of the cuts, resolution and the box's place: what every
    picture command takes."""
    parser.add_argument("-o", "--out", type=Path, help=out_help)
    parser.add_argument("--axis", choices="xyz", default="z", help="axis of the cuts (default z)")
    parser.add_argument("--dpi", type=number(int, low=10, high=1200), default=100,
                        help="pixels per inch, 10 to 1200 (default 100)")
    add_origin(parser)
    if ghosts:
        parser.add_argument("--ghosts", action="store_true",
                            help="draw the ghost cells around the domain too, with the domain outlined")


def add_own_scale(parser):
    parser.add_argument("--own-scale", action="store_true",
                        help="give each velocity component its own colour range (default: one range for the "
                             "three, so a component at rounding level shows as 0)")
