// Reading a file whole, and replacing a file without ever leaving it damaged.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string>
#include <vector>

// Opens path for reading and writing (it must exist and be a regular file;
// nothing is truncated) and reads all of it into bytes. False when the file
// cannot be opened that way or read.
bool readFileForUpdate(const std::string& path, std::vector<std::byte>& bytes);

// The system calls a file replacement makes, so that tests can make any of
// them fail. Each has the contract of the POSIX call of the same name.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int mkstemp(char* pathTemplate);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual int fsync(int fd);
  virtual int close(int fd);
  virtual int rename(const char* from, const char* to);
};

FileSystem& systemFileSystem();

enum class ReplaceResult { replaced, cannotCreate, writeFailed };

// Puts data in place of the file at path: writes it to a new temporary file
// in the same directory (created exclusively), gives it the old file's
// permission bits and, where the process may, its owner and group, flushes it
// to disk, renames it over the old file and flushes the directory. A symbolic
// link at path stays a link; the file it points to is replaced.
//
// cannotCreate: no temporary file could be made. writeFailed: a write, the
// flush, the close or the rename failed. Either way the temporary file is
// gone and the old file is exactly as it was. (A directory that cannot be
// flushed after the rename is reported as writeFailed too; the file then
// already holds the complete new data.)
ReplaceResult replaceFile(const std::string& path, std::span<const std::byte> data,
                          FileSystem& fs = systemFileSystem());
