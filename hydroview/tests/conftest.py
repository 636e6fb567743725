"""A real run of gpuhydro, made once per session in a temporary directory."""
import shutil
import subprocess

import pytest

from .support import BUILD, CONTINUE, PROGRAM


@pytest.fixture(scope="session")
def run_dir(tmp_path_factory):
    if not PROGRAM.is_file():
        pytest.skip(f"gpuhydro is not built: no {PROGRAM} (build the target gpuhydro and set "
                    "GPUHYDRO_BUILD_DIR to the build directory)")
    run = tmp_path_factory.mktemp("run")
    (run / "data" / "animation").mkdir(parents=True)
    done = subprocess.run([str(PROGRAM)], cwd=run, capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        pytest.fail(f"gpuhydro exited with {done.returncode}:\n{done.stdout[-2000:]}\n{done.stderr[-2000:]}")
    return run


# Steps that take the delivered run past t = 0.15, the time of the first
# in-loop cut, which replaces start-up cut 0.
CONTINUED_STEPS = 11


@pytest.fixture(scope="session")
def continued_run(run_dir, tmp_path_factory):
    """A copy of the run continued by CONTINUED_STEPS steps."""
    if not CONTINUE.is_file():
        pytest.skip(f"gpuhydro_continue is not built: no {CONTINUE}")
    run = tmp_path_factory.mktemp("continued") / "run"
    shutil.copytree(run_dir, run)
    done = subprocess.run([str(CONTINUE), str(CONTINUED_STEPS)], cwd=run, capture_output=True, text=True,
                          timeout=900)
    if done.returncode != 0:
        pytest.fail(f"gpuhydro_continue exited with {done.returncode}:\n{done.stdout[-2000:]}")
    return run


@pytest.fixture(scope="session")
def lineconv_module():
    from hydroview.errors import UserError
    from hydroview.licview import load_lineconv
    try:
        return load_lineconv()
    except UserError as err:
        pytest.skip(f"{err} (looked under {BUILD})")


@pytest.fixture(scope="session")
def kept_run(run_dir, tmp_path_factory):
    """A copy of the run continued to step 8, keeping the states of steps 4
    and 8 in data/states/."""
    if not CONTINUE.is_file():
        pytest.skip(f"gpuhydro_continue is not built: no {CONTINUE}")
    run = tmp_path_factory.mktemp("kept") / "run"
    shutil.copytree(run_dir, run)
    done = subprocess.run([str(CONTINUE), "--to-step", "8", "--keep-every", "4", "--quiet"], cwd=run,
                          capture_output=True, text=True, timeout=900)
    if done.returncode != 0:
        pytest.fail(f"gpuhydro_continue exited with {done.returncode}:\n{done.stdout[-2000:]}")
    return run
