// The run of carshufl: the command line read, the file loaded, its cars
// shuffled and the result written back under the same name (or to the
// output file), with the exit status.
#pragma once

#include <span>
#include <string>

#include "platform/input_file.h"

// Runs the tool on its command line (args[0] is the tool's name) and returns
// the exit status: 0 after a successful save, a dry run whose load succeeded,
// the help or the version; 1 after the usage text, a wrong command line
// (binary data to a terminal among them), a failed load or a failed save.
// With an output that is a stream (platform/write_stream.h) the result is
// written there straight, and when that is standard output the run's own
// lines and messages go to standard error.
// Every call to the file system goes through fs, except the listing of the
// file's folder that explains a name left missing by the upper-casing.
int runCarshufl(std::span<const std::string> args, platform::FileSystem& fs = platform::systemFileSystem());
