/*
 * Converts between a RecordPath and its jq spelling. Reading accepts one spelling per path, so
 * text that is read and written again comes back identical. Keys are shared through kDocumentKeys,
 * whose order must match DocumentPart because the position is cast to the enum.
 */
#include "rrfile/record_path.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace {

void appendIndex(std::string& path, std::uint64_t index) {
  path += '[';
  path += std::to_string(index);
  path += ']';
}

// "[N]" at the start of text, taken from it; none unless N is an index as
// pathText writes it.
std::optional<std::uint64_t> takeIndex(std::string_view& text) {
  // The shortest index is "[0]".
  if (text.size() < 3 || text.front() != '[') return std::nullopt;
  const char* const digits = text.data() + 1;
  const char* const end = text.data() + text.size();
  std::uint64_t value = 0;
  // Parsing into an unsigned type refuses a minus sign, and overflow sets error.
  const auto [stop, error] = std::from_chars(digits, end, value);
  if (error != std::errc{} || stop == digits || stop == end || *stop != ']') return std::nullopt;
  // "[0]" passes, "[01]" does not.
  if (*digits == '0' && stop - digits > 1) return std::nullopt;
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  // From "[12].cars[3]" this leaves ".cars[3]".
  text.remove_prefix(static_cast<std::size_t>(stop + 1 - text.data()));
  return value;
}

}  // namespace

std::string pathText(const RecordPath& path) {
  std::string text = ".";
  text += documentKey(path.part);
  if (!isRecordList(path.part)) return text;
  appendIndex(text, path.index);
  // isCar belongs with trains only; readRecordPath refuses cars under another list.
  if (path.isCar) {
    text += '.';
    text += kCarsKey;
    appendIndex(text, path.car);
  }
  return text;
}

std::optional<RecordPath> readRecordPath(std::string_view text) {
  if (!text.starts_with('.')) return std::nullopt;
  text.remove_prefix(1);
  for (std::size_t p = 0; p < kDocumentParts; ++p) {
    const std::string_view key = kDocumentKeys[p];
    if (!text.starts_with(key)) continue;
    std::string_view rest = text.substr(key.size());
    RecordPath path;
    path.part = static_cast<DocumentPart>(p);
    if (!isRecordList(path.part)) {
      // A mismatch moves on to the next key, since one key could begin another.
      if (!rest.empty()) continue;
      return path;
    }
    const std::optional<std::uint64_t> index = takeIndex(rest);
    if (!index) continue;
    path.index = *index;
    if (rest.empty()) return path;
    if (path.part != DocumentPart::trains || !rest.starts_with('.') || !rest.substr(1).starts_with(kCarsKey)) continue;
    rest.remove_prefix(1 + kCarsKey.size());
    const std::optional<std::uint64_t> car = takeIndex(rest);
    // Nothing may follow the car's index.
    if (!car || !rest.empty()) continue;
    path.isCar = true;
    path.car = *car;
    return path;
  }
  return std::nullopt;
}
