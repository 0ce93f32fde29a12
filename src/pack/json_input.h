// rrpack's input: the document read a buffer at a time from a source, as a
// stream in the form RapidJSON's reader takes (its Stream concept), which
// also holds the string being read.
//
// The reader runs in situ (kParseInsituFlag): it hands the characters of
// every string and key, escapes decoded, to this stream (PutBegin, Put,
// PutEnd) instead of a stack of its own. The stream holds a string of fewer
// than kHeldText bytes whole. Of a longer one it keeps only the start, at most
// kKeptOfCut bytes ending where a character ends, and counts the rest as it
// passes, checking that it is UTF-8; so no string, however long, takes more
// memory than that.
//
// The input may also be read a line at a time, as JSON Lines are (one value
// a line): each line then ends at its '\n' as the input does at its end, the
// reader seeing a zero byte there, until nextLine moves on to the next.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

// Where a document is read from: fills the buffer with up to its size in
// bytes and gives how many; 0 at the end of the document (or when it cannot
// be read, which the source itself keeps track of).
using JsonSource = std::function<std::size_t(std::span<char> buffer)>;

// The last string or key read.
struct JsonText {
  std::string_view kept;  // all of it, or the start of a cut one
  std::size_t size = 0;   // its bytes in all
  bool cut = false;       // kept is only its start
  // Of a cut string, whether all of its bytes are UTF-8 (a whole one is
  // there to check).
  bool wellFormed = true;
};

class JsonInput {
 public:
  using Ch = char;

  static constexpr std::size_t kBuffer = std::size_t{1} << 16;
  static constexpr std::size_t kHeldText = 1024;
  static constexpr std::size_t kKeptOfCut = 64;

  // Reads the first buffer, at least kFirstBytes of it where the input has
  // them; a byte order mark before the document is not part of it.
  explicit JsonInput(const JsonSource& source);
  static constexpr std::size_t kFirstBytes = 64;
  JsonInput(const JsonInput&) = delete;
  JsonInput& operator=(const JsonInput&) = delete;

  // The reader calls these for every byte: they stay small enough to be
  // inlined, and the refill is out of line. Peek gives a zero byte at the end.
  [[gnu::always_inline]] Ch Peek() const { return *current_; }
  [[gnu::always_inline]] Ch Take() {
    const Ch c = *current_;
    if (current_ < last_) {
      ++current_;
    } else if (!atEnd_) {
      fill();
    }
    return c;
  }
  std::size_t Tell() const { return consumed_ + static_cast<std::size_t>(current_ - buffer_.get()); }

  // The string being read: begun, given a character at a time, ended. The
  // reader passes on what PutBegin gives and PutEnd's count, less one for
  // the zero it puts last: the string when it is held whole, else its
  // kept start.
  Ch* PutBegin();
  [[gnu::always_inline]] void Put(Ch c) {
    if (held_ >= kHeldText) spill();
    text_[held_++] = c;
  }
  std::size_t PutEnd(Ch* begin);

  // Moves the plain bytes of a string next in the buffer (neither a quote,
  // a backslash nor a control byte) into the string being read, eight at a
  // time, and stops before any other byte, or where fewer than nine bytes
  // are left in the buffer (Take reads on from there).
  [[gnu::always_inline]] void copyPlain() {
    for (;;) {
      if (last_ - current_ < 8) return;
      if (held_ > kHeldText) spill();
      const std::size_t plain = plainOfNextEight();
      std::memcpy(text_.data() + held_, current_, 8);
      current_ += plain;
      held_ += plain;
      if (plain < 8) return;
    }
  }

  // The last string read, until the next begins.
  const JsonText& text() const { return textRead_; }

  // True once every byte of the input has been taken: the reader sees a zero
  // byte as the end, so a document followed by one has not reached it.
  bool atEnd() const { return atEnd_; }

  // Whether the input begins with an object whose first key is key, as
  // written without escapes (spaces aside), as far as its first bytes show.
  bool opensWithKey(std::string_view key) const;

  // Reads the input a line at a time from here on, which must be its start:
  // the first line is line 1.
  void readLines();
  // From the end of the line being read (atLineEnd) to the start of the
  // next; false when the input ends there.
  bool nextLine();
  // The line being read, from 1; 0 when the input is not read by lines.
  std::size_t line() const { return line_; }
  // True where the reader stops at a zero byte that is no byte of the input:
  // the end of the input, or the end of the line being read.
  bool atLineEnd() const { return atEnd_ || (current_ == lineEnd_ && lineEnd_ != nullptr); }

 private:
  void fill();
  // Read by lines: where the line being read ends in the buffer, its '\n'
  // made a zero byte; none while it goes on beyond the buffer.
  void markLineEnd();
  // Makes room in the string being read: checks the bytes not yet checked
  // and keeps only the start and a character that the bytes held cut short.
  void spill();

  // How many of the next eight bytes (at least nine are left) are plain,
  // in order: 8 when all are.
  [[gnu::always_inline]] std::size_t plainOfNextEight() const {
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kHighs = 0x8080808080808080U;
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&w, current_, sizeof w);
    } else {
      for (std::size_t i = 0; i < sizeof w; ++i) w |= std::uint64_t{static_cast<unsigned char>(current_[i])} << (8 * i);
    }
    const std::uint64_t quote = w ^ (kOnes * 0x22U);
    const std::uint64_t backslash = w ^ (kOnes * 0x5CU);
    // The high bit of every byte that is 0 in quote or in backslash, or below
    // 0x20 in w; bytes above the first such byte may be marked wrongly.
    const std::uint64_t hit = ((quote - kOnes) & ~quote & kHighs) | ((backslash - kOnes) & ~backslash & kHighs) |
                              ((w - kOnes * 0x20U) & ~w & kHighs);
    return static_cast<std::size_t>(std::countr_zero(hit) / 8);
  }

  const JsonSource& source_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBuffer);
  char* current_ = nullptr;
  char* last_ = nullptr;  // the last byte read
  std::size_t read_ = 0;
  std::size_t consumed_ = 0;
  bool atEnd_ = false;
  bool drained_ = false;  // the source gave its last byte
  std::size_t line_ = 0;
  char* lineEnd_ = nullptr;

  // The string being read; eight bytes beyond kHeldText for copyPlain.
  std::array<char, kHeldText + 8> text_{};
  std::size_t held_ = 0;
  // Of a cut string: where its kept start ends, where the bytes not yet
  // checked begin, and how many bytes it had that are no longer held.
  std::size_t keptEnd_ = 0;
  std::size_t checked_ = 0;
  std::size_t dropped_ = 0;
  JsonText textRead_;
};
