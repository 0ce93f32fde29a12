#include "driver/file_name.h"

#include "platform/paths.h"

std::string runFileName(std::string_view typed) {
  std::string name(typed);
  const auto separator = name.find_last_of(platform::kPathSeparators);
  const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
  for (std::size_t i = start; i < name.size(); ++i) {
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
  }
  return name;
}
