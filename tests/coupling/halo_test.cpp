// A stand-in for a host simulation code: it keeps its grid in host memory,
// mirrors it on the device and exchanges halos through the coupling objects,
// using nothing but their public header and the runtime. Every cell holds a
// value that names it, so each moved value shows where it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "gpuhydro_coupling.h"

namespace {

struct Shape {
  int nx, ny, nz, h;
};
std::string name_of(const Shape& s) {
  return std::to_string(s.nx) + "x" + std::to_string(s.ny) + "x" + std::to_string(s.nz) + "_h" + std::to_string(s.h);
}
void PrintTo(const Shape& s, std::ostream* os) { *os << name_of(s); }

struct Cell {
  int i, j, k;
};

int index_of(const Shape& s, Cell c) { return c.j + s.ny * (c.i + s.nx * c.k); }

int outer_halo_size(const Shape& s) {
  return s.nx * s.ny * s.nz - (s.nx - 2 * s.h) * (s.ny - 2 * s.h) * (s.nz - 2 * s.h);
}

// The outer halo in the order the host code expects it staged.
std::vector<Cell> pack_order(const Shape& s) {
  const int h = s.h;
  std::vector<Cell> cells;
  for (int k = h; k < s.nz - h; ++k) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < s.nx; ++i) cells.push_back({i, j, k});
    for (int j = h; j < s.ny - h; ++j) {
      for (int i = 0; i < h; ++i) cells.push_back({i, j, k});
      for (int i = s.nx - h; i < s.nx; ++i) cells.push_back({i, j, k});
    }
    for (int j = s.ny - h; j < s.ny; ++j)
      for (int i = 0; i < s.nx; ++i) cells.push_back({i, j, k});
  }
  for (int k = 0; k < h; ++k)
    for (int j = 0; j < s.ny; ++j)
      for (int i = 0; i < s.nx; ++i) cells.push_back({i, j, k});
  for (int k = s.nz - h; k < s.nz; ++k)
    for (int j = 0; j < s.ny; ++j)
      for (int i = 0; i < s.nx; ++i) cells.push_back({i, j, k});
  return cells;
}

// The host cells an extraction writes, in unpack order, each with the device
// cell that supplies it: h further inside along the normal of its face.
struct Transfer {
  Cell host, device;
};
std::vector<Transfer> unpack_order(const Shape& s) {
  const int h = s.h;
  std::vector<Transfer> cells;
  for (int k = h; k < s.nz - h; ++k) {
    for (int j = 0; j < h; ++j)
      for (int i = h; i < s.nx - h; ++i) cells.push_back({{i, j, k}, {i, j + h, k}});
    for (int j = 2 * h; j < s.ny - 2 * h; ++j) {
      for (int i = 0; i < h; ++i) cells.push_back({{i, j, k}, {i + h, j, k}});
      for (int i = s.nx - h; i < s.nx; ++i) cells.push_back({{i, j, k}, {i - h, j, k}});
    }
    for (int j = s.ny - h; j < s.ny; ++j)
      for (int i = h; i < s.nx - h; ++i) cells.push_back({{i, j, k}, {i, j - h, k}});
  }
  for (int k = 0; k < h; ++k)
    for (int j = h; j < s.ny - h; ++j)
      for (int i = h; i < s.nx - h; ++i) cells.push_back({{i, j, k}, {i, j, k + h}});
  for (int k = s.nz - h; k < s.nz; ++k)
    for (int j = h; j < s.ny - h; ++j)
      for (int i = h; i < s.nx - h; ++i) cells.push_back({{i, j, k}, {i, j, k - h}});
  return cells;
}

bool in_outer_halo(const Shape& s, Cell c) {
  return c.i < s.h || c.i >= s.nx - s.h || c.j < s.h || c.j >= s.ny - s.h || c.k < s.h || c.k >= s.nz - s.h;
}

// The host code's arrays: its grid, the device copy, and the two staging
// buffers of exactly S floats (at least one, so that h = 0 has buffers too).
struct HostCode {
  Shape s;
  std::vector<float> grid, halo;
  float *d_grid = nullptr, *d_halo = nullptr;

