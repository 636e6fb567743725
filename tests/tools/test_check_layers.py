"""tools/check_layers.sh over small trees: an include that runs up the
layers, or across rooms of one layer, fails and is named; includes down the
layers and within a room pass."""
import pathlib
import subprocess

import pytest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check_layers.sh"


def check(tree, files):
    for name, text in files.items():
        path = tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return subprocess.run([str(CHECK), str(tree)], capture_output=True, text=True)


@pytest.mark.parametrize("name, text, named", [
    # The faults the table exists for: point physics reading the kernels'
    # stencils, configuration writing output, the box split using a program.
    ("src/physics/coriolis.cuh", '#include "integration/stencils.cuh"\n',
     ":1: physics (layer 7) -> integration (layer 5)"),
    ("src/config/config_record.cu", '#include "output/files.h"\n', ":1: config (layer 9) -> output (layer 5)"),
    ("src/mpi/box_run.h", '#include "driver/run.h"\n', ":1: mpi (layer 1) -> driver (layer 0)"),
    # Two rooms of one layer use neither the other.
    ("src/resume/take_up.cu", '  #  include "long_run/long_run.h"\n', ":1: resume (layer 2) -> long_run (layer 2)"),
    ("coupling/rkstage.cu", '#include "mpi/halo_faces.h"\n', ":1: coupling (layer 1) -> mpi (layer 1)"),
    # A folder the table does not place.
    ("src/plasma/ohm.cuh", '#include "config/config.h"\n', ": the room plasma has no layer"),
])
def test_an_include_up_or_across_fails_and_is_named(tmp_path, name, text, named):
    result = check(tmp_path, {"src/gpu/gpu.h": "#pragma once\n", name: text})
    assert result.returncode == 1
    assert result.stdout.startswith(name + named), result.stdout


def test_includes_down_and_within_a_room_pass(tmp_path):
    result = check(tmp_path, {
        "src/driver/main.cu": '#include "run/run.h"\n#include "mpi/box_run.h"\n#include <cstdio>\n',
        "src/run/run.h": '#pragma once\n#include "run/loop_record.h"\n#include "fields/field_set.h"\n',
        "src/physics/rates.cuh": '#include "config/tile_geometry.cuh"\n#include "gpu/gpu.h"\n',
        "src/config/config.h": '#include "config/build_config.h"\n',
        "coupling/rkstage.cu": '#include "integration/stencils.cuh"\n',
    })
    assert (result.returncode, result.stdout) == (0, "")


def test_the_repository_keeps_its_layers():
    result = subprocess.run([str(CHECK)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
