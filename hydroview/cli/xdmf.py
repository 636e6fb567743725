"""hydroview xdmf RUN_DIR"""
from ..xdmf import write_xdmf
from .options import add_origin, add_run_dir

NAME = "xdmf"
HELP = ("XDMF descriptors data/initial.xdmf and data/final.xdmf of the snapshots present: the computational "
        "domain of each, for ParaView and other XDMF readers")


def add_arguments(parser):
    add_run_dir(parser)
    add_origin(parser)


def run(args):
    for path in write_xdmf(args.run_dir, origin=tuple(args.origin)):
        print(f"wrote {path}")
