"""hydroview lic RUN_DIR"""
from ..licview import COLOURS, render_lic
from ..output import PICTURE_SUFFIXES, checked_output, replacing
from .options import Increasing, add_picture_options, add_run_dir, number

NAME = "lic"
HELP = "line integral convolution picture of the in-plane velocity of a cut"


def add_arguments(parser):
    add_run_dir(parser)
    add_picture_options(parser, "output picture, .png, .pdf or .svg (default RUN_DIR/lic_AXIS.png)")
    parser.add_argument("--cut", type=number(int, low=0), help="cut number (default: the highest)")
    parser.add_argument("--color", choices=COLOURS, default="speed",
                        help="quantity for the colour: the speed |u| or one of the cut's (default speed)")
    parser.add_argument("--kernel", type=number(int, low=1, high=2001), default=31,
                        help="kernel length in fine pixels, 1 to 2001 (default 31)")
    parser.add_argument("--seed", type=number(int, low=0), default=0, help="seed of the noise texture (default 0)")
    parser.add_argument("--clip", nargs=2, type=number(float, low=0, high=100), default=(2.0, 98.0),
                        metavar=("LO", "HI"), action=Increasing,
                        help="percentiles of the texture clipped for contrast, 0 <= LO < HI <= 100 (default 2 98)")
    parser.add_argument("--upsample", type=number(int, low=1, high=16), default=4,
                        help="fine pixels per cell, 1 to 16 (default 4)")


def run(args):
    out = checked_output(args.out or args.run_dir / f"lic_{args.axis}.png", PICTURE_SUFFIXES, "picture")
    with replacing(out) as temporary:
        render_lic(args.run_dir, temporary, axis=args.axis, cut=args.cut, color=args.color,
                   kernel_length=args.kernel, seed=args.seed, clip=args.clip, upsampling=args.upsample,
                   origin=tuple(args.origin), dpi=args.dpi, ghosts=args.ghosts)
    print(f"wrote {out}")
