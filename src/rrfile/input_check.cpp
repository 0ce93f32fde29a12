/*
 * Digests the input block by block ahead of the reader and, where digests are wanted, later hands
 * bytes back from copies whose digests still agree. begin() picks the mode; digestUpTo() appends
 * to digests_, whose entry i belongs to block firstDigested_ + i. copyTo() and fetch() both go
 * through copyInto(), which gets digested blocks from copyBlocks(). The first failure clears
 * intact_, and digest-checked copies then fail until begin() or clear().
 */
#include "rrfile/input_check.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/memory.h"
#include "rrfile/digest.h"

// A full piece in copyTo() is thus at least one block long, so cutting it back to a block's end
// leaves something to copy.
static_assert(ByteWriter::kBufferSize >= InputCheck::kBlock);

void InputCheck::begin(std::span<const std::byte> bytes, const platform::InputPages* pages, Use use) {
  clear();
  bytes_ = bytes;
  pages_ = pages;
  forViews_ = use == Use::views;
  digestsWanted_ = pages != nullptr && !forViews_;
  // Nothing to digest: every block counts as reached.
  if (!digestsWanted_) reached_ = SIZE_MAX;
}

// The edge_ buffer is kept for reuse; edgeBlock_ at SIZE_MAX marks it as holding no block.
void InputCheck::clear() {
  bytes_ = {};
  pages_ = nullptr;
  digestsWanted_ = false;
  forViews_ = false;
  reached_ = 0;
  firstDigested_ = 0;
  digests_.clear();
  intact_ = true;
  edgeBlock_ = SIZE_MAX;
}

std::span<const std::byte> InputCheck::block(std::size_t index) const {
  const std::size_t begin = index * kBlock;
  return bytes_.subspan(begin, std::min(kBlock, bytes_.size() - begin));
}

// Resumes after the last digested block. A first call with from 70000 and upTo 200000 digests
// blocks 1 to 3, as block 3 starts at 196608.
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
  const std::byte* from = bytes_.data() + first * kBlock;
  const std::size_t size = std::min((last + 1) * kBlock, bytes_.size()) - first * kBlock;
  // A block without a digest cannot be compared, so asking for one counts as a failure too.
  if (first < firstDigested_ || last >= firstDigested_ + digests_.size()) return fail();
  if (!pages_->copyOut({from, size}, room)) return fail();
  for (std::size_t index = first; index <= last; ++index) {
    const std::size_t at = (index - first) * kBlock;
    const std::size_t length = std::min(kBlock, size - at);
    if (digestOf({room + at, length}) != digests_[index - firstDigested_]) return fail();
  }
  return true;
}

bool InputCheck::copyInto(std::size_t begin, std::size_t end, std::byte* into) const {
  if (!digestsWanted_) {
    // The run's own memory, which nothing else changes; or bytes for views,
    // from which nothing is saved.
    if (end > begin) std::memcpy(into, bytes_.data() + begin, end - begin);
    return true;
  }
  if (!intact_) return false;
  while (begin < end) {
    const std::size_t first = begin / kBlock;
    const std::size_t blockBegin = first * kBlock;
    const std::size_t blockEnd = std::min(blockBegin + kBlock, bytes_.size());
    // From 65536 to 200000, blocks 1 and 2 go straight into place and the last 3392 bytes come
    // through edge_. A short final block counts as whole when end is the input's end.
    if (begin == blockBegin && end >= blockEnd && first != edgeBlock_) {
      // Whole blocks, straight into place.
      const std::size_t last = end == bytes_.size() ? (end - 1) / kBlock : end / kBlock - 1;
      if (!copyBlocks(first, last, into)) return false;
      const std::size_t size = std::min((last + 1) * kBlock, bytes_.size()) - begin;
      into += size;
      begin += size;
      continue;
    }
    if (first != edgeBlock_) {
      if (!edge_) edge_ = platform::uninitializedArray<std::byte>(kBlock);
      // copyBlocks() overwrites edge_ even when it fails, so the old label must go first.
      edgeBlock_ = SIZE_MAX;
      if (!copyBlocks(first, first, edge_.get())) return false;
      edgeBlock_ = first;
    }
    const std::size_t size = std::min(end, blockEnd) - begin;
    std::memcpy(into, edge_.get() + (begin - blockBegin), size);
    into += size;
    begin += size;
  }
  return true;
}

bool InputCheck::copyTo(ByteWriter& out, std::size_t begin, std::size_t end) const {
  while (begin < end) {
    // Pieces that fill the writer's room and, but for the last, end on a
    // block's end.
    std::size_t size = std::min(end - begin, ByteWriter::kBufferSize);
    if (begin + size < end && (begin + size) % kBlock < size) size -= (begin + size) % kBlock;
    if (!copyInto(begin, begin + size, out.claim(size))) {
      // The claimed room may already hold bytes that failed the comparison.
      out.stop();
      return false;
    }
    begin += size;
  }
  return true;
}

bool InputCheck::fetch(std::size_t begin, std::size_t end, std::vector<std::byte>& into) const {
  into.resize(end > begin ? end - begin : 0);
  if (copyInto(begin, end, into.data())) return true;
  into.clear();
  return false;
}

InputCheck& loadedInput() {
  static InputCheck input;
  return input;
}
