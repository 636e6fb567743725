// The checksum of a state's files: CRC-32 (the polynomial of zlib, gzip and
// PNG), which Python's zlib computes too, so that hydroview checks the same
// figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The CRC-32 of `bytes` bytes at data, continuing from crc (0 to start).
uint32_t checksum(const void* data, size_t bytes, uint32_t crc = 0);

// The size and CRC-32 of the regular file at path (never followed through a
// link); false, with the reason, when it cannot be opened or read.
bool file_checksum(const char* path, long long* size, uint32_t* crc, std::string* reason);
