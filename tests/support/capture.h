// Capturing what in-process code prints on standard output, and a clean
// slate of the tool's process-wide state for each test.
#pragma once

#include <functional>
#include <string>

namespace fixture {

// Runs action and returns everything it printed on standard output.
std::string captureStdout(const std::function<void()>& action);

// Frees every list and the registry and zeroes the header and trailer, then
// (with lists) creates the start-up lists as the tool does.
void resetState(bool withLists = true);

}  // namespace fixture
