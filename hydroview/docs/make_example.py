"""The example pictures of docs/hydroview.md: a field of random vortices, built in numpy
with hydroview's writers, continued by gpuhydro_continue, and drawn by
hydroview.

    /usr/bin/python3 -m hydroview.docs.make_example BUILD_DIR RUN_DIR STEPS [PICTURE_DIR]

RUN_DIR must not exist yet. The pictures go to PICTURE_DIR, by default
RUN_DIR; hydroview/docs (this script's folder) replaces the tracked ones."""
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np

import hydroview as hv
from hydroview.licview import render_lic
from hydroview.plots import picture_name, plot_run

RMS_SPEED = 0.3  # c_s
PEAK_WAVENUMBER = 4  # vortices about a quarter of the box across
SEED = 1


def random_vortices(grid):
    """(lnrho, uu_x, uu_y, uu_z) on the domain as (z, y, x) arrays: uniform
    density and a divergence-free flow in the x-y plane, the same at every z,
    from a stream function of random phases whose spectrum peaks at
    PEAK_WAVENUMBER. Periodic by construction."""
    n = grid.comp_x
    k = np.fft.fftfreq(n, d=1.0 / n)  # integer wave numbers: the box side is 2 pi
    ky, kx = np.meshgrid(k, k, indexing="ij")
    kk = np.hypot(kx, ky)
    amplitude = kk ** 2 * np.exp(-((kk / PEAK_WAVENUMBER) ** 2))
    phases = np.exp(2j * np.pi * np.random.default_rng(SEED).random(kk.shape))
    psi = amplitude * phases
    ux = np.fft.ifft2(1j * ky * psi).real  # u = (d psi / dy, -d psi / dx)
    uy = np.fft.ifft2(-1j * kx * psi).real
    scale = RMS_SPEED / np.sqrt(np.mean(ux ** 2 + uy ** 2))
    shape = (grid.comp_z, grid.comp_y, grid.comp_x)
    return {"lnrho": np.zeros(shape), "uu_x": np.broadcast_to(scale * ux, shape),
            "uu_y": np.broadcast_to(scale * uy, shape), "uu_z": np.zeros(shape)}


def main(build, run, steps, pictures):
    run.mkdir(parents=True)
    grid = hv.write_grid_info(run, time=0.0)
    for field, values in random_vortices(grid).items():
        hv.write_snapshot(run, field, values)
        hv.write_snapshot(run, field, values, initial=True)
    with open(run / "gpuhydro_continue.log", "w") as log:
        subprocess.run([str(build / "src" / "gpuhydro_continue"), str(steps)], cwd=run, stdout=log, check=True)
    render_lic(run, pictures / "lic_example.png", kernel_length=41)
    plot_run(run, run / "plots", dpi=80)
    cuts = hv.list_cuts(run, "z")
    shutil.copy(run / "plots" / picture_name("uu_x", "z", cuts[-1], cuts), pictures / "example_uu_x.png")
    shutil.copy(run / "plots" / "ts.png", pictures / "example_ts.png")


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    run_dir = Path(sys.argv[2]).resolve()
    pictures = Path(sys.argv[4]).resolve() if len(sys.argv) == 5 else run_dir
    main(Path(sys.argv[1]).resolve(), run_dir, int(sys.argv[3]), pictures)