  explicit HostCode(Shape shape) : s(shape), grid((size_t)s.nx * s.ny * s.nz), halo(std::max(outer_halo_size(s), 1)) {
    checkErr(cudaMalloc((void**)&d_grid, grid.size() * sizeof(float)));
    checkErr(cudaMalloc((void**)&d_halo, halo.size() * sizeof(float)));
  }
  ~HostCode() {
    cudaFree(d_grid);
    cudaFree(d_halo);
  }

  // Host cells hold their own index, device cells `offset` plus theirs.
  void label(float offset) {
    for (size_t c = 0; c < grid.size(); ++c) grid[c] = (float)c;
    std::vector<float> device(grid.size());
    for (size_t c = 0; c < device.size(); ++c) device[c] = offset + (float)c;
    checkErr(cudaMemcpy(d_grid, device.data(), device.size() * sizeof(float), cudaMemcpyHostToDevice));
  }
  std::vector<float> device_grid() const {
    std::vector<float> device(grid.size());
    checkErr(cudaMemcpy(device.data(), d_grid, device.size() * sizeof(float), cudaMemcpyDeviceToHost));
    return device;
  }
  void inject() { EXPECT_EQ(haloinject(grid.data(), d_grid, halo.data(), d_halo, s.nx, s.ny, s.nz, s.h), cudaSuccess); }
  void extract() {
    EXPECT_EQ(haloextract(grid.data(), d_grid, halo.data(), d_halo, s.nx, s.ny, s.nz, s.h), cudaSuccess);
  }
};

constexpr float DEVICE_LABEL = 1.0e6f;

// After an injection the device's outer halo holds the host values and its
// interior is untouched.
void expect_injected(const HostCode& code) {
  const std::vector<float> device = code.device_grid();
  const Shape& s = code.s;
  for (int k = 0; k < s.nz; ++k)
    for (int i = 0; i < s.nx; ++i)
      for (int j = 0; j < s.ny; ++j) {
        const int c = index_of(s, {i, j, k});
        const float expected = in_outer_halo(s, {i, j, k}) ? (float)c : DEVICE_LABEL + (float)c;
        ASSERT_EQ(device[c], expected) << "cell (" << i << ", " << j << ", " << k << ")";
      }
}

// After an extraction the listed host cells hold their device cells' values
// (and so do the first T staged values, in order); every other host cell
// keeps its own index.
void expect_extracted(const HostCode& code) {
  const Shape& s = code.s;
  std::vector<float> expected(code.grid.size());
  for (size_t c = 0; c < expected.size(); ++c) expected[c] = (float)c;
  const std::vector<Transfer> transfers = unpack_order(s);
  for (size_t n = 0; n < transfers.size(); ++n) {
    const float value = DEVICE_LABEL + (float)index_of(s, transfers[n].device);
    expected[index_of(s, transfers[n].host)] = value;
    ASSERT_EQ(code.halo[n], value) << "staged value " << n;
  }
  for (size_t c = 0; c < expected.size(); ++c) ASSERT_EQ(code.grid[c], expected[c]) << "host cell " << c;
}

TEST(HaloInject, StagesTheOuterHaloInPackOrder) {
  HostCode code({8, 8, 8, 1});
  code.label(DEVICE_LABEL);
  code.inject();

  const int S = outer_halo_size(code.s);
  ASSERT_EQ(S, 296);
  const std::vector<Cell> order = pack_order(code.s);
  ASSERT_EQ((int)order.size(), S);
  // Six side slabs of 8 + 6 * 2 + 8 values, then two planes of 64.
  EXPECT_EQ(6 * (8 + 6 * 2 + 8) + 2 * 64, S);
  for (int n = 0; n < S; ++n) ASSERT_EQ(code.halo[n], (float)index_of(code.s, order[n])) << "staged value " << n;
  EXPECT_EQ(code.halo[0], (float)index_of(code.s, {0, 0, 1}));
  EXPECT_EQ(code.halo[S - 1], (float)index_of(code.s, {7, 7, 7}));
  // The 28 values of the first slab are exactly the halo cells of plane k = 1.
  std::set<float> first_slab(code.halo.begin(), code.halo.begin() + 28), plane;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      if (in_outer_halo(code.s, {i, j, 1})) plane.insert((float)index_of(code.s, {i, j, 1}));
  EXPECT_EQ(first_slab, plane);
  expect_injected(code);
}

