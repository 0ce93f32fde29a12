// Reading a file whole, and replacing a file without ever leaving it damaged.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "rrfile/codec.h"
#include "rrfile/large_block.h"

// The whole contents of a file, read in one go.
struct FileBytes {
  LargeBlock data;
  std::size_t size = 0;
  std::span<const std::byte> bytes() const { return {data.get(), size}; }
};

// Opens path (it must exist and be a regular file; nothing is truncated) for
// reading and, with forUpdate, writing, and reads all of it. False when the
// file cannot be opened that way or read.
bool readWholeFile(const std::string& path, bool forUpdate, FileBytes& contents);

// The system calls a file replacement makes, so that tests can make any of
// them fail. Each has the contract of the POSIX call of the same name.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int mkstemp(char* pathTemplate);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
};

FileSystem& systemFileSystem();

enum class ReplaceResult { replaced, cannotCreate, writeFailed };

// Puts new contents in place of the file at path: produce writes them into a
// sink that fills a new temporary file in the same directory (created
// exclusively) and returns false if it could not; the file gets the old file's
// permission bits and, where the process may, its owner and group, flushes it
// to disk, renames it over the old file and flushes the directory. A symbolic
// link at path stays a link; the file it points to is replaced.
//
// cannotCreate: no temporary file could be made. writeFailed: a write, the
// flush, the close or the rename failed. Either way the temporary file is
// gone and the old file is exactly as it was. (A directory that cannot be
// flushed after the rename is reported as writeFailed too; the file then
// already holds the complete new data.)
ReplaceResult replaceFile(const std::string& path, const std::function<bool(ByteSink&)>& produce,
                          FileSystem& fs = systemFileSystem());

// The same, for contents already in memory.
ReplaceResult replaceFile(const std::string& path, std::span<const std::byte> data,
                          FileSystem& fs = systemFileSystem());
