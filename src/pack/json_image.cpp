/*
 * Chooses between the two readers, lines or one document, and lets text held in memory be read
 * through the same kind of source as any other input.
 */
#include "pack/json_image.h"

#include <algorithm>
#include <cstring>

#include "pack/packer.h"
#include "rrfile/record_path.h"

JsonImage rrImageFromJson(const JsonSource& source, InputForm form) {
  JsonInput in(source);
  // The input is looked at only when the caller leaves the form open, and looking takes no bytes,
  // so either reader still starts at the beginning.
  const bool lines = form == InputForm::lines || (form == InputForm::byFirstMember && in.opensWithKey(kLinePathKey));
  return lines ? readLines(in) : readDocument(in);
}

JsonImage rrImageFromJson(std::string_view document, InputForm form) {
  std::size_t at = 0;
  const JsonSource source = [&document, &at](std::span<char> buffer) {
    const std::size_t n = std::min(buffer.size(), document.size() - at);
    if (n > 0) std::memcpy(buffer.data(), document.data() + at, n);
    at += n;
    return n;
  };
  return rrImageFromJson(source, form);
}

std::string faultSummary(const JsonImage& image) {
  if (image.faultCount < 2) return {};
  std::string line = std::to_string(image.faultCount) + " faults found";
  if (image.faultCount > image.faults.size())
    line += "; the first " + std::to_string(image.faults.size()) + " are shown";
  return line;
}
