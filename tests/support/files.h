// Whole-file reads and writes for tests and the fixture tools.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace fixture {

// The file's bytes; empty when it cannot be read.
std::vector<std::byte> readBytes(const std::filesystem::path& path);

// Writes bytes as the whole file; throws std::runtime_error when it cannot.
void writeBytes(const std::filesystem::path& path, const std::vector<std::byte>& bytes);

}  // namespace fixture
