// CRC-32 of buffers and of files, through zlib.
#include "output/checksum.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "output/safe_open.h"

uint32_t checksum(const void* data, size_t bytes, uint32_t crc) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // zlib takes lengths as unsigned int.
  while (bytes > 0) {
    const unsigned chunk = bytes > UINT_MAX / 2 ? UINT_MAX / 2 : (unsigned)bytes;
    crc = (uint32_t)crc32(crc, p, chunk);
    p += chunk;
    bytes -= chunk;
  }
  return crc;
}

bool file_checksum(const char* path, long long* size, uint32_t* crc, std::string* reason) {
  const int fd = safe_open(path, O_RDONLY, reason);
  if (fd < 0) return false;
  std::vector<unsigned char> buffer(1 << 20);
  *size = 0;
  *crc = 0;
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
    *crc = checksum(buffer.data(), (size_t)n, *crc);
    *size += n;
  }
  const int error = errno;
  close(fd);
  if (n < 0) *reason = strerror(error);
  return n == 0;
}
