#include "dump/output.h"

#include <algorithm>
#include <cstring>

namespace {

// Enough for a megabyte to gather and the largest record that usually
// follows it; a larger request grows the buffer.
constexpr std::size_t kCapacity = (std::size_t{1} << 20) + (std::size_t{1} << 16);

}  // namespace

Output::Output(std::FILE* stream) : stream_(stream) { makeRoom(0); }

Output::Output(std::string& text) : collected_(&text) { makeRoom(0); }

Output::~Output() { flush(); }

void Output::append(std::string_view text) {
  char* at = room(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  end_ = at + text.size();
}

bool Output::flush() {
  handOver();
  if (stream_ != nullptr && !failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_) != 0)) failed_ = true;
  return !failed_;
}

void Output::handOver() {
  const auto size = static_cast<std::size_t>(end_ - begin_);
  if (size != 0 && !failed_) {
    if (collected_ != nullptr) {
      collected_->append(begin_, size);
    } else if (std::fwrite(begin_, 1, size, stream_) != size) {
      failed_ = true;
    }
  }
  end_ = begin_;
}

void Output::makeRoom(std::size_t n) {
  handOver();
  if (buffer_ != nullptr && capacity_ >= n) return;
  capacity_ = std::max(kCapacity, n);
  buffer_ = std::make_unique<char[]>(capacity_);
  begin_ = end_ = buffer_.get();
  limit_ = begin_ + capacity_;
}
