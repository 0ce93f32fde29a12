/*
 * Works on names split at the last path separator, so that the folder part keeps its bytes. Both
 * functions that build a name cut it with folderOf and fold the rest with upperCased, so the name
 * a run opens and the name looked for among the entries follow one rule.
 */
#include "driver/file_name.h"

#include "platform/paths.h"

namespace {

// The letters a to z of name become A to Z.
std::string upperCased(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

std::string_view folderOf(std::string_view name) {
  const auto separator = name.find_last_of(platform::kPathSeparators);
  return name.substr(0, separator == std::string_view::npos ? 0 : separator + 1);
}

std::string runFileName(std::string_view typed) {
  const std::string_view folder = folderOf(typed);
  return std::string(folder) + upperCased(typed.substr(folder.size()));
}

std::optional<std::string> otherCaseName(std::string_view typed, std::span<const std::string> entries) {
  const std::string_view folder = folderOf(typed);
  const std::string_view typedFile = typed.substr(folder.size());
  const std::string usedFile = upperCased(typedFile);
  if (usedFile.empty()) return std::nullopt;
  const std::string* meant = nullptr;
  for (const std::string& entry : entries) {
    // An exact entry ends the search at once, even after a candidate was found.
    if (entry == usedFile) return std::nullopt;
    if (upperCased(entry) != usedFile) continue;
    // The typed spelling wins wherever it stands, and once held is not displaced; otherwise the
    // smaller name wins, so the order of entries does not matter.
    const bool better = meant == nullptr || entry == typedFile || (*meant != typedFile && entry < *meant);
    if (better) meant = &entry;
  }
  if (meant == nullptr) return std::nullopt;
  return std::string(folder) + *meant;
}
