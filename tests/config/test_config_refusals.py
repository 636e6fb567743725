"""Configure-time refusals of GPUHYDRO_CONFIG: every bad pair stops the
configure step with a message that names the pair, says what is wrong and
lists the constants a build may set."""
import os
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(os.environ["GPUHYDRO_SOURCE_DIR"])
SCRATCH = Path(os.environ["GPUHYDRO_SCRATCH_DIR"])
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CXX = os.environ.get("GPUHYDRO_CXX")
LEGAL = ("NU_VISC CS_SOUND CDT CDTV LFORCING FORCING FORCING_PER_STEP KK1 KK2 FTRIGGER_TIME LSHEAR Q_SHEAR OMEGA "
         "LCORIOLIS MAX_STEPS LOOP_DT_FACTOR TS_INTERVAL DT_COLLAPSE ANIM_INTERVAL INITRHO LNRHO0 INITVEL UVAL UWIDTH "
         "EXPLOSION_RADIUS EXPLOSION_WIDTH "
         "DOMAIN_SIZE_X DOMAIN_SIZE_Y DOMAIN_SIZE_Z").split()


def configure(config, tree=SCRATCH, extra=()):
    """cmake configure of the project in the scratch tree (or `tree`, with
    the `extra` arguments); (status, output)."""
    args = [CMAKE, "-S", str(SOURCE), "-B", str(tree), f"-DGPUHYDRO_CONFIG={config}", *extra]
    if CXX:
        args.append(f"-DCMAKE_CXX_COMPILER={CXX}")
    done = subprocess.run(args, capture_output=True, text=True, timeout=300)
    # CMake wraps the message's paragraphs: compare with the line breaks undone.
    return done.returncode, " ".join((done.stdout + done.stderr).split())


# (GPUHYDRO_CONFIG, what the message must say)
BAD = [
    ("NU_VIS=0.01", "'NU_VIS=0.01': NU_VIS is not a constant a build may set"),
    ("nu_visc=0.01", "nu_visc is not a constant a build may set"),
    ("KMAX=12", "KMAX is not a constant a build may set"),  # fixed by the lattice search, not a run constant
    ("NU_VISC", "'NU_VISC': not a NAME=VALUE pair"),
    ("NU_VISC=", "NU_VISC is a number such as 0.015"),
    ("NU_VISC=0.01x", "NU_VISC is a number such as 0.015"),
    ("NU_VISC=nan", "NU_VISC is a number such as 0.015"),
    ("NU_VISC=1e400", "NU_VISC is out of range"),
    ("NU_VISC=-0.01", "NU_VISC must not be negative"),
    ("CS_SOUND=0", "CS_SOUND must be greater than 0"),
    ("LFORCING=2", "LFORCING is a switch: 0 or 1"),
    ("LFORCING=yes", "LFORCING is a switch: 0 or 1"),
    ("MAX_STEPS=1.5", "MAX_STEPS is a whole number from 0 to 2147483647"),
    ("MAX_STEPS=010", "MAX_STEPS is a whole number"),  # would be octal in C
    ("MAX_STEPS=3000000000", "MAX_STEPS is a whole number from 0 to 2147483647"),
    ("TS_INTERVAL=0", "TS_INTERVAL must be greater than 0"),
    ("LOOP_DT_FACTOR=1e39", "LOOP_DT_FACTOR is a single-precision number"),
    ("INITVEL=7", "INITVEL chooses one of the profiles"),
    ("INITRHO=0", "INITRHO chooses one of the profiles"),
    ("LFORCING=1;LFORCING=0", "'LFORCING=0': LFORCING is given twice"),
    ("FORCING=1e-4;BOGUS=1", "'BOGUS=1': BOGUS is not a constant"),
]


@pytest.mark.parametrize("config,why", BAD, ids=[c for c, _ in BAD])
def test_a_bad_pair_stops_the_configure_step(config, why):
    status, out = configure(config)
    assert status != 0, out
    assert why in out, out
    assert "The constants a build may set" in out
    assert " ".join(LEGAL) in out, "the message lists every legal name, in list order"
    assert "Configuring incomplete, errors occurred" in out


def test_the_profile_refusal_lists_the_profiles():
    _, out = configure("INITVEL=7")
    for text in ("123: uu_x a Gaussian of x of width UWIDTH", "0: at rest", "1: uu_x, uu_y, uu_z uniform random"):
        assert text in out, out


def test_a_refused_tree_configures_again_once_the_pairs_are_good():
    assert configure("NU_VISC=abc")[0] != 0
    status, out = configure("NU_VISC=2e-3;LOOP_DT_FACTOR=1e30;Q_SHEAR=-1")
    assert status == 0, out
    header = (SCRATCH / "generated" / "config" / "build_config.h").read_text()
    assert "#define NU_VISC 2e-3\n" in header
    assert "#define LOOP_DT_FACTOR 1e30f\n" in header  # a float constant stays single precision
    assert "#define Q_SHEAR (-1.0)\n" in header


# The grid by name: GRID sets the block size, in a scratch tree of its own so
# that the block sizes it leaves in the cache touch no other test.
GRID_TREE = SCRATCH.with_name(SCRATCH.name + "-grid")


def block_size():
    """The block size the grid tree's generated header gives the code."""
    header = (GRID_TREE / "generated" / "config" / "block_size.h").read_text()
    return int(header.split("#define GPUHYDRO_BLOCK_SIZE ")[1].split()[0])


def test_grid_by_name_sets_the_block_size_and_gives_it_back():
    """GRID=N makes the box of one process N^3 cells; changed, it moves the
    block size along; left out, the default comes back; with a block size
    of its own that differs it is refused, saying what to do."""
    for config, expected in (("GRID=256", 256), ("GRID=64;NU_VISC=0.01", 64), ("NU_VISC=0.01", 128)):
        status, out = configure(config, GRID_TREE)
        assert status == 0, out
        assert block_size() == expected, config
    assert "GRID" not in (GRID_TREE / "generated" / "config" / "build_config.h").read_text()  # no run constant
    status, out = configure("GRID=256", GRID_TREE, ["-DGPUHYDRO_BLOCK_SIZE=64"])
    assert status != 0 and "'GRID=256' cannot be honoured with GPUHYDRO_BLOCK_SIZE=64" in out, out
    assert "-UGPUHYDRO_BLOCK_SIZE" in out and "docs/mpi.md" in out
    status, out = configure("GRID=256", GRID_TREE, ["-UGPUHYDRO_BLOCK_SIZE"])
    assert status == 0, out
    assert block_size() == 256


@pytest.mark.parametrize("config, why", [
    ("GRID=128x128x64", "GRID is one whole number, the cells along every side of the cubic box of one process"),
    ("GRID=0", "GRID is one whole number"),
    ("GRID=100", "GPUHYDRO_BLOCK_SIZE = 100 (GRID=100 of GPUHYDRO_CONFIG) is not a block the kernels can cover"),
    ("GRID=64;GRID=128", "GRID is given twice"),
    # 1344 x 1286 x 1286 padded cells: past an int index, though the kernels could cover the block
    ("GRID=1280", "GPUHYDRO_BLOCK_SIZE = 1280 (GRID=1280 of GPUHYDRO_CONFIG) is too large: its padded block has "
                  "2222701824 cells, more than the 2147483647 an int index reaches"),
])
def test_a_grid_that_cannot_be_honoured_is_refused_with_a_pointer(tmp_path, config, why):
    status, out = configure(config, tmp_path / "tree")
    assert status != 0 and why in out, out
