"""hydroview xdmf RUN_DIR"""
from ..xdmf import write_xdmf
from .options import add_origin, add_run_dir

NAME = "xdmf"
HELP = ("XDMF descriptors data/initial.xdmf and data/final.xdmf of the snapshots present, and data/series.xdmf, "
        "the run as a time series over its kept states: the computational domain of each state, for ParaView "
        "and other XDMF readers")


def add_arguments(parser):
    add_run_dir(parser)
    add_origin(parser)
    parser.add_argument("--series", action="store_true", default=None,
                        help="write data/series.xdmf even without kept states (default: when data/states/ holds "
                             "kept states): the initial state, the kept states and the final state in time order")


def run(args):
    for path in write_xdmf(args.run_dir, origin=tuple(args.origin), series=args.series):
        print(f"wrote {path}")