TEST(HaloExtract, TakesBackTheBoundaryLayerInUnpackOrder) {
  HostCode code({8, 8, 8, 1});
  code.label(DEVICE_LABEL);
  code.extract();

  // Per slab 6 + 4 * 2 + 6, times 6 slabs, plus two planes of 36.
  EXPECT_EQ((int)unpack_order(code.s).size(), 192);
  int changed = 0;
  for (size_t c = 0; c < code.grid.size(); ++c) changed += code.grid[c] != (float)c;
  EXPECT_EQ(changed, 192);
  // The first cell taken back is (1, 0, 1), from the device cell (1, 1, 1).
  EXPECT_EQ(code.halo[0], DEVICE_LABEL + (float)index_of(code.s, {1, 1, 1}));
  expect_extracted(code);
}

// A staged exchange in both directions, on shapes with unequal extents and
// deeper halos; the last one has too few rows for extracted column pairs.
class HaloRoundTrip : public testing::TestWithParam<Shape> {};

void expect_round_trip(const Shape& shape) {
  HostCode code(shape);
  code.label(DEVICE_LABEL);
  code.inject();
  expect_injected(code);

  code.label(DEVICE_LABEL);
  code.extract();
  expect_extracted(code);
}

TEST_P(HaloRoundTrip, InjectThenExtract) { expect_round_trip(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Shapes, HaloRoundTrip,
                         testing::Values(Shape{8, 8, 8, 1}, Shape{9, 7, 11, 1}, Shape{12, 10, 9, 2}, Shape{5, 17, 6, 2},
                                         Shape{16, 13, 14, 3}, Shape{23, 12, 7, 3}, Shape{13, 9, 10, 3}),
                         [](const testing::TestParamInfo<Shape>& p) { return name_of(p.param); });

// Depth 0: nothing to stage and no launch, so no error is left for the host
// code's next check, and no cell on either side changes.
TEST(HaloDepthZero, MovesNothingAndLaunchesNothing) {
  HostCode code({8, 8, 8, 0});
  code.label(DEVICE_LABEL);
  code.halo[0] = -7.0f;
  const std::vector<float> device_before = code.device_grid();
  const std::vector<float> host_before = code.grid;
  cudaGetLastError();

  testing::internal::CaptureStdout();
  code.inject();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  code.extract();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("going inside the kernel"), std::string::npos) << printed;

  EXPECT_EQ(code.device_grid(), device_before);
  EXPECT_EQ(code.grid, host_before);
  EXPECT_EQ(code.halo[0], -7.0f);
}

// Extents and depths beyond what one launch shape of the exchange can cover
// on a device: 65536 side slabs exceed the grid's z limit, and a depth of 171
// makes the gather's row blocks (6 x h threads) exceed 1024 threads.
TEST(HaloLaunchLimits, MoreSlabsThanAGridHasBlocksInZ) {
  HostCode code({3, 4, 65538, 1});
  code.label(DEVICE_LABEL);
  code.inject();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  expect_injected(code);
  code.label(DEVICE_LABEL);
  code.extract();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  expect_extracted(code);
}

TEST(HaloLaunchLimits, ADepthBeyondOneBlockOfRows) {
  // 343^3 cells are too many for the float labels of HostCode to tell
  // apart: here a label is the bit pattern of the cell index (plus a device
  // mark), which a copy keeps.
  const Shape s{343, 343, 343, 171};
  HostCode code(s);
  const auto label = [](size_t c, bool device) {
    const uint32_t bits = (uint32_t)c + (device ? 0x40000000u : 0u);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  };
  const auto bits_of = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
  };
  for (size_t c = 0; c < code.grid.size(); ++c) code.grid[c] = label(c, true);
  checkErr(cudaMemcpy(code.d_grid, code.grid.data(), code.grid.size() * sizeof(float), cudaMemcpyHostToDevice));
  for (size_t c = 0; c < code.grid.size(); ++c) code.grid[c] = label(c, false);

  testing::internal::CaptureStdout();
  code.extract();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<Transfer> transfers = unpack_order(s);
  ASSERT_EQ(transfers.size(), 4u * 171u);
  size_t changed = 0;
  for (size_t c = 0; c < code.grid.size(); ++c) changed += bits_of(code.grid[c]) != (uint32_t)c;
  EXPECT_EQ(changed, transfers.size());
  for (size_t n = 0; n < transfers.size(); ++n) {
    const uint32_t expected = (uint32_t)index_of(s, transfers[n].device) + 0x40000000u;
    ASSERT_EQ(bits_of(code.grid[index_of(s, transfers[n].host)]), expected) << "cell taken back " << n;
  }
}

