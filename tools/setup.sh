#!/usr/bin/env bash
# Installs the Debian packages that building and testing gpuhydro need, and
# does nothing when they are all there. Works as root or through sudo.
set -euo pipefail

packages=(
  cmake g++ make
  gfortran  # the coupling module's Fortran module and its tests
  ccache  # tools/test.sh compiles the host trees through it
  libboost-context-dev
  libgtest-dev
  zlib1g-dev  # the checksums of the state manifests
  libopenmpi-dev openmpi-bin  # gpuhydro_mpi and its tests
  slurm-wlm munge  # tests/slurm: the job script under a one-node Slurm of the test's own
  python3-dev python3-numpy python3-pytest python3-hypothesis python3-matplotlib
  python3-setuptools python3-wheel python3-pip python3-venv  # hydroview's package and wheel, offline
  ffmpeg  # optional for hydroview's movies; installed so their test runs
  paraview python3-paraview  # pvbatch, which opens hydroview's XDMF files in the tests
  xvfb xauth  # xvfb-run: the X server ParaView renders through, headless (docs/hydroview.md)
  python3-clang  # gpuhydro-cxx reads CUDA sources with libclang's lexer
  clang-format-14 clang-tidy-14  # tools/check_format.sh and tools/check_tidy.sh (pinned: other versions format and check differently)
)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: not root and no sudo; install these packages: ${missing[*]}" >&2
  exit 1
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
