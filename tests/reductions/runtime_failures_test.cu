// The NaN check and the reduction result when their own runtime calls fail.
// This program is linked with the runtime's allocation and copy wrapped
// (-Wl,--wrap), so that a test can make the next such call fail.
#include <string>

#include "diagnostics/nan_cells.cuh"
#include "diagnostics/nancheck.h"
#include "diagnostics/reductions.h"
#include "grids.h"
#include "hostrt/errors.h"

namespace {

// The call that fails next: an allocation or a copy in the given direction
// of the NaN check's tally or of a result scalar (4 bytes).
enum class Failing { nothing, allocation, copy_to_device, copy_to_host };
Failing failing = Failing::nothing;

bool take(Failing which, size_t bytes) {
  if (failing != which || (bytes != 4 && bytes != sizeof(NanTally))) return false;
  failing = Failing::nothing;
  return true;
}

}  // namespace

// The linker's names for the real and the wrapped calls: the runtime's
// (mangled) symbols with __real_ and __wrap_ in front.
extern "C" {
cudaError_t __real__Z10cudaMallocPPvm(void** ptr, size_t bytes);
cudaError_t __real__Z10cudaMemcpyPvPKvm14cudaMemcpyKind(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind);

cudaError_t __wrap__Z10cudaMallocPPvm(void** ptr, size_t bytes) {
  if (take(Failing::allocation, bytes)) return hostrt::fail(cudaErrorMemoryAllocation);
  return __real__Z10cudaMallocPPvm(ptr, bytes);
}

cudaError_t __wrap__Z10cudaMemcpyPvPKvm14cudaMemcpyKind(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind) {
  if (kind == cudaMemcpyHostToDevice && take(Failing::copy_to_device, bytes))
    return hostrt::fail(cudaErrorInvalidValue);
  if (kind == cudaMemcpyDeviceToHost && take(Failing::copy_to_host, bytes)) return hostrt::fail(cudaErrorInvalidValue);
  return __real__Z10cudaMemcpyPvPKvm14cudaMemcpyKind(dst, src, bytes, kind);
}
}

namespace {

class RuntimeFailures : public DeviceFields {
 protected:
  void SetUp() override {
    for (DeviceArray* f : {&d_lnrho, &d_uu_x, &d_uu_y, &d_uu_z}) f->upload(constant_grid(1.0f, 1.0f));
  }
  void TearDown() override {
    failing = Failing::nothing;
    cudaGetLastError();
  }
};

// Clean fields, so only a failure of the check itself can make it say "found".
TEST_F(RuntimeFailures, ANanCheckThatCannotCountCountsAsFound) {
  struct Case {
    Failing failing;
    const char* message;
  };
  const Case cases[] = {
      {Failing::allocation, "check_grid_for_nan: allocating the counter failed ("},
      {Failing::copy_to_device, "check_grid_for_nan: clearing the counter failed ("},
      {Failing::copy_to_host, "check_grid_for_nan: reading the counter failed ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    failing = c.failing;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const float found = check_grid_for_nan(d_lnrho.get(), d_uu_x.get(), d_uu_y.get(), d_uu_z.get());
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failing, Failing::nothing) << "the failure was not reached";
    EXPECT_EQ(found, 1.0f);
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_NE(err.find("): counted as NaN found\n"), std::string::npos) << err;
    EXPECT_EQ(out.find("No NaN detected"), std::string::npos) << out;
    EXPECT_NE(out.find("NaN check failed! Terminating soon...\n"), std::string::npos) << out;
    cudaGetLastError();
  }
  // Without a failure the same fields pass.
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_grid_for_nan(d_lnrho.get(), d_uu_x.get(), d_uu_y.get(), d_uu_z.get()), 0.0f);
  testing::internal::GetCapturedStdout();
}

TEST_F(RuntimeFailures, AResultThatCannotBeReadIsNaN) {
  EXPECT_EQ(reduce_scal(max_scal_cuda, d_result.get(), d_partial_result.get(), d_uu_x.get()), 1.0f);
  failing = Failing::copy_to_host;
  testing::internal::CaptureStderr();
  const float result = reduce_scal(max_scal_cuda, d_result.get(), d_partial_result.get(), d_uu_x.get());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failing, Failing::nothing) << "the failure was not reached";
  EXPECT_TRUE(std::isnan(result)) << result;
  EXPECT_EQ(err.rfind("reduction_result: reading the result failed (", 0), 0u) << err;
  // The copy's error stays for the caller's next check.
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidValue);
}

}  // namespace
