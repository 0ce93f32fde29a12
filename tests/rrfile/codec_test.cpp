/*
 * Pins down the byte layer with data held in memory: counted reads, strings taken from a pool, and
 * buffered little-endian output. The read tests wrap a byte vector in a reader and check the
 * value, the position and the end flag together, because running out of data is reported through
 * that flag. The write tests push values through a writer into a sink and call finish before
 * judging the result, since bytes may still sit in the buffer until then.
 */
#include "rrfile/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Copies by the string's stored length, so a zero byte inside the string is kept.
std::vector<std::byte> text(const std::string& s) {
  std::vector<std::byte> out;
  for (const char c : s) out.push_back(static_cast<std::byte>(c));
  return out;
}

TEST(ByteReader, ByteFieldIsZeroExtendedAndAllOnesAtTheEnd) {
  // 0xC8 has its top bit set: sign extension would give -56 instead of 200.
  const auto data = bytes({0xC8});
  ByteReader in(data);
  std::uint16_t field = 0;
  in.readByteField(field);
  EXPECT_EQ(field, 200);
  EXPECT_FALSE(in.metEnd());
  std::int16_t atEnd = 0;
  // The end flag rises on the read that finds no byte, not on the one that takes the last byte.
  // All ones in a signed 16-bit field is -1.
  in.readByteField(atEnd);
  EXPECT_EQ(atEnd, -1);
  EXPECT_TRUE(in.metEnd());
}

TEST(ByteReader, RequireRefusesACountTheDataCannotHold) {
  const auto data = bytes({1, 2, 3});
  ByteReader in(data);
  EXPECT_TRUE(in.require(3));
  EXPECT_FALSE(in.metEnd());
  // A refused count raises the end flag yet consumes nothing, so the position stays at 0.
  EXPECT_FALSE(in.require(4));
  EXPECT_TRUE(in.metEnd());
  EXPECT_EQ(in.position(), 0u);
}

struct StringCase {
  std::string name;
  std::vector<std::byte> data;
  const char* expected;  // none: the field stays none
  std::size_t endsAt;
  bool metEnd;
};

TEST(StringPool, HandsOutSeparateRoomAcrossBlocks) {
  StringPool pool;
  std::vector<char*> pieces;
  for (int i = 0; i < 2000; ++i) {
    char* p = pool.allocate(100);
    ASSERT_NE(p, nullptr);
    std::memset(p, 'a' + i % 26, 100);
    pieces.push_back(p);
  }
  // Checked only after all 2000 pieces are filled, so a later piece overlapping an earlier one's
  // last byte would show.
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(pieces[static_cast<std::size_t>(i)][99], 'a' + i % 26);
  char* large = pool.allocate(1 << 20);
  ASSERT_NE(large, nullptr);
  large[(1 << 20) - 1] = 'z';
  pool.clear();
}

TEST(CountedString, ReadsAsTheFormatSays) {
  std::vector<std::byte> long255 = bytes({255});
  for (int i = 0; i < 255; ++i) long255.push_back(std::byte{'L'});
  const std::string expected255(255, 'L');
  auto withNewline = bytes({5});
  for (auto b : text("a\nb\nc")) withNewline.push_back(b);
  // The explicit length 5 matters: built from the bare literal, the string would end at the zero
  // after "ab".
  auto withZero = bytes({5});
  for (auto b : text(std::string("ab\0cd", 5))) withZero.push_back(b);
  auto cutShort = bytes({5, 'a', 'b'});

  const StringCase cases[] = {
      {"empty", bytes({0, 'x'}), nullptr, 1, false},     {"one", bytes({1, 'Q', 'x'}), "Q", 2, false},
      {"255", long255, expected255.c_str(), 256, false}, {"newline", withNewline, "a\nb\nc", 6, false},
      {"zero inside", withZero, "ab", 6, false},         {"cut short", cutShort, nullptr, 3, true},
      {"no length byte", {}, nullptr, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteReader in(c.data);
    char* out = nullptr;
    // Even a string cut short returns true. With length 5 and two bytes left, the field stays
    // null, the position moves to 3 and only the end flag tells.
    EXPECT_TRUE(in.readCountedString(out));
    if (c.expected == nullptr) {
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_STREQ(out, c.expected);
    }
    EXPECT_EQ(in.position(), c.endsAt);
    EXPECT_EQ(in.metEnd(), c.metEnd);
    releaseString(out);
    EXPECT_EQ(out, nullptr);
  }
}

TEST(ByteWriter, WritesWordsAndDwordsLittleEndian) {
  VectorSink sink;
  ByteWriter w(sink);
  w.write(std::uint16_t{0x1234});
  // -2 is 0xFFFFFFFE, so its low byte FE comes first.
  w.write(std::int32_t{-2});
  w.writeZeros(2);
  EXPECT_EQ(w.position(), 8u);
  ASSERT_TRUE(w.finish());
  EXPECT_EQ(sink.bytes, bytes({0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0}));
}

// Takes the first `room` bytes, then refuses.
class ShortSink final : public ByteSink {
 public:
  explicit ShortSink(std::size_t room) : room_(room) {}
  bool append(std::span<const std::byte> more) override {
    // A piece is taken whole or not at all: with room for 10, a piece of 6 fits and a second 6 is
    // refused, leaving taken at 6.
    if (more.size() > room_) return false;
    room_ -= more.size();
    taken += more.size();
    return true;
  }
  bool overwrite(std::size_t, std::span<const std::byte>) override { return true; }
  std::size_t taken = 0;

 private:
  std::size_t room_;
};

TEST(ByteWriter, LargeOutputReachesTheSinkInPiecesAndARefusalSticks) {
  const std::vector<std::byte> block(100000, std::byte{7});
  VectorSink sink;
  ByteWriter w(sink);
  for (int i = 0; i < 10; ++i) w.writeBytes(block);
  EXPECT_EQ(w.position(), 1000000u);
  EXPECT_LT(sink.bytes.size(), 1000000u);  // buffered, not all handed over yet
  ASSERT_TRUE(w.finish());
  EXPECT_EQ(sink.bytes.size(), 1000000u);

  ShortSink full(300000);
  ByteWriter refused(full);
  for (int i = 0; i < 10; ++i) refused.writeBytes(block);
  // The results of the single writes are not looked at; an earlier refusal must still surface
  // here.
  EXPECT_FALSE(refused.finish());
  EXPECT_LE(full.taken, 300000u);
}

}  // namespace