// Arguments the exchanges cannot work with: every routine refuses with
// cudaErrorInvalidValue and a message naming the argument, touches no buffer
// and leaves no error pending.
TEST(HaloArguments, BadArgumentsAreRefusedWithoutTouchingMemory) {
  std::vector<float> grid(16, 1.0f), halo(16, 2.0f);
  float *d_grid = nullptr, *d_halo = nullptr;
  checkErr(cudaMalloc((void**)&d_grid, 16 * sizeof(float)));
  checkErr(cudaMalloc((void**)&d_halo, 16 * sizeof(float)));
  checkErr(cudaMemcpy(d_grid, grid.data(), 16 * sizeof(float), cudaMemcpyHostToDevice));
  checkErr(cudaMemcpy(d_halo, halo.data(), 16 * sizeof(float), cudaMemcpyHostToDevice));
  struct Arguments {
    const char* problem;  // the message after "<routine>: "
    bool null_grid, null_d_grid, null_halo, null_d_halo;
    int nx, ny, nz, h;
    bool host_only;  // a fault only the host routines see (the host buffers)
  };
  const Arguments cases[] = {
      {"a grid of 1291 x 1291 x 1291 cells has more than 2147483647 cells", false, false, false, false, 1291, 1291,
       1291, 1, false},
      {"grid is a null pointer", true, false, false, false, 8, 8, 8, 1, true},
      {"d_grid is a null pointer", false, true, false, false, 8, 8, 8, 1, false},
      {"halo is a null pointer", false, false, true, false, 8, 8, 8, 1, true},
      {"d_halo is a null pointer", false, false, false, true, 8, 8, 8, 1, false},
      {"the extents 8 x 0 x 8 are not all positive", false, false, false, false, 8, 0, 8, 1, false},
      {"the extents 8 x 8 x -3 are not all positive", false, false, false, false, 8, 8, -3, 1, false},
      {"the halo depth -1 is negative", false, false, false, false, 8, 8, 8, -1, false},
      {"a halo 4 deep does not fit twice into the grid of 8 x 8 x 8 cells", false, false, false, false, 8, 8, 8, 4,
       false},
      {"a halo 3 deep does not fit twice into the grid of 8 x 6 x 8 cells", false, false, false, false, 8, 6, 8, 3,
       false},
  };
  struct Call {
    const char* routine;
    bool host;
    cudaError_t (*call)(float*, float*, float*, float*, int, int, int, int);
  };
  const Call calls[] = {
      {"haloinject", true,
       [](float* g, float* dg, float* hl, float* dh, int x, int y, int z, int h) {
         return haloinject(g, dg, hl, dh, x, y, z, h);
       }},
      {"haloextract", true,
       [](float* g, float* dg, float* hl, float* dh, int x, int y, int z, int h) {
         return haloextract(g, dg, hl, dh, x, y, z, h);
       }},
      {"fillhalosindevice", false,
       [](float*, float* dg, float*, float* dh, int x, int y, int z, int h) {
         return fillhalosindevice(dh, dg, x, y, z, h);
       }},
      {"fillhalosinhost", false,
       [](float*, float* dg, float*, float* dh, int x, int y, int z, int h) {
         return fillhalosinhost(dh, dg, x, y, z, h);
       }},
  };
  for (const Arguments& a : cases) {
    for (const Call& c : calls) {
      if (a.host_only && !c.host) continue;
      SCOPED_TRACE(std::string(c.routine) + ": " + a.problem);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const cudaError_t result =
          c.call(a.null_grid ? nullptr : grid.data(), a.null_d_grid ? nullptr : d_grid,
                 a.null_halo ? nullptr : halo.data(), a.null_d_halo ? nullptr : d_halo, a.nx, a.ny, a.nz, a.h);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a refused call prints only its refusal";
      EXPECT_EQ(result, cudaErrorInvalidValue);
      EXPECT_EQ(err, std::string(c.routine) + ": " + a.problem + "; nothing is moved\n");
      EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    }
  }
  EXPECT_EQ(grid, std::vector<float>(16, 1.0f));
  EXPECT_EQ(halo, std::vector<float>(16, 2.0f));
  std::vector<float> back(16);
  checkErr(cudaMemcpy(back.data(), d_grid, 16 * sizeof(float), cudaMemcpyDeviceToHost));
  EXPECT_EQ(back, std::vector<float>(16, 1.0f));
  checkErr(cudaMemcpy(back.data(), d_halo, 16 * sizeof(float), cudaMemcpyDeviceToHost));
  EXPECT_EQ(back, std::vector<float>(16, 2.0f));
  cudaFree(d_grid);
  cudaFree(d_halo);
}

