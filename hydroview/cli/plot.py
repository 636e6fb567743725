"""hydroview plot RUN_DIR"""
from ..plots import plot_run
from .options import add_own_scale, add_picture_options, add_run_dir

NAME = "plot"
HELP = "PNGs of every cut and of the time series, each quantity on one colour range over the cuts"


def add_arguments(parser):
    add_run_dir(parser)
    add_picture_options(parser, "output folder (default RUN_DIR/plots)")
    add_own_scale(parser)


def run(args):
    out = args.out or args.run_dir / "plots"
    written = plot_run(args.run_dir, out, axis=args.axis, origin=tuple(args.origin), dpi=args.dpi,
                       ghosts=args.ghosts, own_scale=args.own_scale)
    series = sum(p.name == "ts.png" for p in written)
    print(f"wrote {len(written)} PNGs in {out} ({len(written) - series} of cuts along {args.axis}, "
          f"{series} of the time series)")
