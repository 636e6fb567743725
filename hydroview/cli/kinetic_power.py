"""hydroview spectrum RUN_DIR: the kinetic-energy spectrum of a snapshot"""
from pathlib import Path

from ..errors import UserError
from ..kept_states import kept_states
from ..kinetic_power import plot_spectrum
from ..output import PICTURE_SUFFIXES, checked_output, replacing
from .options import add_run_dir, number

NAME = "spectrum"
HELP = ("shell-summed kinetic-energy spectrum E(k) of the final (or initial) snapshot, or its mean over the run's "
        "kept states, with the forcing shell and a k^(-5/3) guide")


def add_arguments(parser):
    add_run_dir(parser)
    parser.add_argument("-o", "--out", type=Path,
                        help="output picture, .png, .pdf or .svg (default RUN_DIR/spectrum.png)")
    parser.add_argument("--dpi", type=number(int, low=10, high=1200), default=100,
                        help="pixels per inch, 10 to 1200 (default 100)")
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--initial", action="store_true", help="the initial snapshot instead of the final one")
    which.add_argument("--average", action="store_true",
                       help="the mean (and spread) over the kept states in data/states/ instead of the final snapshot")
    parser.add_argument("--since", type=number(float, low=0), metavar="T",
                        help="with --average: only the kept states at t >= T (the steady state)")


def run(args):
    if args.since is not None and not args.average:
        raise UserError("--since goes with --average")
    states = kept_states(args.run_dir, args.since) if args.average else None
    if args.average and not states:
        raise UserError(f"{args.run_dir}: no kept states{' at t >= %g' % args.since if args.since is not None else ''} "
                        "in data/states/ (gpuhydro_continue --keep-every M keeps them)")
    default = "spectrum_average.png" if args.average else "spectrum_initial.png" if args.initial else "spectrum.png"
    out = checked_output(args.out or args.run_dir / default, PICTURE_SUFFIXES, "picture")
    with replacing(out) as temporary:
        k, energy = plot_spectrum(args.run_dir, temporary, initial=args.initial, dpi=args.dpi, states=states)
    over = f" (mean of {len(states)} kept states, t = {states[0].time:g} to {states[-1].time:g})" if states else ""
    print(f"wrote {out}{over}: sum of E(k) = {energy.sum():.6g}, most energetic shell k = "
          f"{k[1:][energy[1:].argmax()]}")
