"""hydroview spectrum RUN_DIR [RUN_DIR ...]: the kinetic-energy spectrum of a snapshot"""
from pathlib import Path

from ..errors import UserError
from ..kept_states import kept_states
from ..kinetic_power import plot_spectrum, run_spectrum
from ..output import PICTURE_SUFFIXES, checked_output, replacing
from .compared import default_output, print_written
from .options import add_run_dirs, number

NAME = "spectrum"
HELP = ("shell-summed kinetic-energy spectrum E(k) of the final (or initial) snapshot, or its mean over the run's "
        "kept states, with the forcing shell and a k^(-5/3) guide; several runs in one figure")


def add_arguments(parser):
    add_run_dirs(parser)
    parser.add_argument("-o", "--out", type=Path,
                        help="output picture, .png, .pdf or .svg (default RUN_DIR/spectrum.png, or "
                             "spectrum_initial.png, spectrum_average.png; in the current directory for several runs)")
    parser.add_argument("--dpi", type=number(int, low=10, high=1200), default=100,
                        help="pixels per inch, 10 to 1200 (default 100)")
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--initial", action="store_true", help="the initial snapshot instead of the final one")
    which.add_argument("--average", action="store_true",
                       help="the mean (and spread) over the kept states in data/states/ instead of the final snapshot")
    parser.add_argument("--since", type=number(float, low=0), metavar="T",
                        help="with --average: only the kept states at t >= T (the steady state)")


def states_of(run_dir, since):
    states = kept_states(run_dir, since)
    if not states:
        raise UserError(f"{run_dir}: no kept states{' at t >= %g' % since if since is not None else ''} "
                        "in data/states/ (gpuhydro_continue --keep-every M keeps them)")
    return states


def run(args):
    if args.since is not None and not args.average:
        raise UserError("--since goes with --average")
    spectra = [run_spectrum(r, initial=args.initial, states=states_of(r, args.since) if args.average else None)
               for r in args.run_dirs]
    default = "spectrum_average.png" if args.average else "spectrum_initial.png" if args.initial else "spectrum.png"
    out = checked_output(args.out or default_output(args.run_dirs, default), PICTURE_SUFFIXES, "picture")
    with replacing(out) as temporary:
        plot_spectrum(spectra, temporary, dpi=args.dpi)
    print_written(out, args.run_dirs, [f"{f' ({s.what()})' if s.states else ''}: sum of E(k) = {s.energy.sum():.6g}, "
                                       f"most energetic shell k = {s.k[1:][s.energy[1:].argmax()]}" for s in spectra])
    if args.average and args.since is None:
        print("the mean takes in every kept state, the earliest too: when the run starts with a transient, "
              "--since T averages those at t >= T only")
