// The one buffered writer of the dump's views: characters are put straight
// into a large buffer and handed to the stream (or collected in a string) in
// pieces of about a megabyte. A stream is written on a thread of the
// writer's own, while the next piece is filled (where the system gives no
// thread, in the caller's, between pieces); nothing else may write to the
// stream until flush() returns or the writer is gone. A write the stream
// refuses is remembered: what follows is dropped, and flush() says so, so
// that the run can fail.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

class Output {
 public:
  explicit Output(std::FILE* stream);
  // Collects everything in text instead, which must outlive the writer.
  explicit Output(std::string& text);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Room for at least n more characters: write them from the pointer
  // returned, then say where they end with advance().
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - end_) < n) makeRoom(n);
    return end_;
  }
  void advance(char* end) { end_ = end; }

  void put(char c) {
    *room(1) = c;
    ++end_;
  }
  void append(std::string_view text);
  // A whole number (a fraction's digits differ between C++ libraries: see
  // decimal::putFixed and putShortest).
  template <typename Number>
  void number(Number value) {
    static_assert(std::is_integral_v<Number>);
    char* at = room(kNumberRoom);
    end_ = std::to_chars(at, at + kNumberRoom, value).ptr;
  }
  // Ends a line, handing the text over once enough has gathered.
  void endLine() {
    put('\n');
    if (static_cast<std::size_t>(end_ - begin_) >= kHandOverAt) handOver();
  }
  // The same, the line written up to end in room that left one more
  // character for its end.
  void endLine(char* end) {
    *end++ = '\n';
    end_ = end;
    if (static_cast<std::size_t>(end_ - begin_) >= kHandOverAt) handOver();
  }

  // Hands everything gathered over and waits until it is written; false once
  // any of it could not be written (the stream's error stays set too).
  bool flush();

  static constexpr std::size_t kNumberRoom = 24;

 private:
  static constexpr std::size_t kHandOverAt = std::size_t{1} << 20;
  class Writer;
  void makeRoom(std::size_t n);
  // Gives what is gathered to the stream's writer or the string, and starts
  // an empty buffer.
  void handOver();

  std::FILE* stream_ = nullptr;
  std::string* collected_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::unique_ptr<char[]> spare_;  // with a writer thread: the piece it writes
  std::size_t spareCapacity_ = 0;
  char* begin_ = nullptr;
  char* end_ = nullptr;
  char* limit_ = nullptr;
  bool failed_ = false;
  std::unique_ptr<Writer> writer_;  // a stream's; ended first, once idle
};
