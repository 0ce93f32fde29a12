// Replacing a file so that nothing can spoil it: the new content is written
// to a new file beside the old one, given every attribute of the file it
// replaces, flushed to disk, and only then put in place by a rename; then the
// folder is flushed too. On any failure before the rename the old file is
// exactly as it was and no temporary file is left.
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
    cannotCreate,      // no new file could be made beside the old one
    writeFailed,       // writing, flushing, an attribute, naming or the rename failed
    changedMeanwhile,  // the name no longer leads to the file that was to be replaced
    folderNotFlushed,  // the new file is in place, but its folder could not be flushed
  };
  Outcome outcome = Outcome::replaced;
  SysError error;  // the error of the call that failed, if a call failed
  // Other names of the replaced file, which keep its old content.
  std::uint64_t otherLinks = 0;
};

// Puts the bytes that produce writes into its sink in place of the file at
// path. produce returns false when it could not write them all.
//
// With replaced, the run replaces that file, which it loaded: the new file
// takes its attributes from it, and just before the rename the name must
// still lead to it. Otherwise path is used as given: the file there (links
// followed), if any, gives its attributes; a new file gets 0666 less the
// umask.
//
// The attributes kept are the permission bits, the owner and group where the
// process may set them, and the extended attributes, the access control list
// among them; an extended attribute that the process may not set is skipped,
// but a mode or access control list that cannot be set fails the save.
ReplaceResult replaceFile(const std::string& path, const InputFile* replaced,
                          const std::function<bool(ByteSink&)>& produce, FileSystem& fs = systemFileSystem());

// True when path leads (links followed) to file.
bool leadsTo(const std::string& path, const InputFile& file, FileSystem& fs = systemFileSystem());

}  // namespace platform
