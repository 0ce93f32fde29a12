// The check of bytes a save takes again from its input: the digest changes
// with any byte, a copy of bytes whose blocks still hold what the load saw
// is those bytes, and one that takes a block another program changed fails
// and says so.
#include "rrfile/input_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rrfile/digest.h"

namespace {

std::vector<std::byte> patterned(std::size_t size) {
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

TEST(Digest, EqualBytesGiveEqualDigestsAndAnyChangedByteAnother) {
  for (const std::size_t size : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 63u, 64u, 127u, 128u, 129u, 1000u, 65536u}) {
    SCOPED_TRACE(size);
    std::vector<std::byte> bytes = patterned(size);
    const std::vector<std::byte> copy = bytes;
    const std::uint64_t digest = digestOf(bytes);
    EXPECT_EQ(digestOf(copy), digest);
    for (std::size_t at = 0; at < size; at += size > 1000 ? 97 : 1) {
      for (const unsigned flip : {1u, 0x80u, 0xFFu}) {
        bytes[at] ^= static_cast<std::byte>(flip);
        ASSERT_NE(digestOf(bytes), digest) << "byte " << at << " ^ " << flip;
        bytes[at] ^= static_cast<std::byte>(flip);
      }
    }
    // The length counts: a zero byte more is another digest.
    bytes.push_back(std::byte{0});
    EXPECT_NE(digestOf(bytes), digest);
  }
}

// A file's pages as another program may leave them: what a copy reads at
// one byte may be changed.
class ChangingPages final : public platform::InputPages {
 public:
  void doneWith(std::span<const std::byte>) const override {}
  bool locate(std::span<const std::byte>, std::intptr_t&, std::uint64_t&) const override { return false; }
  bool copyOut(std::span<const std::byte> bytes, std::byte* into) const override {
    ++copies;
    std::memcpy(into, bytes.data(), bytes.size());
    const auto begin = static_cast<std::size_t>(bytes.data() - base);
    if (changedAt >= begin && changedAt < begin + bytes.size()) into[changedAt - begin] ^= std::byte{1};
    return true;
  }
  const std::byte* base = nullptr;
  std::size_t changedAt = SIZE_MAX;
  mutable int copies = 0;
};

constexpr std::size_t kBlock = InputCheck::kBlock;

TEST(InputCheck, BytesTakenAgainAreTheBytesWhereNoBlockChanged) {
  const std::vector<std::byte> bytes = patterned(5 * kBlock + 123);
  ChangingPages pages;
  pages.base = bytes.data();
  InputCheck check;
  check.begin(bytes, &pages);
  check.reach(100, bytes.size());
  // Stretches within a block, across blocks, of whole blocks, to the end.
  const std::pair<std::size_t, std::size_t> stretches[] = {{100, 200},
                                                           {kBlock - 5, kBlock + 5},
                                                           {kBlock, 3 * kBlock},
                                                           {2 * kBlock + 1, 5 * kBlock + 123},
                                                           {100, 5 * kBlock + 123}};
  for (const auto& [begin, end] : stretches) {
    std::vector<std::byte> taken;
    ASSERT_TRUE(check.fetch(begin, end, taken)) << begin << " to " << end;
    EXPECT_EQ(taken, std::vector<std::byte>(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                             bytes.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  EXPECT_TRUE(check.intact());
  EXPECT_FALSE(pages.changedMeanwhile());

  // Another program changes a byte of the fourth block: bytes of other
  // blocks are still taken, those of that block never.
  pages.changedAt = 3 * kBlock + 10;
  std::vector<std::byte> taken;
  EXPECT_TRUE(check.fetch(kBlock, 3 * kBlock, taken));
  EXPECT_FALSE(check.fetch(3 * kBlock + 500, 3 * kBlock + 600, taken));
  EXPECT_TRUE(taken.empty());
  EXPECT_FALSE(check.intact());
  EXPECT_TRUE(pages.changedMeanwhile());
  // Nothing more is taken once a block differed.
  EXPECT_FALSE(check.fetch(100, 200, taken));
}

TEST(InputCheck, AWriterStopsAtTheFirstBlockThatChanged) {
  const std::vector<std::byte> bytes = patterned(9 * kBlock);
  ChangingPages pages;
  pages.base = bytes.data();
  pages.changedAt = 7 * kBlock;
  InputCheck check;
  check.begin(bytes, &pages);
  check.reach(0, bytes.size());
  VectorSink sink;
  ByteWriter out(sink);
  EXPECT_FALSE(check.copyTo(out, 10, bytes.size()));
  EXPECT_FALSE(out.finish());
}

TEST(InputCheck, BytesNotReachedByTheLoadAreNeverTaken) {
  const std::vector<std::byte> bytes = patterned(4 * kBlock);
  ChangingPages pages;
  pages.base = bytes.data();
  InputCheck check;
  check.begin(bytes, &pages);
  check.reach(2 * kBlock + 1, 3 * kBlock);
  std::vector<std::byte> taken;
  EXPECT_FALSE(check.fetch(kBlock, kBlock + 10, taken));
}

TEST(InputCheck, TheRunsOwnMemoryIsTakenAsItIsAndBytesForViewsAreNeverSaved) {
  const std::vector<std::byte> bytes = patterned(3 * kBlock);
  InputCheck own;
  own.begin(bytes, nullptr);
  std::vector<std::byte> taken;
  ASSERT_TRUE(own.fetch(5, 2 * kBlock, taken));
  EXPECT_EQ(taken.size(), 2 * kBlock - 5);
  EXPECT_TRUE(own.intact());

  ChangingPages pages;
  pages.base = bytes.data();
  InputCheck views;
  views.begin(bytes, &pages, InputCheck::Use::views);
  ASSERT_TRUE(views.fetch(5, 2 * kBlock, taken));
  EXPECT_EQ(taken, std::vector<std::byte>(bytes.begin() + 5, bytes.begin() + 2 * kBlock));
  EXPECT_FALSE(views.intact());
  EXPECT_EQ(pages.copies, 0);
}

}  // namespace
