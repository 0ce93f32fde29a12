#include "rrfile/input_check.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/memory.h"
#include "rrfile/digest.h"

namespace {

// The most copied at once into a writer's room.
constexpr std::size_t kBlocksAtOnce = ByteWriter::kBufferSize / InputCheck::kBlock;
static_assert(kBlocksAtOnce >= 1);

}  // namespace

void InputCheck::begin(std::span<const std::byte> bytes, const platform::InputPages* pages) {
  clear();
  bytes_ = bytes;
  pages_ = pages;
}

void InputCheck::clear() {
  bytes_ = {};
  pages_ = nullptr;
  reached_ = 0;
  firstDigested_ = 0;
  digests_.clear();
  intact_ = true;
}

std::span<const std::byte> InputCheck::block(std::size_t index) const {
  const std::size_t begin = index * kBlock;
  return bytes_.subspan(begin, std::min(kBlock, bytes_.size() - begin));
}

void InputCheck::digestUpTo(std::size_t from, std::size_t upTo) {
  upTo = std::min(upTo, bytes_.size());
  if (digests_.empty()) firstDigested_ = std::min(from, upTo) / kBlock;
  for (std::size_t index = firstDigested_ + digests_.size(); index * kBlock < upTo; ++index) {
    digests_.push_back(digestOf(block(index)));
    reached_ = std::min((index + 1) * kBlock, bytes_.size());
  }
}

bool InputCheck::fail() const {
  intact_ = false;
  if (pages_ != nullptr) pages_->noteChanged();
  return false;
}

bool InputCheck::copyBlocks(std::size_t first, std::size_t last, std::byte* room) const {
  if (first < firstDigested_ || last >= firstDigested_ + digests_.size()) return fail();
  const std::byte* from = bytes_.data() + first * kBlock;
  const std::size_t size = std::min((last + 1) * kBlock, bytes_.size()) - first * kBlock;
  if (pages_ == nullptr) {
    std::memcpy(room, from, size);
  } else if (!pages_->copyOut({from, size}, room)) {
    return fail();
  }
  for (std::size_t index = first; index <= last; ++index) {
    const std::size_t at = (index - first) * kBlock;
    const std::size_t length = std::min(kBlock, size - at);
    if (digestOf({room + at, length}) != digests_[index - firstDigested_]) return fail();
  }
  return true;
}

bool InputCheck::copyTo(ByteWriter& out, std::size_t begin, std::size_t end) const {
  if (!intact_) return false;
  // A block only partly taken is copied whole to a block of its own, and
  // the blocks wholly taken straight into the writer's room.
  std::unique_ptr<std::byte[]> edge;
  while (begin < end) {
    const std::size_t first = begin / kBlock;
    const bool whole = begin % kBlock == 0;
    std::size_t last = first;
    if (whole) {
      // As many whole blocks as the room holds, up to the last whole one.
      const std::size_t wholeEnd = end == bytes_.size() ? end : end / kBlock * kBlock;
      const std::size_t wholeBlocks = wholeEnd > begin ? (wholeEnd - begin + kBlock - 1) / kBlock : 0;
      if (wholeBlocks > 0) {
        last = first + std::min(wholeBlocks, kBlocksAtOnce) - 1;
        const std::size_t size = std::min((last + 1) * kBlock, end) - begin;
        std::byte* room = out.claim(size);
        if (!copyBlocks(first, last, room)) {
          out.stop();
          return false;
        }
        begin += size;
        continue;
      }
    }
    if (!edge) edge = platform::uninitializedArray<std::byte>(kBlock);
    if (!copyBlocks(first, first, edge.get())) {
      out.stop();
      return false;
    }
    const std::size_t blockEnd = std::min((first + 1) * kBlock, end);
    out.writeBytes({edge.get() + (begin - first * kBlock), blockEnd - begin});
    begin = blockEnd;
  }
  return true;
}

bool InputCheck::fetch(std::size_t begin, std::size_t end, std::vector<std::byte>& into) const {
  into.clear();
  if (!intact_) return false;
  if (begin >= end) return true;
  const std::size_t first = begin / kBlock;
  const std::size_t last = (end - 1) / kBlock;
  std::vector<std::byte> blocks(std::min((last + 1) * kBlock, bytes_.size()) - first * kBlock);
  if (!copyBlocks(first, last, blocks.data())) return false;
  const auto from = blocks.begin() + static_cast<std::ptrdiff_t>(begin - first * kBlock);
  into.assign(from, from + static_cast<std::ptrdiff_t>(end - begin));
  return true;
}

InputCheck& loadedInput() {
  static InputCheck input;
  return input;
}
