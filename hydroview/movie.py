"""The cuts of a run as an animation, encoded by ffmpeg when it is installed."""
import shutil
import subprocess
import tempfile
from pathlib import Path

import numpy as np

from .grid import BOX_ORIGIN, read_grid_info
from .plots import DPI, save_cut
from .readers import list_cuts, read_slice


class MissingTool(RuntimeError):
    """A program the command needs is not installed."""


def find_ffmpeg():
    path = shutil.which("ffmpeg")
    if path is None:
        raise MissingTool("ffmpeg is not on PATH, so no movie can be encoded; install Debian's "
                          "ffmpeg package, or look at the cuts one by one with the plot command")
    return path


def make_movie(run_dir, path, field="uu", axis="z", fps=4, origin=BOX_ORIGIN, dpi=DPI):
    """An MP4 of `field` over the cuts along `axis` in cut-number order, all
    frames on the colour scale of the whole series."""
    ffmpeg = find_ffmpeg()
    grid = read_grid_info(run_dir)
    cuts = list_cuts(run_dir, axis, field)
    if not cuts:
        raise FileNotFoundError(f"{run_dir}: no {field} cuts along {axis} in data/animation")
    series = [read_slice(run_dir, field, axis, cut, grid) for cut in cuts]
    limits = (min(np.nanmin(s) for s in series), max(np.nanmax(s) for s in series))
    with tempfile.TemporaryDirectory() as frames:
        for k, cut in enumerate(cuts):
            save_cut(run_dir, Path(frames) / f"frame_{k:05d}.png", axis, cut, field, grid, origin, limits, dpi)
        # yuv420p wants even frame sizes: pad by one pixel where needed.
        subprocess.run([ffmpeg, "-y", "-loglevel", "error", "-framerate", str(fps),
                        "-i", str(Path(frames) / "frame_%05d.png"),
                        "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p", str(path)],
                       check=True)
    return Path(path), len(cuts)
