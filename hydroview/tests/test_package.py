"""hydroview as an installed package: by pip from the project's
pyproject.toml, and by cmake --install next to lineconv; the `hydroview`
command of each runs outside the source tree."""
import importlib.util
import os
import shutil
import subprocess
import sys

import pytest

import hydroview

from .support import BUILD, REPO, make_small_run


def run_installed(command, site, cwd, *args):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "GPUHYDRO_BUILD_DIR")}
    env["PYTHONPATH"] = str(site)
    return subprocess.run([str(command), *map(str, args)], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=300)


def only(paths, what):
    found = list(paths)
    assert len(found) == 1, f"{what}: {found}"
    return found[0]


@pytest.mark.skipif(importlib.util.find_spec("pip") is None, reason="pip is not installed (Debian's python3-pip)")
def test_pip_installs_the_package_and_its_command(tmp_path):
    source = tmp_path / "source"
    source.mkdir()
    shutil.copy(REPO / "pyproject.toml", source)
    shutil.copytree(REPO / "hydroview", source / "hydroview", ignore=shutil.ignore_patterns("__pycache__"))
    done = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index",
                           "--quiet", "--prefix", str(tmp_path / "prefix"), str(source)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    site = only((tmp_path / "prefix").glob("**/hydroview/__init__.py"), "installed packages").parent.parent
    command = only((tmp_path / "prefix").glob("**/bin/hydroview"), "installed commands")
    assert not (site / "hydroview" / "tests").exists()
    assert (site / "hydroview" / "cli" / "lic.py").is_file()
    version = run_installed(command, site, tmp_path, "--version")
    assert version.returncode == 0 and version.stdout == f"hydroview {hydroview.__version__}\n", version.stderr
    metadata = subprocess.run([sys.executable, "-c", "import importlib.metadata as m; print(m.version('hydroview'), "
                               "sorted(m.requires('hydroview')))"], cwd=tmp_path, env={"PYTHONPATH": str(site)},
                              capture_output=True, text=True)
    assert metadata.stdout.startswith(f"{hydroview.__version__} ") and "numpy" in metadata.stdout
    run = make_small_run(tmp_path / "run", {0: {"lnrho": 1.0}})
    info = run_installed(command, site, tmp_path, "info", run)
    assert info.returncode == 0 and "cuts along z: 0" in info.stdout, info.stderr


def test_cmake_installs_the_package_the_command_and_lineconv(tmp_path):
    if not (BUILD / "hydroview" / "cmake_install.cmake").is_file():
        pytest.skip(f"{BUILD} has no install rules for hydroview (configure it again)")
    done = subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(tmp_path / "prefix"),
                           "--component", "python"], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    site = only((tmp_path / "prefix").glob("**/hydroview/__init__.py"), "installed packages").parent.parent
    assert only(site.glob("lineconv*.so"), "installed lineconv")
    command = tmp_path / "prefix" / "bin" / "hydroview"
    run = make_small_run(tmp_path / "run", {0: {"uu_x": 0.5, "uu_y": 0.25, "uu": 0.3125}})
    # Outside the source tree, with no GPUHYDRO_BUILD_DIR: lineconv is the installed one.
    done = run_installed(command, site, tmp_path, "lic", run, "-o", tmp_path / "lic.png", "--dpi", 20)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "lic.png").stat().st_size > 0
    where = run_installed(sys.executable, site, tmp_path, "-c", "import hydroview; print(hydroview.__file__)")
    assert where.stdout.startswith(str(site))
