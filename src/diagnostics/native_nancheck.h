// The host backend's native form of the NaN check's kernel, and the scan of
// the rows a step's native sweeps write. Host backend only.
#pragma once

// The number of NaN values of the four fields in the domain cells; when any,
// the count line and the warnings of the first cells by index, as the
// kernel's check prints them.
int native_nan_count(const float* lnrho, const float* uu_x, const float* uu_y, const float* uu_z);

// Raises the step's non-finite flag (nan_flag.cuh) when the domain row of
// the four fields from the given first points holds a NaN or infinite
// value. For the native sweeps, on rows they have just written.
void native_note_row(const float* lnrho, const float* uu_x, const float* uu_y, const float* uu_z);