#if !defined(GPUHYDRO_BACKEND_CUDA)
// A refused launch of any of the three kernels is the routine's result (and
// no longer the runtime's last error); the kernels after it are not run.
TEST(HaloLaunchErrors, EachRefusedLaunchIsTheResult) {
  const int nx = 8, ny = 8, nz = 8, h = 1;
  float *d_grid = nullptr, *d_halo = nullptr;
  checkErr(cudaMalloc((void**)&d_grid, nx * ny * nz * sizeof(float)));
  checkErr(cudaMalloc((void**)&d_halo, nx * ny * nz * sizeof(float)));
  for (auto routine : {fillhalosindevice, fillhalosinhost})
    for (int kernel = 1; kernel <= 3; ++kernel) {
      SCOPED_TRACE("kernel " + std::to_string(kernel));
      testing::internal::CaptureStdout();
      hostrt::fail_launch(kernel);
      const cudaError_t result = routine(d_halo, d_grid, nx, ny, nz, h);
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(result, cudaErrorLaunchOutOfResources);
      EXPECT_EQ(cudaGetLastError(), cudaSuccess);
      EXPECT_EQ(out.find("came back"), std::string::npos) << out;
    }
  hostrt::fail_launch(0);
  cudaFree(d_grid);
  cudaFree(d_halo);
}
#endif

// A device reset destroys the streams the exchange keeps; an exchange on
// arrays allocated after it must still move every cell.
TEST(HaloExchange, WorksAgainAfterADeviceReset) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "before the reset" : "after the reset");
    expect_round_trip({9, 7, 11, 1});
    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  }
}

// What each exchange prints, with the launch shapes of 8^3 at depth 1.
TEST(HaloMessages, InjectAndExtract) {
  HostCode code({8, 8, 8, 1});
  code.label(DEVICE_LABEL);
  const std::string banner = "\n----------------------\ngoing inside the kernel to copy ";
  const std::string rule = "\n-----------------------------\n";

  testing::internal::CaptureStdout();
  code.inject();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Nx = 8, Ny = 8, Nz = 8 \nhalo size = 296, d lnrho size = 512\n Packing done now loading halos to GPU\n"
            "\n 2, 1, 1 block in z= 6" +
                banner + "rows" + rule + banner + "cols" + rule + banner + "frtbk" + rule +
                "\n came back after filling outer halos to device\n");

  testing::internal::CaptureStdout();
  code.extract();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Nx = 8, Ny = 8, Nz = 8 \n\n loading halos and lnrho to GPU\n"
            "\n 1, 1," +
                banner + "rows" + rule + banner + "cols" + rule + banner + "frtbk" + rule + "\n came back \n");
}

TEST(CheckErr, PassesSuccessAndEndsTheProcessOnAnError) {
  EXPECT_EQ(checkErr(cudaSuccess), cudaSuccess);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string text = cudaGetErrorString(cudaErrorInvalidValue);
  EXPECT_EXIT(checkErr(cudaErrorInvalidValue), testing::ExitedWithCode(EXIT_FAILURE),
              "^CUDA Runtime Error: " + text + " " + std::to_string((int)cudaErrorInvalidValue) + "\n$");
}

}  // namespace
