// Opening the file that a run loads, and holding it until the run is done.
//
// The name is resolved once (symbolic links followed) and the file opened for
// reading, or for reading and writing. The open file is then locked, shared
// or exclusive, waiting while another run holds it; once the lock is held,
// the name must still lead to the locked file, otherwise the file is opened
// again (another run has replaced it meanwhile, and its result is what this
// run loads). The lock lasts as long as the InputFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/input_pages.h"
#include "platform/memory.h"

namespace platform {

// Which file a name leads to: equal identities are the same file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What tells one state of a file's content from another without reading it:
// which file it is, its size, and when its content and when anything about
// it last changed, to the finest unit the system keeps. A program that writes
// the file and then puts both times back is not told apart; neither is one
// whose write falls within the same tick of a system that keeps coarse times.
struct ContentStamp {
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedFraction = 0;  // nanoseconds, or the system's own unit
  std::int64_t changedSeconds = 0;
  std::int64_t changedFraction = 0;
  bool operator==(const ContentStamp&) const = default;
};

enum class Access { read, update };
enum class Lock { shared, exclusive };

class InputFile;

// What a stream read to its end (standard input that is no regular file) may
// hold, for a reader that knows the bounds of what it reads.
struct StreamLimits {
  // More bytes than this are refused (tooLarge()).
  std::uint64_t largest = UINT64_MAX;
  // Once the first startSize bytes are in, canBegin is asked about them
  // (where given): where it says no, the reading stops at once, and what was
  // read is the contents, for the reader to refuse with its own message.
  std::size_t startSize = 0;
  bool (*canBegin)(std::span<const std::byte> start) = nullptr;
};

// What opening a file does about the locks this process holds already, for
// a file that is opened while another is held (the file a save writes over,
// while the run holds the file it loaded).
struct LockWaiting {
  // A file this process holds locked: where the name leads to it, it is
  // opened without a lock of its own (a second lock on the same file would
  // wait for the first forever), and its lock is lockedHere's.
  const InputFile* lockedHere = nullptr;
  // Called once, just before the open waits for a lock that another holds,
  // so that the caller can let go of what another waiter may wait for.
  std::function<void()> beforeWaiting;
};

class InputFile final : public InputPages {
 public:
  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override;  // closes the file, which ends the lock

  // Opens path as above; it must exist and be a regular file. On failure
  // returns the error of the call that failed (a folder's "Is a directory",
  // notRegularFile() for a pipe, a FIFO or a device, also one that a name
  // such as /dev/stdin leads to) and leaves file closed. A file system that
  // refuses locks leaves the file open without one (see locked()). waiting
  // says what to do about locks this process holds (see LockWaiting).
  static SysError open(const std::string& path, Access access, Lock lock, InputFile& file,
                       FileSystem& fs = systemFileSystem(), const LockWaiting& waiting = {});

  // Standard input as the file: a regular file (input redirected from one)
  // is held as open() holds it, under a shared lock; anything else, such as
  // a pipe, is read to its end by loadContents(). Its name is "-".
  static SysError openStandardInput(InputFile& file, FileSystem& fs = systemFileSystem());

  bool isOpen() const { return handle_ >= 0; }
  bool locked() const { return locked_; }
  // Ends the lock early; the file stays open and its contents as they are.
  void unlock();
  SysError lockError() const { return lockError_; }  // why there is no lock
  // The file's own name: links followed, as it was when the file was opened.
  const std::string& resolvedPath() const { return resolvedPath_; }
  FileIdentity identity() const { return identity_; }
  std::uint64_t linkCount() const { return linkCount_; }
  std::intptr_t nativeHandle() const { return handle_; }
  // The file's stamp as loadContents found it just before reading the bytes
  // (as open found it, before that), and as it is now.
  const ContentStamp& loadedStamp() const { return stamp_; }
  SysError currentStamp(ContentStamp& stamp) const;
  FileSystem& fileSystem() const { return *fs_; }

  // Makes the whole file readable in memory: mapped where the system can,
  // so that only the pages a run touches are read, otherwise read at once;
  // a stream within limits. The bytes stay valid as long as the InputFile.
  // An error when the file cannot be mapped or read.
  SysError loadContents(const StreamLimits& limits = {});
  std::span<const std::byte> contents() const { return {data_, size_}; }

  // Gives back the memory behind bytes (a stretch of contents()) and the
  // pages around them, where they are mapped; they stay readable.
  void doneWith(std::span<const std::byte> bytes) const override;
  bool locate(std::span<const std::byte> bytes, std::intptr_t& handle, std::uint64_t& offset) const override;
  bool copyOut(std::span<const std::byte> bytes, std::byte* into) const override;

 private:
  void close();
  // Windows: the replacement closes the file where the system will not put
  // a new one in place of it while it is open (platform/replace.h).
  friend void releaseLoadedFile(InputFile& file);

  FileSystem* fs_ = nullptr;
  std::intptr_t handle_ = -1;
  bool locked_ = false;
  SysError lockError_;
  std::string resolvedPath_;
  FileIdentity identity_;
  std::uint64_t linkCount_ = 0;
  std::uint64_t fileSize_ = 0;
  bool stream_ = false;  // standard input that is no regular file: read to its end
  ContentStamp stamp_;
  SysError readAll();
  SysError readStream(const StreamLimits& limits);
  // Makes room for more when the contents read fill capacity: a block twice
  // as large (but not much beyond most), the contents copied. False when
  // memory ran out.
  bool roomToRead(std::size_t& capacity, std::uint64_t most = UINT64_MAX);
  // After a read of a stream that brought the contents from before bytes to
  // size_: whether to stop reading, and with which error, within limits.
  bool streamDone(const StreamLimits& limits, std::size_t before, SysError& error) const;
  void unmap();

  LargeBlock block_;             // the contents when they were read
  std::byte* mapped_ = nullptr;  // the contents when they are mapped
  const std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
