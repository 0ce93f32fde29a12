// What standard error says about a load or a save beyond the messages of the
// format: the system's reason for a failure, as "PROGRAM: NAME: reason", and
// the notes a user should see even when the run goes on.
#pragma once

#include <string>
#include <string_view>

#include "rrfile/container.h"

// After a load: its cause when it failed; when the file is open but the file
// system keeps no locks, a note that the run goes on without one (a stream,
// such as a pipe, has no lock to keep and gets none).
void reportLoad(std::string_view program, const std::string& name, const LoadResult& result,
                const platform::InputFile& file);

// After a save to name: the cause of a failure, or what the user should know
// of a save that went through (a folder that could not be flushed, set-ID
// bits dropped, other names of the file that keep its old content), and the
// note on a file system without locks. A loaded file that another program
// changed is named as loaded, when that is not name.
void reportSave(std::string_view program, const std::string& name, const SaveResult& result,
                const std::string& loadedName = {});
