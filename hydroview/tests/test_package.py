"""hydroview as an installed package: by pip from the project's
pyproject.toml and setup.py, as a wheel in a fresh virtual environment with
lineconv built into it, and by cmake --install next to CMake's lineconv; the
`hydroview` command of each runs outside the source tree."""
import importlib.util
import os
import shutil
import subprocess
import sys

import pytest

import hydroview

from .support import BUILD, REPO, assert_refused, make_small_run

# What pip needs of the source tree to build the package.
PACKAGE_SOURCES = ("pyproject.toml", "setup.py", "MANIFEST.in", "hydroview", "lineconv")


def clean_environment(**extra):
    """The environment less what points hydroview at a build tree."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "GPUHYDRO_BUILD_DIR")}
    return dict(env, **extra)


def run_installed(command, site, cwd, *args):
    env = clean_environment(PYTHONPATH=str(site))
    return subprocess.run([str(command), *map(str, args)], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=300)


def only(paths, what):
    found = list(paths)
    assert len(found) == 1, f"{what}: {found}"
    return found[0]


def copy_sources(target, names=PACKAGE_SOURCES):
    """The named files and folders of the source tree, copied into `target`."""
    target.mkdir()
    for name in names:
        if (REPO / name).is_dir():
            shutil.copytree(REPO / name, target / name, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            shutil.copy(REPO / name, target)
    return target


def run(*args, cwd, env=None):
    return subprocess.run([str(a) for a in args], cwd=cwd, env=env or clean_environment(), capture_output=True,
                          text=True, timeout=300)


# lineconv's result on a random field, written as raw bytes to argv[1].
CONVOLVE = """
import sys
import numpy as np
import lineconv
rng = np.random.default_rng(5)
vectors = rng.normal(size=(40, 56, 2)).astype(np.float32)
texture = rng.random((56, 40), dtype=np.float32)
kernel = rng.random(17, dtype=np.float32)
lineconv.line_integral_convolution(vectors, texture, kernel).tofile(sys.argv[1])
print(lineconv.__file__)
"""


@pytest.mark.skipif(importlib.util.find_spec("pip") is None or importlib.util.find_spec("ensurepip") is None,
                    reason="pip or venv is not installed (Debian's python3-pip, python3-venv)")
def test_a_wheel_brings_hydroview_and_lineconv_into_a_fresh_environment(tmp_path):
    """pip wheel of the source tree, offline with Debian's build tools; the
    wheel installed into a new virtual environment; there, with no variable
    pointing at a build tree, lic and plot draw and lineconv is the wheel's."""
    source = copy_sources(tmp_path / "source")
    done = run(sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index", "--quiet",
               "--wheel-dir", tmp_path / "wheels", source, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    wheel = only((tmp_path / "wheels").glob("hydroview-*.whl"), "wheels")
    assert wheel.name.endswith("-linux_x86_64.whl"), wheel.name  # a compiled module: not py3-none-any

    env_dir = tmp_path / "env"
    done = run(sys.executable, "-m", "venv", "--system-site-packages", env_dir, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    python, command = env_dir / "bin" / "python", env_dir / "bin" / "hydroview"
    done = run(python, "-m", "pip", "install", "--no-deps", "--no-index", "--quiet", wheel, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    site = only(env_dir.glob("lib/python*/site-packages"), "site directories")
    assert only(site.glob("lineconv*.so"), "installed lineconv")
    assert not (site / "hydroview" / "tests").exists() and not (site / "hydroview" / "docs").exists()

    run_dir = make_small_run(tmp_path / "run", {0: {"uu_x": 0.5, "uu_y": 0.25, "uu": 0.3125}})
    done = run(command, "lic", run_dir, "-o", tmp_path / "lic.png", "--dpi", 20, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "lic.png").stat().st_size > 0
    done = run(command, "plot", run_dir, "-o", tmp_path / "plots", "--dpi", 20, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert len(list((tmp_path / "plots").glob("*_z_0000.png"))) == 5

    # The wheel's lineconv computes what the build tree's does, bit for bit.
    done = run(python, "-c", CONVOLVE, tmp_path / "wheel.bin", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().startswith(str(site))
    built = list((BUILD / "lineconv").glob("lineconv*.so"))
    if built:
        done = run(sys.executable, "-c", CONVOLVE, tmp_path / "built.bin", cwd=tmp_path,
                   env=clean_environment(PYTHONPATH=str(BUILD / "lineconv")))
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == str(built[0])
        assert (tmp_path / "wheel.bin").read_bytes() == (tmp_path / "built.bin").read_bytes()


@pytest.mark.skipif(importlib.util.find_spec("pip") is None, reason="pip is not installed (Debian's python3-pip)")
def test_pip_installs_the_package_and_its_command(tmp_path):
    """From the Python sources alone, into a prefix (which Debian's pip puts
    under PREFIX/local): the package and its command work, and lic, without
    lineconv, says how to get it."""
    source = copy_sources(tmp_path / "source", ("pyproject.toml", "hydroview"))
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
    lic = run_installed(command, site, tmp_path, "lic", run, "-o", tmp_path / "lic.png")
    assert_refused(lic, 1, "lineconv module is not installed", "installed without it", "python3 -m pip install .")
    assert "build/host" not in lic.stderr and not (tmp_path / "lic.png").exists()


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
