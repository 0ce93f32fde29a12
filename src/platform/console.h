// The console: the program's arguments as UTF-8 text, standard output and
// standard error carrying bytes exactly as written, and the lines that name
// the system's reason for a failure.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

// The command line, the program's own name first, as UTF-8 (on POSIX systems
// the bytes as given). Puts standard output and error in binary mode where
// the system has another. A standard stream the program was started without
// is held by one that refuses to be read or written, so that no file the
// program opens takes its place.
std::vector<std::string> startConsole(int argc, char** argv);

// Whether what is written to stream reaches a terminal (on Windows a
// console, also one that startConsole relays to).
bool isTerminal(std::FILE* stream);

// The line "PROGRAM: NAME: TEXT\n", NAME shown as cli::shownName shows it; a
// name within TEXT the caller shows so.
std::string causeLine(std::string_view program, std::string_view name, std::string_view text);

// That line on standard error.
void printCause(std::string_view program, std::string_view name, std::string_view text);
// The same with the system's text for error.
void printCause(std::string_view program, std::string_view name, SysError error);

}  // namespace platform
