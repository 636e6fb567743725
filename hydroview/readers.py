"""Readers for the files a run of gpuhydro writes.

Every reader takes the run directory (the one holding data/) and takes the
sizes from data/grid_info.ac. A file whose size or layout does not match is
refused with a FormatError that names the file and what was expected.
"""
import os
import re
from pathlib import Path

import numpy as np

from .errors import FormatError
from .grid import data_path, read_grid_info, read_text, slice_shape
from .run_files import open_regular, read_state_files

FIELDS = ("lnrho", "uu_x", "uu_y", "uu_z")
# The five quantities of a cut; "uu" is the squared speed.
SLICE_FIELDS = ("lnrho", "uu", "uu_x", "uu_y", "uu_z")
TEXT_DUMP = "finalresult_uu_x_zplane0v6.txt"
# Raw arrays are native float32 on the x86-64 host the program runs on.
FLOAT = np.dtype("<f4")


def _open_raw(path, shape):
    """The regular file at path, open, when it holds a headerless float32
    array of `shape`; a FormatError when it is missing, not a regular file or
    of another size."""
    expected = int(np.prod(shape)) * FLOAT.itemsize
    try:
        f = open_regular(path)
    except FileNotFoundError:
        raise FormatError(f"{path}: missing") from None
    size = os.fstat(f.fileno()).st_size
    if size != expected:
        f.close()
        dims = " x ".join(str(n) for n in shape[::-1])
        raise FormatError(f"{path}: {size} bytes, expected {expected} ({dims} float32 values)")
    return f


def check_raw(path, shape):
    """The path of a headerless float32 file of `shape`; a FormatError when it
    is missing, not a regular file or of another size."""
    _open_raw(path, shape).close()
    return Path(path)


def _raw_bytes(path, shape):
    """The bytes of a headerless float32 file of `shape` (_open_raw)."""
    with _open_raw(path, shape) as f:
        try:
            data = f.read()
        except OSError as err:
            raise FormatError(f"{path}: {err.strerror}") from None
    if len(data) != int(np.prod(shape)) * FLOAT.itemsize:
        raise FormatError(f"{path}: changed while being read")
    return data


def read_raws(paths, shape):
    """Headerless little-endian float32 files as arrays of `shape`, all of one
    state when they belong to one (read_state_files: checked against one
    manifest, tried again while a save is in progress)."""
    data = read_state_files(paths, read=lambda p: _raw_bytes(p, shape))
    return [np.frombuffer(d, dtype=FLOAT).reshape(shape).copy() for d in data]


def read_raw(path, shape):
    """A headerless little-endian float32 file as an array of `shape`, checked
    against the manifest of its state when it belongs to one."""
    return read_raws([Path(path)], shape)[0]


def snapshot_path(run_dir, field, initial=False):
    if field not in FIELDS:
        raise ValueError(f"unknown field {field!r}; the snapshots hold {', '.join(FIELDS)}")
    return data_path(run_dir, f"{field}{'0' if initial else ''}.dat")


def read_snapshot(run_dir, field, initial=False, grid=None):
    """One field on the padded grid as a (NZ, NY, NX) array; `initial` picks the
    copy of the initial state."""
    return read_snapshots(run_dir, (field,), initial, grid)[0]


def read_snapshots(run_dir, fields, initial=False, grid=None):
    """Fields of one state (never a mix of two saves) on the padded grid,
    each a (NZ, NY, NX) array."""
    grid = grid or read_grid_info(run_dir)
    return read_raws([snapshot_path(run_dir, f, initial=initial) for f in fields], grid.shape)


def slice_path(run_dir, field, axis, cut):
    return data_path(run_dir, f"animation/{field}_{axis}_{cut}.ani")


def read_slice(run_dir, field, axis, cut, grid=None):
    """One quantity of cut number `cut` along `axis` as an (H, W) array
    indexed [j, i]; see grid.slice_cells for the grid points."""
    if field not in SLICE_FIELDS:
        raise ValueError(f"unknown slice field {field!r}; the cuts hold {', '.join(SLICE_FIELDS)}")
    grid = grid or read_grid_info(run_dir)
    return read_raw(slice_path(run_dir, field, axis, cut), slice_shape(grid, axis))


def list_cuts(run_dir, axis, field="lnrho"):
    """The cut numbers present for `axis`, ascending."""
    pattern = re.compile(rf"{re.escape(field)}_{axis}_(\d+)\.ani")
    folder = data_path(run_dir, "animation")
    found = (pattern.fullmatch(p.name) for p in folder.glob(f"{field}_{axis}_*.ani"))
    return sorted(int(m.group(1)) for m in found if m)


def _table(path, lines, names, first_line):
    """Whitespace-separated rows under `names` as a dict of float columns."""
    rows = []
    for n, line in enumerate(lines, first_line):
        words = line.split()
        if len(words) != len(names):
            raise FormatError(f"{path}:{n}: {len(words)} values, expected {len(names)} ({' '.join(names)})")
        try:
            rows.append([float(w) for w in words])
        except ValueError as err:
            raise FormatError(f"{path}:{n}: {err}") from None
    table = np.array(rows, dtype=float).reshape(len(rows), len(names))
    return {name: table[:, k] for k, name in enumerate(names)}


