"""A real run of gpuhydro, made once per session in a temporary directory."""
import subprocess

import pytest

from .support import BUILD, PROGRAM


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


@pytest.fixture(scope="session")
def lineconv_module():
    from hydroview.licview import load_lineconv
    try:
        return load_lineconv()
    except RuntimeError as err:
        pytest.skip(f"{err} (looked under {BUILD})")
