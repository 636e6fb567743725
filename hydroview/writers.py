"""Writers of the program's input-side files, the counterparts of the readers:
with them a state built in numpy becomes a run directory that
gpuhydro_continue goes on from.

    import numpy as np, hydroview as hv
    grid = hv.write_grid_info("kh", time=0.0)         # kh/data/, kh/data/animation/
    y = hv.coordinates(grid, "y", np.arange(grid.ny))[None, :, None]
    hv.write_snapshot("kh", "lnrho", 0.0)             # a scalar fills the domain
    hv.write_snapshot("kh", "uu_x", np.broadcast_to(np.tanh(y / 0.2), (128, 128, 128)))
"""
import numpy as np

from .grid import DELIVERED_GRID, data_path, read_grid_info
from .output import replacing
from .readers import FLOAT, snapshot_path

GRID_INFO_FORMAT = "%i %i %i %i %i %i %i %i %i %f %f %f %f \n"


def write_grid_info(run_dir, time=0.0, grid=DELIVERED_GRID):
    """data/grid_info.ac describing `grid` at simulated time `time`, in the
    program's layout; creates data/ and data/animation/ as a run needs them.
    Returns the GridInfo written."""
    grid = grid._replace(time=float(np.float32(time)))
    data_path(run_dir, "animation").mkdir(parents=True, exist_ok=True)
    line = GRID_INFO_FORMAT % (grid.nx, grid.ny, grid.nz, grid.size, grid.comp_x, grid.comp_y, grid.comp_z,
                               grid.pad, grid.bound, grid.dx, grid.dy, grid.dz, grid.time)
    with replacing(data_path(run_dir, "grid_info.ac")) as temporary:
        temporary.write_text(line, encoding="ascii")
    return grid


def padded_array(values, grid):
    """`values` on the padded grid as float32: an (NZ, NY, NX) array as it is,
    or anything that broadcasts to the computational domain, put there with
    zeros in the ghost and pad cells (the program fills the ghost cells)."""
    values = np.asarray(values)
    if values.shape == grid.shape:
        return values.astype(FLOAT)
    comp = (grid.comp_z, grid.comp_y, grid.comp_x)
    try:
        inside = np.broadcast_to(values, comp)
    except ValueError:
        raise ValueError(f"an array of shape {values.shape} is neither the padded grid {grid.shape} nor "
                         f"broadcastable to the domain {comp}") from None
    padded = np.zeros(grid.shape, dtype=FLOAT)
    first = grid.first_cell
    padded[tuple(slice(first[a], first[a] + grid.comp[a]) for a in "zyx")] = inside
    return padded


def write_snapshot(run_dir, field, values, initial=False, grid=None):
    """One field as the raw snapshot data/FIELD.dat (data/FIELD0.dat when
    `initial`), on the grid of data/grid_info.ac unless `grid` is given.
    Returns the path written."""
    grid = grid or read_grid_info(run_dir)
    path = snapshot_path(run_dir, field, initial=initial)
    array = padded_array(values, grid)
    with replacing(path) as temporary:
        array.tofile(temporary)
    return path
