"""The compiled half of the Python package: lineconv, built by pip (through
setuptools) from lineconv/*.cpp with the machine's C++ compiler, next to the
pure-Python hydroview that pyproject.toml describes.

CMake's target lineconv compiles the same sources for the build machine's own
CPU (-march=native); the wheel made here has to load on any x86-64 machine
of the kind, so it keeps the compiler's baseline instruction set, which steps
the streamlines several times slower (about 0.2 s against 0.035 s for a
536 x 536 field and a kernel of 31 here). An install for this machine alone
can ask for its CPU: CFLAGS=-march=native python3 -m pip install ... (from a
fresh copy of the sources, or setuptools keeps the objects it built before).
The sums are the same bit for bit either way: no product is fused into an
add."""
from setuptools import Extension, setup

LINECONV = Extension(
    "lineconv",
    sources=["lineconv/module.cpp", "lineconv/convolution.cpp", "lineconv/buffers.cpp"],
    depends=["lineconv/buffers.h", "lineconv/convolution.h", "lineconv/lanes.h"],
    language="c++",
    # -Wno-psabi: without AVX, GCC notes that 32-byte vectors pass differently
    # between functions; all of them are the module's own, none is exported.
    extra_compile_args=["-std=c++17", "-O3", "-fvisibility=hidden", "-ffp-contract=off", "-fno-fast-math",
                        "-Wno-psabi"],
)

setup(ext_modules=[LINECONV])
