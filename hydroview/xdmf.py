"""XDMF descriptors of a run's states, for ParaView and other XDMF readers:
each state's computational domain as hyperslabs of its raw files, on a mesh in
box coordinates at the state's time. A series is one temporal collection of
the states in time order, which ParaView opens as one time series."""
import math
import xml.etree.ElementTree as ET
from pathlib import Path
from typing import NamedTuple

from .errors import FormatError
from .grid import BOX_ORIGIN, coordinates, data_path, read_grid_info
from .kept_states import kept_states
from .output import replacing
from .readers import FIELDS, check_raw, snapshot_path


class State(NamedTuple):
    """One state a descriptor points at: its name in the document, its time,
    its grid, and its snapshot files relative to the descriptor's folder."""
    name: str
    time: float
    grid: object
    files: dict  # field -> relative path of its raw file


def _values(numbers):
    return " ".join(f"{v:.9g}" for v in numbers)


def _raw_item(parent, file_name, grid):
    """The domain of the raw padded-grid file `file_name` as a hyperslab:
    start, stride and count, slowest axis (z) first."""
    domain = " ".join(str(grid.comp[a]) for a in "zyx")
    slab = ET.SubElement(parent, "DataItem", ItemType="HyperSlab", Type="HyperSlab", Dimensions=domain)
    corner = ET.SubElement(slab, "DataItem", Format="XML", NumberType="Int", Dimensions="3 3")
    corner.text = "  ".join(" ".join(str(n) for n in row)
                            for row in ([grid.first_cell[a] for a in "zyx"], [1, 1, 1], [grid.comp[a] for a in "zyx"]))
    item = ET.SubElement(slab, "DataItem", Format="Binary", NumberType="Float", Precision="4", Endian="Little",
                         Dimensions=" ".join(str(n) for n in grid.shape))
    item.text = file_name


def _state_grid(parent, state, origin):
    """The uniform XDMF grid of one state under `parent`."""
    grid = state.grid
    dims = " ".join(str(grid.comp[a]) for a in "zyx")  # the domain, slowest first: z y x
    mesh = ET.SubElement(parent, "Grid", Name=state.name, GridType="Uniform")
    ET.SubElement(mesh, "Time", Value=f"{state.time:.9g}")
    ET.SubElement(mesh, "Topology", TopologyType="3DCoRectMesh", Dimensions=dims)
    geometry = ET.SubElement(mesh, "Geometry", GeometryType="ORIGIN_DXDYDZ")
    first = grid.first_cell
    for numbers in ([coordinates(grid, a, first[a], origin) for a in "zyx"], [grid.spacing[a] for a in "zyx"]):
        item = ET.SubElement(geometry, "DataItem", Format="XML", NumberType="Float", Dimensions="3")
        item.text = _values(numbers)
    for field in FIELDS:
        attribute = ET.SubElement(mesh, "Attribute", Name=field, AttributeType="Scalar", Center="Node")
        _raw_item(attribute, state.files[field], grid)
    velocity = ET.SubElement(mesh, "Attribute", Name="uu", AttributeType="Vector", Center="Node")
    join = ET.SubElement(velocity, "DataItem", ItemType="Function", Function="JOIN($0, $1, $2)",
                         Dimensions=f"{dims} 3")
    for field in ("uu_x", "uu_y", "uu_z"):
        _raw_item(join, state.files[field], grid)


def descriptor(states, *, origin=BOX_ORIGIN, series=None):
    """The XDMF document of one state, or with `series` (its name) of the
    states as one temporal collection, as an ElementTree."""
    root = ET.Element("Xdmf", Version="2.0")
    parent = ET.SubElement(root, "Domain")
    if series is not None:
        parent = ET.SubElement(parent, "Grid", Name=series, GridType="Collection", CollectionType="Temporal")
    for state in states:
        _state_grid(parent, state, origin)
    ET.indent(root)
    return ET.ElementTree(root)


def complete_state(run_dir, grid, *, initial):
    """True when the four snapshots of a state are all there with the grid's
    size, False when none is; a FormatError when only some are, or one has
    another size."""
    paths = [snapshot_path(run_dir, f, initial=initial) for f in FIELDS]
    present = [p for p in paths if p.exists()]
    if not present:
        return False
    if len(present) < len(paths):
        missing = ", ".join(p.name for p in paths if p not in present)
        raise FormatError(f"{paths[0].parent}: {missing} missing, so the state is incomplete")
    for f in FIELDS:
        check_raw(snapshot_path(run_dir, f, initial=initial), grid.shape)
    return True


def _checked_time(run_dir, grid):
    if not math.isfinite(grid.time):
        raise FormatError(f"{data_path(run_dir, 'grid_info.ac')}: the time is {grid.time}, not a number "
                          "a descriptor can carry")
    return grid.time


def _state(run_dir, folder, name, time, grid, initial):
    """The State of the snapshots of `folder` (a run directory), its files
    named relative to run_dir/data/, or None when it has none."""
    if not complete_state(folder, grid, initial=initial):
        return None
    data = data_path(run_dir, "")
    files = {f: Path(snapshot_path(folder, f, initial=initial)).relative_to(data).as_posix() for f in FIELDS}
    return State(name, time, grid, files)


def run_states(run_dir, grid):
    """The initial and the final state of the run, those present."""
    time = _checked_time(run_dir, grid)
    found = [_state(run_dir, run_dir, "initial", 0.0, grid, True), _state(run_dir, run_dir, "final", time, grid, False)]
    return [s for s in found if s is not None]


def series_states(run_dir, own):
    """The states of a series in time order: the initial state, the kept
    states of data/states/ and the final state, one per time (a kept state at
    the final time is the final state)."""
    kept = []
    for kept_state in kept_states(run_dir):
        grid = read_grid_info(kept_state.run_dir)
        state = _state(run_dir, kept_state.run_dir, f"step {kept_state.step}", _checked_time(kept_state.run_dir, grid),
                       grid, False)
        if state is not None:
            kept.append(state)
    by_time = {}
    # Later entries win a time: the run's own states over the kept copies.
    for state in [s for s in own if s.name == "initial"] + kept + [s for s in own if s.name == "final"]:
        by_time[state.time] = state
    return [by_time[t] for t in sorted(by_time)]


def _write(path, tree):
    with replacing(path) as temporary:
        tree.write(temporary, encoding="utf-8", xml_declaration=True)
    return path


def write_xdmf(run_dir, *, origin=BOX_ORIGIN, series=None):
    """data/initial.xdmf (the state at t = 0) and data/final.xdmf (the state at
    the time in data/grid_info.ac), for each state whose four snapshots are
    present and match the grid; a state with none of them is left out. With
    `series` (None: when the run has kept states) also data/series.xdmf, the
    time series of series_states. Returns the paths written; nothing is
    written when a check fails."""
    grid = read_grid_info(run_dir)
    own = run_states(run_dir, grid)
    if series is None:
        series = bool(kept_states(run_dir))
    collection = series_states(run_dir, own) if series else []
    if not own and not collection:
        raise FormatError(f"{data_path(run_dir, '')}: no snapshots to describe")
    written = [_write(data_path(run_dir, f"{state.name}.xdmf"), descriptor([state], origin=origin))
               for state in own]
    if series:
        name = f"{Path(run_dir).resolve().name} over time"
        written.append(_write(data_path(run_dir, "series.xdmf"), descriptor(collection, origin=origin, series=name)))
    return written
