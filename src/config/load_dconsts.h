// The device constant table's loader, and the checked copy into one of its
// constants that the loader and the driver use.
#pragma once

#include "gpu/check_err.h"

// One 4-byte copy into a constant of the table, from a host value of the
// constant's own type.
template <typename T>
void upload(const T& symbol, T value) {
  checkErr(cudaMemcpyToSymbol(symbol, &value, sizeof(T), 0, cudaMemcpyHostToDevice));
}

// Uploads the constant part of the device constant table.
void load_dconsts();

// Uploads the time step d_DT, for a host code of the coupling module.
void load_dt(float dt);
