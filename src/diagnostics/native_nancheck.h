// The host backend's native form of the NaN check's kernel. Host backend only.
#pragma once

// The number of NaN values of the four fields in the domain cells; when any,
// the count line and the warnings of the first cells by index, as the
// kernel's check prints them.
int native_nan_count(const float* lnrho, const float* uu_x, const float* uu_y, const float* uu_z);
