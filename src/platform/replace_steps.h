// What each system does for a replacement, below the replacement itself
// (replace.cpp), which is the same on every system: the order of the steps,
// their outcomes and what a failure leaves are decided there, once, and each
// system only supplies the steps, as SQLite's VFS sits below its pager. One
// set per system: posix/replace_steps.cpp, windows/replace_steps.cpp.
//
// Every step makes its calls through the FileSystem the steps were made
// with, and a step that fails returns the error of the call that failed.
// A step that refuses (a name taken, links unsupported) says so by that
// error, which the steps' own predicates tell apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/byte_sink.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/input_file.h"

namespace platform {

// Temporary names in the target's folder are one of these prefixes and six
// letters or digits (randomLetters): short, so that they fit wherever the
// file's own name fits. The new file's, and a backup's or another name of
// the old file's while it is made.
inline constexpr char kTempPrefix[] = ".rrtmp-";
inline constexpr char kBackupPrefix[] = ".rrold-";

class ReplaceSteps {
 public:
  // The files a replacement writes in the target's folder: the new file,
  // and the copy that stands for a backup where the file system gives no
  // second names.
  enum class NewFile : std::uint8_t { replacement, backupCopy };

  // What a replacement knows of the file it replaces.
  struct Target {
    bool exists = false;
    // Where the new content goes: the file's own name (links followed), or
    // the name a new file is created under.
    std::string path;
    FileIdentity identity;    // when it exists
    std::uint64_t size = 0;   // as it was found
    std::uint64_t links = 0;  // its names (hard links), this one included
  };

  virtual ~ReplaceSteps() = default;  // closes what the steps opened; a new file not put in place goes

  const Target& target() const { return target_; }

  // The set-user-ID and set-group-ID bits of the target that a new file was
  // not given, since it could not be given the target's owner and group.
  struct Dropped {
    bool setUserId = false;
    bool setGroupId = false;
  };
  const Dropped& dropped() const { return dropped_; }

  // The file replaced is file, which this run holds open (it loaded it, or
  // holds it for the replacement), under path: its own name, links followed.
  virtual SysError useOpenFile(const InputFile& file, const std::string& path) = 0;
  // The file replaced is whatever path leads to now, or nothing yet. A name
  // that leads to something other than a regular file is refused (a folder's
  // "Is a directory", notRegularFile()).
  virtual SysError lookUp(const std::string& path) = 0;
  // Whether path, as given (links followed again), still leads to the target.
  virtual bool stillLeadsTo(const std::string& path) = 0;

  // Creates the file in the target's folder. The replacement has no name
  // where the system allows it (until finishWriting), or otherwise a name
  // that begins with namePrefix from the start, removed if the process is
  // interrupted; a backup's copy is named so from the start. Where a list
  // set on a file afterwards cannot be the target's exactly (Windows), the
  // file has the target's access control list from its creation.
  virtual SysError create(NewFile file, const std::string& namePrefix) = 0;
  // Where its bytes go, and why they did not.
  virtual ByteSink& sink(NewFile file) = 0;
  virtual SysError sinkError(NewFile file) const = 0;
  // Gives it the target's attributes (a new target: those of a new file).
  virtual SysError giveAttributes(NewFile file) = 0;
  virtual SysError flush(NewFile file) = 0;
  // The file is complete: it gets its name where it had none, and its handle
  // is closed where nothing more is done through it.
  virtual SysError finishWriting(NewFile file) = 0;
  // Closes and removes it, unless it was put in place.
  virtual void discard(NewFile file) = 0;
  // Its name, which from now on is the caller's to rename or remove: the
  // steps no longer remove it (a backup's copy, once finished).
  virtual std::string release(NewFile file) = 0;

  // Puts the replacement in place of the target, replacing the file there.
  // open is the file replaced where this run holds it open: a system that
  // cannot put a new file in place of an open one closes it first (its lock
  // ends, its contents stay readable).
  virtual SysError putInPlace(InputFile* open) = 0;
  // Makes the rename last: the target's folder to disk, where the system
  // needs it.
  virtual SysError flushFolder() = 0;

  // Names, for the backup.
  virtual SysError link(const std::string& existing, const std::string& name) = 0;
  virtual SysError moveOver(const std::string& from, const std::string& to) = 0;
  virtual bool exists(const std::string& name) = 0;
  virtual void remove(const std::string& name) = 0;
  virtual bool nameTaken(SysError error) const = 0;
  virtual bool linksUnsupported(SysError error) const = 0;

  // Reading the target, for a copy: got is 0 at its end.
  virtual SysError openTarget(std::intptr_t& handle) = 0;
  virtual SysError readAt(std::intptr_t handle, std::span<std::byte> into, std::uint64_t offset, std::size_t& got) = 0;
  virtual void close(std::intptr_t handle) = 0;

  // While held, an interruption (a signal, a console's Ctrl+C) waits, so that
  // what is done meanwhile is done whole.
  virtual void holdInterruptions() = 0;
  virtual void releaseInterruptions() = 0;

 protected:
  Target target_;
  Dropped dropped_;
};

// The steps of this system, through fs.
std::unique_ptr<ReplaceSteps> systemReplaceSteps(FileSystem& fs);

// Six letters or digits, different on every call.
std::string randomLetters();

}  // namespace platform
