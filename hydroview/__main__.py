"""Command line: python3 -m hydroview {info,plot,lic,movie,xdmf,spectrum,energy} RUN_DIR ..."""
import argparse
import sys
from pathlib import Path

from .grid import BOX_ORIGIN, FormatError, read_grid_info
from .readers import SLICE_FIELDS, list_cuts, read_ts, split_runs


def cmd_info(args):
    grid = read_grid_info(args.run_dir)
    print(f"padded grid {grid.nx} x {grid.ny} x {grid.nz}, domain {grid.comp_x} x {grid.comp_y} x {grid.comp_z}, "
          f"spacing {grid.dx} {grid.dy} {grid.dz}, time {grid.time}")
    for axis in "xyz":
        cuts = list_cuts(args.run_dir, axis)
        if cuts:
            print(f"cuts along {axis}: {' '.join(map(str, cuts))}")
    ts = read_ts(args.run_dir)
    print(f"time series: {len(ts['step'])} row(s) in {len(split_runs(ts))} run(s)")
    if len(ts["step"]):
        print("  last row: " + " ".join(f"{name}={col[-1]:.6g}" for name, col in ts.items()))


def cmd_plot(args):
    from .plots import plot_run
    out = args.out or Path(args.run_dir) / "plots"
    written = plot_run(args.run_dir, out, args.axis, tuple(args.origin), args.dpi)
    print(f"wrote {len(written)} PNGs in {out} ({len(written) - 1} of cuts along {args.axis}, 1 of the time series)")


def cmd_lic(args):
    from .licview import render_lic
    out = args.out or Path(args.run_dir) / f"lic_{args.axis}.png"
    render_lic(args.run_dir, out, args.axis, args.cut, args.color, args.kernel, args.seed,
               tuple(args.clip), args.upsample, tuple(args.origin), args.dpi)
    print(f"wrote {out}")


def cmd_movie(args):
    from .movie import make_movie
    out = args.out or Path(args.run_dir) / f"{args.field}_{args.axis}.mp4"
    path, frames = make_movie(args.run_dir, out, args.field, args.axis, args.fps, tuple(args.origin), args.dpi)
    print(f"wrote {path} ({frames} frames)")


def cmd_xdmf(args):
    from .xdmf import write_xdmf
    for path in write_xdmf(args.run_dir, tuple(args.origin)):
        print(f"wrote {path}")


# --- spectrum and energy history (hydroview/spectrum.py, hydroview/energy.py) ---
def cmd_spectrum(args):
    from .spectrum import plot_spectrum
    out = args.out or Path(args.run_dir) / ("spectrum_initial.png" if args.initial else "spectrum.png")
    k, energy = plot_spectrum(args.run_dir, out, args.initial, args.dpi)
    print(f"wrote {out}: sum of E(k) = {energy.sum():.6g}, most energetic shell k = {k[1:][energy[1:].argmax()]}")


def cmd_energy(args):
    from .energy import plot_energy
    out = args.out or Path(args.run_dir) / "energy.png"
    t, energy, urms = plot_energy(args.run_dir, out, args.dpi)
    print(f"wrote {out}: {len(t)} rows, last t = {t[-1]:g}, E = {energy[-1]:.6g}, urms = {urms[-1]:.6g}")


def add_spectrum_commands(commands):
    spectrum = commands.add_parser("spectrum", help="kinetic-energy spectrum E(k) of the final snapshot",
                                   description="PNG of the shell-summed kinetic-energy spectrum E(k) of the final "
                                   "(or initial) snapshot, with the forcing shell and a k^(-5/3) guide")
    energy = commands.add_parser("energy", help="kinetic energy and urms over time",
                                 description="PNG of the kinetic energy and urms over time from data/ts.ac")
    for sub, func, default in ((spectrum, cmd_spectrum, "RUN_DIR/spectrum.png"), (energy, cmd_energy,
                                                                                 "RUN_DIR/energy.png")):
        sub.add_argument("run_dir", metavar="RUN_DIR", help="directory the run was made in (holds data/)")
        sub.add_argument("-o", "--out", type=Path, help=f"output PNG (default {default})")
        sub.add_argument("--dpi", type=int, default=100, help="pixels per inch (default 100)")
        sub.set_defaults(func=func)
    spectrum.add_argument("--initial", action="store_true", help="the initial snapshot instead of the final one")
# --- end of spectrum and energy history ---


def parser():
    top = argparse.ArgumentParser(prog="python3 -m hydroview", description=__doc__)
    commands = top.add_subparsers(dest="command", required=True)

    def command(name, func, text, pictures=True):
        sub = commands.add_parser(name, help=text, description=text)
        sub.add_argument("run_dir", metavar="RUN_DIR", help="directory the run was made in (holds data/)")
        sub.set_defaults(func=func)
        if pictures:
            sub.add_argument("--origin", nargs=3, type=float, default=BOX_ORIGIN, metavar=("X", "Y", "Z"),
                             help="box coordinates of computational cell 0 (default %(default)s)")
        return sub

    def picture_options(sub, out_help):
        sub.add_argument("-o", "--out", type=Path, help=out_help)
        sub.add_argument("--axis", choices="xyz", default="z", help="axis of the cuts (default z)")
        sub.add_argument("--dpi", type=int, default=100, help="pixels per inch (default 100)")

    command("info", cmd_info, "print the grid, the cuts present and the time series", pictures=False)
    picture_options(command("plot", cmd_plot, "PNGs of every cut and of the time series"),
                    "output folder (default RUN_DIR/plots)")
    lic = command("lic", cmd_lic, "line integral convolution picture of the in-plane velocity of a cut")
    picture_options(lic, "output PNG (default RUN_DIR/lic_AXIS.png)")
    lic.add_argument("--cut", type=int, help="cut number (default: the highest)")
    lic.add_argument("--color", choices=SLICE_FIELDS, default="uu", help="quantity for the colour (default uu)")
    lic.add_argument("--kernel", type=int, default=31, help="kernel length in fine pixels (default 31)")
    lic.add_argument("--seed", type=int, default=0, help="seed of the noise texture (default 0)")
    lic.add_argument("--clip", nargs=2, type=float, default=(2.0, 98.0), metavar=("LO", "HI"),
                     help="percentiles of the texture clipped for contrast (default 2 98)")
    lic.add_argument("--upsample", type=int, default=4, help="fine pixels per cell (default 4)")
    movie = command("movie", cmd_movie, "the cuts of one quantity as an MP4 (needs ffmpeg)")
    picture_options(movie, "output file (default RUN_DIR/FIELD_AXIS.mp4)")
    movie.add_argument("--field", choices=SLICE_FIELDS, default="uu", help="quantity (default uu)")
    movie.add_argument("--fps", type=float, default=4, help="frames per second (default 4)")
    command("xdmf", cmd_xdmf, "XDMF descriptors data/initial.xdmf and data/final.xdmf")
    add_spectrum_commands(commands)
    return top


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        args.func(args)
    except (FormatError, FileNotFoundError, RuntimeError) as err:
        print(f"hydroview {args.command}: {err}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
