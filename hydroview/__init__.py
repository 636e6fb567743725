"""Readers, writers and pictures of the files a gpuhydro run writes under data/."""
from .errors import DataWarning, FormatError, UserError
from .grid import (BOX_ORIGIN, DELIVERED_GRID, GridInfo, coordinates, cut_domain, domain, read_grid_info, read_nn,
                   slice_cells)
from .readers import (FIELDS, SLICE_FIELDS, list_cuts, read_kk_used, read_slice, read_snapshot, read_text_dump,
                      read_ts, split_runs)
from .writers import write_grid_info, write_snapshot

__version__ = "1.0.0"

__all__ = ["BOX_ORIGIN", "DELIVERED_GRID", "DataWarning", "FIELDS", "FormatError", "GridInfo", "SLICE_FIELDS",
           "UserError", "coordinates", "cut_domain", "domain", "list_cuts", "read_grid_info", "read_kk_used",
           "read_nn", "read_slice", "read_snapshot", "read_text_dump", "read_ts", "slice_cells", "split_runs",
           "write_grid_info", "write_snapshot"]
