"""XDMF descriptors of the snapshots, so that visualisation programs open a run.

Each descriptor sits in data/ next to the raw files it points at (relative
paths) and describes the computational domain as a co-rectilinear mesh with
the box's origin and spacing, at the state's time; the values live on the
mesh nodes, one per cell. Each field is a hyperslab of its raw file, the
padded grid: the ghost cells and the x pads are left out.
"""
import math
import xml.etree.ElementTree as ET

from .errors import FormatError
from .grid import BOX_ORIGIN, coordinates, data_path, read_grid_info
from .output import replacing
from .readers import FIELDS, check_raw, snapshot_path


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


def descriptor(grid, *, name, time, initial, origin=BOX_ORIGIN):
    """The XDMF document of one state as an ElementTree."""
    dims = " ".join(str(grid.comp[a]) for a in "zyx")  # the domain, slowest first: z y x
    root = ET.Element("Xdmf", Version="2.0")
    mesh = ET.SubElement(ET.SubElement(root, "Domain"), "Grid", Name=name, GridType="Uniform")
    ET.SubElement(mesh, "Time", Value=f"{time:.9g}")
    ET.SubElement(mesh, "Topology", TopologyType="3DCoRectMesh", Dimensions=dims)
    geometry = ET.SubElement(mesh, "Geometry", GeometryType="ORIGIN_DXDYDZ")
    first = grid.first_cell
    for numbers in ([coordinates(grid, a, first[a], origin) for a in "zyx"], [grid.spacing[a] for a in "zyx"]):
        item = ET.SubElement(geometry, "DataItem", Format="XML", NumberType="Float", Dimensions="3")
        item.text = _values(numbers)
    for field in FIELDS:
        attribute = ET.SubElement(mesh, "Attribute", Name=field, AttributeType="Scalar", Center="Node")
        _raw_item(attribute, snapshot_path(".", field, initial=initial).name, grid)
    velocity = ET.SubElement(mesh, "Attribute", Name="uu", AttributeType="Vector", Center="Node")
    join = ET.SubElement(velocity, "DataItem", ItemType="Function", Function="JOIN($0, $1, $2)",
                         Dimensions=f"{dims} 3")
    for field in ("uu_x", "uu_y", "uu_z"):
        _raw_item(join, snapshot_path(".", field, initial=initial).name, grid)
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


def write_xdmf(run_dir, *, origin=BOX_ORIGIN):
    """data/initial.xdmf (the state at t = 0) and data/final.xdmf (the state at
    the time in data/grid_info.ac), for each state whose four snapshots are
    present and match the grid; a state with none of them is left out.
    Returns the paths written; nothing is written when a check fails."""
    grid = read_grid_info(run_dir)
    if not math.isfinite(grid.time):
        raise FormatError(f"{data_path(run_dir, 'grid_info.ac')}: the time is {grid.time}, not a number "
                          "a descriptor can carry")
    states = [(name, time, initial) for name, time, initial in (("initial", 0.0, True), ("final", grid.time, False))
              if complete_state(run_dir, grid, initial=initial)]
    if not states:
        raise FormatError(f"{data_path(run_dir, '')}: no snapshots to describe")
    written = []
    for name, time, initial in states:
        path = data_path(run_dir, f"{name}.xdmf")
        with replacing(path) as temporary:
            tree = descriptor(grid, name=name, time=time, initial=initial, origin=origin)
            tree.write(temporary, encoding="utf-8", xml_declaration=True)
        written.append(path)
    return written
