// A file that a tool reads once from its start to its end, as a C stream:
// the name as UTF-8, or "-" for standard input.
#pragma once

#include <cstdio>
#include <string>

#include "platform/error.h"

namespace platform {

// Opens name for reading in binary; "-" gives standard input, put in binary
// mode where the system has another. A folder is refused ("Is a directory");
// a pipe, a FIFO or a device is read as a stream. On failure stream is null.
SysError openReadStream(const std::string& name, std::FILE*& stream);

// Closes a stream from openReadStream; standard input stays open.
void closeReadStream(std::FILE* stream);

}  // namespace platform
