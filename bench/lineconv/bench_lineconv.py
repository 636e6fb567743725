"""Speed of lineconv.line_integral_convolution on a 1024 x 1024 field with a
kernel of 31 taps, next to the same sums formulated in numpy.

Run with GPUHYDRO_BUILD_DIR set to the build directory (default build/host
below the repository root). Prints seconds per call and nanoseconds per sample
(pixels x taps) for a smooth and a rough field.
"""
import os
import sys
import time
from pathlib import Path

import numpy as np

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("GPUHYDRO_BUILD_DIR", REPO / "build" / "host")).resolve()
sys.path[:0] = [str(BUILD / "lineconv"), str(REPO / "lineconv" / "tests")]

import lineconv  # noqa: E402
import reference  # noqa: E402  (the numpy formulation the tests check against)

N, TAPS, REPEAT = 1024, 31, 5


def fields(rng):
    y, x = np.mgrid[0:N, 0:N].astype(np.float32) / N - 0.5
    vortex = np.stack([-y, x], axis=-1).astype(np.float32)  # smooth rotation about the centre
    vortex[vortex == 0] = 1e-6  # keep the zero-component notices out of the timing
    rough = rng.standard_normal((N, N, 2)).astype(np.float32)
    return {"vortex": vortex, "rough": rough}


def best_time(f, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = f()
        times.append(time.perf_counter() - t0)
    return min(times), out


def main():
    os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})  # one core
    rng = np.random.default_rng(0)
    texture = rng.random((N, N), dtype=np.float32)  # white noise, indexed [x, y]
    kernel = np.hanning(TAPS + 2)[1:-1].astype(np.float32)
    samples = N * N * TAPS
    print(f"lineconv from {lineconv.__file__}")
    print(f"{N} x {N} field, {TAPS} taps, {samples} samples per call, one core")
    print(f"{'field':8} {'formulation':12} {'s/call':>9} {'ns/sample':>10}  same result")
    for name, vectors in fields(rng).items():
        t_mod, result = best_time(lambda: lineconv.line_integral_convolution(vectors, texture, kernel), REPEAT)
        print(f"{name:8} {'lineconv':12} {t_mod:9.4f} {1e9 * t_mod / samples:10.2f}")
        t_np, outcome = best_time(lambda: reference.convolve(vectors, texture, kernel), 1)
        same = reference.same_floats(result, outcome.result)
        print(f"{name:8} {'numpy':12} {t_np:9.4f} {1e9 * t_np / samples:10.2f}  {'yes' if same else 'NO'}")


if __name__ == "__main__":
    main()
