"""hydroview movie RUN_DIR"""
from ..movie import make_movie
from ..output import MOVIE_SUFFIXES, checked_output
from ..quantities import file_stem
from ..readers import SLICE_FIELDS
from .options import add_own_scale, add_picture_options, add_run_dir, number

NAME = "movie"
HELP = "the cuts of one quantity as a video on one colour range (needs ffmpeg)"


def add_arguments(parser):
    add_run_dir(parser)
    add_picture_options(parser, "output video, .mp4 or .mkv (default RUN_DIR/FIELD_AXIS.mp4, with uu named "
                                "squared_speed: squared_speed_z.mp4)")
    parser.add_argument("--field", choices=SLICE_FIELDS, default="uu", help="quantity (default uu, |u|^2)")
    parser.add_argument("--fps", type=number(float, above=0, high=120), default=4,
                        help="frames per second, above 0 and up to 120 (default 4)")
    add_own_scale(parser)


def run(args):
    out = checked_output(args.out or args.run_dir / f"{file_stem(args.field)}_{args.axis}.mp4", MOVIE_SUFFIXES,
                         "video")
    path, frames = make_movie(args.run_dir, out, field=args.field, axis=args.axis, fps=args.fps,
                              origin=tuple(args.origin), dpi=args.dpi, ghosts=args.ghosts,
                              own_scale=args.own_scale)
    print(f"wrote {path} ({frames} frames)")
