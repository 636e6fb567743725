// The strict runtime: HOSTRT_STRICT=1 makes the host runtime as unkind as a
// device where it is kinder by default. Fresh device memory holds NaN bytes
// (0xff), not whatever the system gave; a launch's printf output is bounded
// by the device's default FIFO (1 MiB), the newest records kept and the
// dropped counted on standard error; a kernel with more static shared memory
// than a device allows (48 KiB) is refused; launches, asynchronous copies and
// event records wait for the next synchronising call (pending.h). Read once.
#pragma once

#include <cstddef>

namespace hostrt::detail {

bool strict_mode();

// The device's default printf FIFO (cudaLimitPrintfFifoSize).
constexpr size_t printf_fifo_bytes = 1 << 20;

}  // namespace hostrt::detail
