"""The grid of a run: data/grid_info.ac, data/nn.ac, and where the cells lie.

The padded grid is NX x NY x NZ floats, x fastest. The computational domain
starts at x = PAD_SIZE, y = BOUND_SIZE, z = BOUND_SIZE; in x the three ghost
cells on each side lie inside the pad.
"""
import math
from pathlib import Path
from typing import NamedTuple

import numpy as np

from .errors import FormatError
from .run_files import read_bytes, read_state_files

# The program puts computational cell 0 at -3.14 along every axis. The files
# do not record it, so it is a default that callers may override.
BOX_ORIGIN = (-3.14, -3.14, -3.14)


class GridInfo(NamedTuple):
    nx: int
    ny: int
    nz: int
    size: int
    comp_x: int
    comp_y: int
    comp_z: int
    pad: int
    bound: int
    dx: float
    dy: float
    dz: float
    time: float

    @property
    def shape(self):
        """Shape of a snapshot array, (NZ, NY, NX)."""
        return (self.nz, self.ny, self.nx)

    @property
    def spacing(self):
        return {"x": self.dx, "y": self.dy, "z": self.dz}

    @property
    def first_cell(self):
        """Padded index of computational cell 0 along each axis."""
        return {"x": self.pad, "y": self.bound, "z": self.bound}

    @property
    def padded(self):
        return {"x": self.nx, "y": self.ny, "z": self.nz}

    @property
    def comp(self):
        return {"x": self.comp_x, "y": self.comp_y, "z": self.comp_z}


def data_path(run_dir, name):
    return Path(run_dir) / "data" / name


def read_text(path):
    """The text of a file the program wrote; a missing, unreadable or binary
    file, or anything but a regular file, is a FormatError that names it."""
    try:
        return read_bytes(path).decode("ascii")
    except FileNotFoundError:
        raise FormatError(f"{path}: missing (is this the directory a run was made in?)") from None
    except UnicodeDecodeError:
        raise FormatError(f"{path}: not a text file") from None
    except OSError as err:
        raise FormatError(f"{path}: {err.strerror}") from None


def _numbers(path, count, text=None):
    words = (read_text(path) if text is None else text).split()
    if len(words) != count:
        raise FormatError(f"{path}: {len(words)} fields, expected {count}")
    return words


def read_grid_info(run_dir):
    """The one line of data/grid_info.ac as a GridInfo."""
    path = data_path(run_dir, "grid_info.ac")
    # Read as a file of the run's state: the one its manifest lists.
    text = read_state_files([path], read=lambda p: read_text(p).encode("ascii"))[0].decode("ascii")
    words = _numbers(path, len(GridInfo._fields), text)
    try:
        ints = [int(w) for w in words[:9]]
        floats = [float(w) for w in words[9:]]
    except ValueError as err:
        raise FormatError(f"{path}: {err}") from None
    info = GridInfo(*ints, *floats)
    if info.nx * info.ny * info.nz != info.size:
        raise FormatError(f"{path}: {info.nx} x {info.ny} x {info.nz} is not the element count {info.size}")
    for a in "xyz":
        first, comp, padded = info.first_cell[a], info.comp[a], info.padded[a]
        if comp < 1 or info.bound < 0 or first < info.bound or first + comp + info.bound > padded:
            raise FormatError(f"{path}: a domain of {comp} cells from {first} with {info.bound} ghost cells "
                              f"does not fit {padded} cells along {a}")
    return info


# The grid of the delivered configuration: a 128^3 domain of side 2 pi, three
# ghost cells, x padded to 192. write_grid_info describes it by default.
DELIVERED_GRID = GridInfo(nx=192, ny=134, nz=134, size=192 * 134 * 134, comp_x=128, comp_y=128, comp_z=128,
                          pad=32, bound=3, dx=2 * math.pi / 128, dy=2 * math.pi / 128, dz=2 * math.pi / 128,
                          time=0.0)


def read_nn(run_dir):
    """(NX, NY, NZ) from data/nn.ac, the dimension line of the slices."""
    path = data_path(run_dir, "nn.ac")
    try:
        return tuple(int(w) for w in _numbers(path, 3))
    except ValueError as err:
        raise FormatError(f"{path}: {err}") from None


def domain(field, grid):
    """The computational domain of a (NZ, NY, NX) array, without ghost and pad cells."""
    first, comp = grid.first_cell, grid.comp
    return field[tuple(slice(first[a], first[a] + comp[a]) for a in "zyx")]


def coordinates(grid, axis, index, origin=BOX_ORIGIN):
    """Box coordinate of padded cell `index` (a number or an array) along `axis`."""
    a = "xyz".index(axis)
    return (np.asarray(index) - grid.first_cell[axis]) * grid.spacing[axis] + origin[a]


# The in-plane axes of a cut: (axis along i, the fast index; axis along j).
SLICE_PLANE = {"x": ("z", "y"), "y": ("x", "z"), "z": ("x", "y")}


def slice_cells(grid, axis):
    """Padded grid indices covered by a cut along `axis`: (cut index, i cells, j cells).

    A cut goes through the middle cell of the padded grid and spans the
    computational range of the two other axes widened by the ghost cells.
    """
    def cells(a):
        start = grid.first_cell[a] - grid.bound
        return np.arange(start, start + grid.comp[a] + 2 * grid.bound)

    along_i, along_j = SLICE_PLANE[axis]
    return grid.padded[axis] // 2, cells(along_i), cells(along_j)


def slice_shape(grid, axis):
    """(H, W) of a cut: rows along j, columns along i."""
    _, i_cells, j_cells = slice_cells(grid, axis)
    return (len(j_cells), len(i_cells))


def cut_domain(grid, axis):
    """Index of the computational domain within an (H, W) cut: the cut less
    its ghost cells."""
    along_i, along_j = SLICE_PLANE[axis]
    b = grid.bound
    return (slice(b, b + grid.comp[along_j]), slice(b, b + grid.comp[along_i]))
