// Whole-file reads and writes for tests and the fixture tools.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

// The file's bytes; empty when it cannot be read.
std::vector<std::byte> readBytes(const std::filesystem::path& path);

// Writes bytes as the whole file; throws std::runtime_error when it cannot.
void writeBytes(const std::filesystem::path& path, const std::vector<std::byte>& bytes);

// Writes text as the whole file, byte for byte, as writeBytes does.
void writeText(const std::filesystem::path& path, const std::string& text);

// Takes every write permission away: mode 0444 on POSIX systems, the
// read-only attribute on Windows.
void makeReadOnly(const std::filesystem::path& path);

// A path from UTF-8 text, and a path as UTF-8 text, whatever the system's
// own encoding of paths.
std::filesystem::path utf8Path(const std::string& text);
std::string utf8Name(const std::filesystem::path& path);

}  // namespace fixture
