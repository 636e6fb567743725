"""The cuts of a run as an animation, encoded by ffmpeg when it is installed,
and checked before it is called done."""
import json
import shutil
import subprocess
import tempfile
from pathlib import Path

from matplotlib.image import imread

from .cuttimes import cut_times
from .errors import UserError
from .grid import BOX_ORIGIN, read_grid_info
from .output import replacing
from .figures import DPI
from .plots import cut_picture, cut_view, read_cuts, shared_scales
from .quantities import scale_group
from .readers import list_cuts


def find_tool(name):
    path = shutil.which(name)
    if path is None:
        raise UserError(f"{name} is not on PATH, so no movie can be encoded; install Debian's ffmpeg package, "
                        "or look at the cuts one by one with the plot command")
    return path


def probe(ffprobe, path):
    """(frames, width, height) of the first video stream of `path` as ffprobe
    decodes it, or None when it cannot."""
    done = subprocess.run([ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0",
                           "-show_entries", "stream=nb_read_frames,width,height", "-of", "json", str(path)],
                          capture_output=True, text=True)
    try:
        stream = json.loads(done.stdout)["streams"][0]
        return int(stream["nb_read_frames"]), int(stream["width"]), int(stream["height"])
    except (ValueError, KeyError, IndexError):
        return None


def encode(ffmpeg, frames, fps, path):
    """The numbered PNGs in `frames` as a video at `path`; ffmpeg's own
    complaint in a UserError when it fails."""
    # yuv420p wants even frame sizes: pad by one pixel where needed.
    done = subprocess.run([ffmpeg, "-y", "-nostdin", "-loglevel", "error", "-framerate", str(fps),
                           "-i", str(Path(frames) / "frame_%05d.png"),
                           "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p", str(path)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise UserError(f"ffmpeg failed (exit {done.returncode}): {done.stderr.strip()[-500:]}")


def make_movie(run_dir, path, *, field="uu", axis="z", fps=4, origin=BOX_ORIGIN, dpi=DPI, ghosts=False,
               own_scale=False):
    """A video of `field` over the cuts along `axis` in cut-number order, all
    frames on one colour range. Written under a temporary name and renamed
    once ffprobe finds every frame in it. Returns (path, frames)."""
    ffmpeg, ffprobe = find_tool("ffmpeg"), find_tool("ffprobe")
    grid = read_grid_info(run_dir)
    view = cut_view(run_dir, grid, axis=axis, origin=origin, ghosts=ghosts)
    cuts = list_cuts(run_dir, axis, field)
    if not cuts:
        raise UserError(f"{run_dir}: no {field} cuts along {axis} in data/animation")
    fields = scale_group(field, own_scale)
    data = read_cuts(run_dir, view, fields, cuts)
    scale = shared_scales(data, [field], cuts, own_scale=own_scale, view=view)[field]
    times = cut_times(run_dir, cuts, grid)
    with tempfile.TemporaryDirectory() as frames, replacing(path) as temporary:
        for k, cut in enumerate(cuts):
            cut_picture(view, data[(field, cut)], field=field, cut=cut, cut_time=times[cut], scale=scale,
                        dpi=dpi, path=Path(frames) / f"frame_{k:05d}.png")
        height, width = imread(Path(frames) / "frame_00000.png").shape[:2]
        encode(ffmpeg, frames, fps, temporary)
        expected = (len(cuts), width + width % 2, height + height % 2)
        found = probe(ffprobe, temporary)
        if found != expected:
            size = temporary.stat().st_size if temporary.exists() else 0
            seen = "no readable video" if found is None else f"{found[0]} frames of {found[1]} x {found[2]}"
            raise UserError(f"{path}: ffmpeg reported success but wrote {size} bytes with {seen}, expected "
                            f"{expected[0]} frames of {expected[1]} x {expected[2]} (is the disk full?)")
    return Path(path), len(cuts)
