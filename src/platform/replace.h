// Replacing a file so that nothing can spoil it: the new content is written
// to a new file beside the old one, given every attribute of the file it
// replaces, flushed to disk, and only then put in place by a rename; then the
// folder is flushed too. On any failure before the rename the old file is
// exactly as it was and no temporary file is left. The same on every system
// (replace.cpp); only its steps are the system's (replace_steps.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/byte_sink.h"
#include "platform/error.h"
#include "platform/input_file.h"

namespace platform {

struct ReplaceResult {
  enum class Outcome {
    replaced,
    cannotCreate,       // no new file could be made beside the old one
    writeFailed,        // writing, flushing, an attribute, naming or the rename failed
    changedMeanwhile,   // the name no longer leads to the file that was to be replaced
    createdMeanwhile,   // a file was made under a name that had none, and was left alone
    modifiedMeanwhile,  // another program changed the loaded file after it was read
    backupFailed,       // the backup of the file to be replaced could not be made
    folderNotFlushed,   // the new file is in place, but its folder could not be flushed
  };
  Outcome outcome = Outcome::replaced;
  SysError error;  // the error of the call that failed, if a call failed
  // Other names of the replaced file, which keep its old content.
  std::uint64_t otherLinks = 0;
  // The backup's path, when one was asked for and the file existed; with
  // replaced, folderNotFlushed and writeFailed (a rename that failed after
  // it) the backup is there, with backupFailed it could not be made.
  std::string backup;
  // The replaced file's set-user-ID and set-group-ID bits that the new file
  // did not get, since its owner and group could not be kept (as cp -p).
  bool setUserIdDropped = false;
  bool setGroupIdDropped = false;
  // Why the file replaced could not be locked, where its file system keeps
  // no locks (the replacement went on without one).
  SysError lockRefused;
};

// What a save writes over.
enum class Overwrite : std::uint8_t {
  loadedFile,  // the file loaded, by the name it was loaded by
  pathTarget,  // whatever the name leads to when the save begins
};

// Puts the bytes that produce writes into its sink in place of the file that
// path leads to (links followed; a link that leads nowhere yet gets its
// target created, as the shell's > does). produce returns false when it could
// not write them all.
//
// loaded is the file the run loaded, if any: produce may copy stretches of it
// from the file itself, so just before the rename its stamp must still be the
// one it had when its bytes were read, and no stretch taken again may have
// differed from what was read (loaded->changedMeanwhile(), which may also
// be why produce failed); otherwise modifiedMeanwhile, nothing replaced.
// The caller keeps loaded and its contents; but where loaded is the file
// replaced and the system cannot put a new file in place of an open one
// (Windows without its POSIX rename), the replacement closes it just before
// the rename, which ends its lock (a mark keeps other runs waiting until the
// new file is in place); its contents stay readable.
//
// With Overwrite::loadedFile, path is the name loaded was opened by, and that
// file is the one replaced: the new file takes its attributes from it, and
// just before the rename path must still lead to it (otherwise
// changedMeanwhile). With Overwrite::pathTarget the file there, if any, gives
// the attributes, is locked as InputFile locks a file it opens (waiting for
// another run that holds it, to after the rename; should the wait come, the
// lock of loaded goes first, so that two runs that write each other's input
// cannot wait for each other forever) and must still be there at the rename.
// A new file gets 0666 less the umask, and is made so that a file that
// another program makes under the name meanwhile is refused
// (createdMeanwhile), not replaced: by renameat2 with RENAME_NOREPLACE on
// Linux, a hard link then the temporary name removed on other POSIX systems,
// MoveFileEx without replacing on Windows.
//
// The attributes kept are the permission bits, the owner and group where the
// process may set them (where it may not, the set-user-ID and set-group-ID
// bits go, as with cp -p), and the extended attributes, the access control
// list among them; an extended attribute that the process may not set is
// skipped, but a mode or access control list that cannot be set fails the
// save. On
// Windows: the hidden, system, archive and not-indexed attributes, the
// creation time, the access control list, and the owner and group where the
// process may set them.
//
// With a backupSuffix, a file that is replaced is kept beside itself under
// its own name followed by the suffix (an existing backup is replaced): by a
// second name for it (a hard link) where the file system allows, else by a
// copy with its attributes, read to the old file's size, flushed to disk;
// either way just before the rename, so that the old file never stops
// existing. A backup that cannot be made fails the save (backupFailed) before
// anything is replaced; a rename that fails once the backup is made leaves
// the old file under both names (writeFailed, with backup set).
//
// What no system call can rule out: a file that another program moves into
// the place of an existing one between the last check and the rename is
// overwritten (there is no rename that compares first); a crash between
// naming the new file and the rename leaves it beside the old one under its
// temporary name, complete.
ReplaceResult replaceFile(const std::string& path, InputFile* loaded, Overwrite overwrite,
                          const std::function<bool(ByteSink&)>& produce, FileSystem& fs = systemFileSystem(),
                          const std::string& backupSuffix = {});

}  // namespace platform