def _lines(path):
    return read_text(path).splitlines()


def read_ts(run_dir):
    """data/ts.ac as columns by their header names; `step` is an int column.

    Rows of several runs appended to the same file are all returned, in file
    order; split_runs separates them."""
    path = data_path(run_dir, "ts.ac")
    lines = _lines(path)
    if not lines or lines[0].split()[:1] != ["step"]:
        raise FormatError(f"{path}: no header line starting with 'step'")
    ts = _table(path, lines[1:], lines[0].split(), 2)
    ts["step"] = ts["step"].astype(int)
    return ts


# The program appends a row to data/ts.ac every TS_INTERVAL-th step (the
# delivered configuration's; data/config.ac records a run's own) and one for
# the last step of a run.
TS_INTERVAL = 10


def continued_rows(ts, interval=TS_INTERVAL):
    """Indices of the rows where a continued run takes up the run before it,
    as far as the table shows: after a row off the cadence of `interval`
    steps (the last step of a run; gpuhydro_continue numbers its steps on
    from it), or where the step count starts again while the time goes on.
    A run that ended on the cadence leaves no trace."""
    step, t = ts["step"], ts["t"]
    later = np.diff(t) > 0
    return list(np.flatnonzero(later & ((np.diff(step) <= 0) | (step[:-1] % interval != 0))) + 1)


def split_runs(ts):
    """The rows of a time series split where the step count starts again."""
    starts = np.flatnonzero(np.diff(ts["step"]) <= 0) + 1
    bounds = zip(np.r_[0, starts], np.r_[starts, len(ts["step"])])
    return [{name: col[a:b] for name, col in ts.items()} for a, b in bounds]


def read_kk_used(run_dir):
    """data/kk_used.ac, the log of forcing wave vectors: (kaver, columns)."""
    path = data_path(run_dir, "kk_used.ac")
    lines = _lines(path)
    match = re.fullmatch(r"kaver = (\S+)", lines[0].strip()) if lines else None
    if not match or len(lines) < 2:
        raise FormatError(f"{path}: expected a 'kaver = ...' line and a header line")
    return float(match.group(1)), _table(path, lines[2:], lines[1].split(), 3)


_DUMP_POINT = re.compile(r"\((\d+), (\d+)\) (\S+)")
_DUMP_END = "-" * 42


def read_text_dump(run_dir, grid=None, outer=None):
    """The text dump of uu_x on the plane z = 0 as an (NY, NX) array [y, x].

    The file lists the plane in runs of an inner index, each closed by a dash
    line. Which axis is outer follows from the run lengths; for a square plane
    that cannot tell, pass outer="x" or outer="y". Every point must be listed
    once; its value may be anything the program prints, NaN and Inf included."""
    grid = grid or read_grid_info(run_dir)
    path = Path(run_dir) / TEXT_DUMP
    runs, current = [], []
    for n, line in enumerate(_lines(path), 1):
        if line.strip() == _DUMP_END:
            runs.append(current)
            current = []
            continue
        match = _DUMP_POINT.fullmatch(line.strip())
        try:
            current.append((int(match.group(1)), int(match.group(2)), float(match.group(3))))
        except (AttributeError, ValueError):
            raise FormatError(f"{path}:{n}: not an '(a, b) value' line: {line!r}") from None
    if current or not runs:
        raise FormatError(f"{path}: does not end with a dash line after a run of points (truncated?)")
    if outer is None:
        outer = _dump_outer_axis(path, grid, len(runs), len(runs[0]))
    shape = (grid.ny, grid.nx) if outer == "y" else (grid.nx, grid.ny)
    plane = np.zeros(shape)
    listed = np.zeros(shape, dtype=bool)  # which points the file gave, apart from their values
    for a, b, value in (p for run in runs for p in run):
        if a >= shape[0] or b >= shape[1]:
            raise FormatError(f"{path}: point ({a}, {b}) outside the {shape[0]} x {shape[1]} plane")
        if listed[a, b]:
            raise FormatError(f"{path}: point ({a}, {b}) listed twice")
        plane[a, b], listed[a, b] = value, True
    if not listed.all():
        a, b = np.argwhere(~listed)[0]
        raise FormatError(f"{path}: {np.count_nonzero(~listed)} of the {shape[0]} x {shape[1]} points missing, "
                          f"the first ({a}, {b})")
    return plane if outer == "y" else plane.T


def _dump_outer_axis(path, grid, n_runs, run_length):
    fits = [axis for axis, (n_out, n_in) in {"y": (grid.ny, grid.nx), "x": (grid.nx, grid.ny)}.items()
            if (n_runs, run_length) == (n_out, n_in)]
    if not fits:
        raise FormatError(f"{path}: {n_runs} runs of {run_length} points, expected "
                          f"{grid.ny} of {grid.nx} or {grid.nx} of {grid.ny}")
    if len(fits) == 2:
        raise FormatError(f"{path}: a square plane does not tell which index is outer; pass outer='x' or 'y'")
    return fits[0]
