// Capturing what in-process code prints on standard output, and a clean
// slate of the tool's process-wide state for each test.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace fixture {

// A temporary file open for reading and writing, removed when it is closed,
// in a folder every system lets a test write to; none when it cannot be made.
std::FILE* scratchFile();

// Runs action and returns everything it printed on standard output.
std::string captureStdout(const std::function<void()>& action);

// Runs action and returns what it printed on standard output and error.
struct Printed {
  std::string out;
  std::string err;
};
Printed captureOutput(const std::function<void()>& action);

// Frees every list and the registry and zeroes the header and trailer, then
// (with lists) creates the start-up lists as the tool does.
void resetState(bool withLists = true);

}  // namespace fixture
