#include "dump/output.h"

namespace {

constexpr std::size_t kFlushAt = std::size_t{1} << 20;

}  // namespace

void Output::endLine() {
  text_ += '\n';
  if (text_.size() >= kFlushAt) flush();
}

void Output::write(std::string_view text) {
  flush();
  std::fwrite(text.data(), 1, text.size(), stream_);
}

void Output::flush() {
  std::fwrite(text_.data(), 1, text_.size(), stream_);
  text_.clear();
}
