// Opening the files of a run: only regular files, never through a symbolic
// link and never blocking. A FIFO, a device, a directory or a link in place
// of a file is refused with the reason, before anything is read or written.
#pragma once

#include <cstdio>
#include <string>

// Opens path with `flags` (O_RDONLY, or O_WRONLY with O_CREAT, O_TRUNC,
// O_APPEND, O_EXCL) as a regular file: the last component is not followed
// when it is a symbolic link, the open does not wait for a FIFO's other end,
// and fstat confirms a regular file before the descriptor, blocking again,
// is returned. A write goes only into real directories (no folder on the
// way is a link) and only to a file of one hard link, which O_TRUNC then
// empties. -1 on failure, with errno set and the reason in *reason ("it is a
// FIFO", "it is a symbolic link", "it has 2 hard links ...", or the
// system's text).
int safe_open(const char* path, int flags, std::string* reason);

// safe_open as a stream: mode "r", "rb", "w", "wb", "a" or "ab".
FILE* safe_fopen(const char* path, const char* mode, std::string* reason);

// Reads the whole of a regular file of at most `limit` bytes into *text. 1 on
// success; 0 when the file does not exist; -1 (reason in *reason) when it
// cannot be opened or read, is not a regular file or is longer than limit.
int read_small_file(const char* path, size_t limit, std::string* text, std::string* reason);

// Whether path is a regular file (not a link to one).
bool is_regular_file(const char* path);
// Whether every folder on the way to path (relative or absolute) is a
// directory, not a link to one; else false with the first that is not in
// *reason.
bool in_real_directories(const char* path, std::string* reason);
// Whether path is a directory (not a link to one).
bool is_real_directory(const char* path);

// Copies the regular file `from` (not through a link) to the new file `to`
// (not through a link), flushed to the disk; the error number, 0 on success.
int copy_file(const std::string& from, const std::string& to);
