"""Readers and pictures of the files a gpuhydro run writes under data/."""
from .grid import BOX_ORIGIN, FormatError, GridInfo, coordinates, domain, read_grid_info, read_nn, slice_cells
from .readers import (FIELDS, SLICE_FIELDS, list_cuts, read_kk_used, read_slice, read_snapshot, read_text_dump,
                      read_ts, split_runs)

__all__ = ["BOX_ORIGIN", "FIELDS", "SLICE_FIELDS", "FormatError", "GridInfo", "coordinates", "domain",
           "list_cuts", "read_grid_info", "read_kk_used", "read_nn", "read_slice", "read_snapshot",
           "read_text_dump", "read_ts", "slice_cells", "split_runs"]
