"""Paths of the build tree, the command line, and writers of small files in
the layouts the program writes (so the readers are checked against the
formats, not against themselves)."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("GPUHYDRO_BUILD_DIR", REPO / "build" / "host")).resolve()
PROGRAM = BUILD / "src" / "gpuhydro"
CONTINUE = BUILD / "src" / "gpuhydro_continue"

TS_HEADER = "step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin rhorms umax rhomax rhomin umin \n"
KK_HEADER = "kk_vec_x kk_vec_y kk_vec_z phi forcing_kk_part_x forcing_kk_part_y forcing_kk_part_z \n"
DUMP_END = "-" * 42 + "\n"


def cli(*args, env=None):
    """python3 -m hydroview ARGS from the repository root; the finished process."""
    return subprocess.run([sys.executable, "-m", "hydroview", *map(str, args)], cwd=REPO, env=env,
                          capture_output=True, text=True, timeout=300)


def assert_refused(done, status, *words):
    """A command that ended with `status`, an error message holding `words`
    on stderr, and no traceback."""
    assert done.returncode == status, (done.stdout, done.stderr)
    assert "Traceback" not in done.stderr, done.stderr
    for word in words:
        assert word in done.stderr, done.stderr


def make_run_dir(path, nx, ny, nz, comp, pad, bound, spacing=0.5, time=0.25):
    """A run directory with data/, data/animation/ and a grid_info.ac line."""
    (path / "data" / "animation").mkdir(parents=True, exist_ok=True)
    line = "%i %i %i %i %i %i %i %i %i %f %f %f %f \n" % (nx, ny, nz, nx * ny * nz, *comp, pad, bound,
                                                          spacing, spacing, spacing, time)
    (path / "data" / "grid_info.ac").write_text(line)
    (path / "data" / "nn.ac").write_text("%i %i %i \n" % (nx, ny, nz))
    return path


def write_raw(path, values):
    np.asarray(values, dtype="<f4").tofile(path)


def write_ts(path, rows):
    """A time-series file: the header, then one record per (step, 17 values)."""
    with open(path, "w") as f:
        f.write(TS_HEADER)
        for step, *values in rows:
            f.write("%i" % step + "".join(" %e" % v for v in values) + " \n")


def write_dump(path, plane, outer):
    """The text dump of a [y, x] plane with `outer` the outer loop's axis."""
    grid = plane if outer == "y" else plane.T
    with open(path, "w") as f:
        for a, run in enumerate(grid):
            f.writelines("(%d, %d) %f \n" % (a, b, v) for b, v in enumerate(run))
            f.write(DUMP_END)


# A small run: a 16 x 12 x 8 domain with three ghost cells, x padded by 4.
SMALL = dict(nx=24, ny=18, nz=14, comp=(16, 12, 8), pad=4, bound=3)


def make_small_run(path, cuts, ts_rows=None, time=0.0):
    """A run directory of the SMALL grid with z cuts: `cuts` maps a cut number
    to {quantity: (18, 22) array or a number}; quantities not given are 0."""
    run = make_run_dir(path, SMALL["nx"], SMALL["ny"], SMALL["nz"], SMALL["comp"], SMALL["pad"], SMALL["bound"],
                       spacing=2 * np.pi / 16, time=time)
    shape = (SMALL["comp"][1] + 6, SMALL["comp"][0] + 6)
    for cut, values in cuts.items():
        for field in ("lnrho", "uu", "uu_x", "uu_y", "uu_z"):
            write_raw(run / "data" / "animation" / f"{field}_z_{cut}.ani",
                      np.broadcast_to(values.get(field, 0.0), shape))
    if ts_rows is not None:
        write_ts(run / "data" / "ts.ac", ts_rows)
    return run


def ts_row(step, t, dt, **values):
    """(step, 17 values) in header order, the named columns set, the others 1."""
    names = TS_HEADER.split()[1:]
    columns = dict(dict.fromkeys(names, 1.0), t=t, dt=dt, **values)
    return (step, *(columns[n] for n in names))
