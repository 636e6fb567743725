// The check that a run's device arrays fit the device, before any is made.
#pragma once

#include <cstddef>

// Returns when `bytes` of device memory are free; otherwise says on standard
// error what the grid needs and what the device has, and ends the program
// with status 1 (an allocation half-way through would fail less clearly).
void require_device_memory(size_t bytes);
