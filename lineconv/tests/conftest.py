"""Puts the lineconv module of the build tree first on sys.path.

The build directory is $GPUHYDRO_BUILD_DIR (default build/host below the
repository root); the module is expected in its lineconv/ subdirectory.
"""
import importlib.machinery
import os
import sys
from pathlib import Path

import pytest
from hypothesis import settings

# No example database: nothing is written into the work tree.
settings.register_profile("lineconv", database=None)
settings.load_profile("lineconv")

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("GPUHYDRO_BUILD_DIR", REPO / "build" / "host")).resolve()
MODULE_DIR = BUILD / "lineconv"

_built = [MODULE_DIR / ("lineconv" + suffix) for suffix in importlib.machinery.EXTENSION_SUFFIXES]
if not any(p.is_file() for p in _built):
    pytest.exit(
        f"lineconv is not built: no lineconv{importlib.machinery.EXTENSION_SUFFIXES[0]} in {MODULE_DIR} "
        "(build the target lineconv, and set GPUHYDRO_BUILD_DIR to the build directory)",
        returncode=2,
    )
sys.path.insert(0, str(MODULE_DIR))

import lineconv  # noqa: E402

if Path(lineconv.__file__).resolve().parent != MODULE_DIR:
    pytest.exit(f"imported lineconv from {lineconv.__file__}, not from {MODULE_DIR}", returncode=2)
