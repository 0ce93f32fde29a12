/*
 * Serves the reader bytes from a buffer that fill replaces whenever its last byte has been taken,
 * with a zero byte standing for the end. Read by lines, each '\n' found becomes a zero byte too,
 * which holds the reader until nextLine moves on. Strings gather in a fixed array; spill shortens
 * one that outgrows it, and PutEnd reports whole and cut strings alike.
 */
#include "pack/json_input.h"

#include "pack/utf8.h"

// After a spill the array holds the kept start and perhaps an unfinished character; together they
// must leave room for the next bytes.
static_assert(JsonInput::kKeptOfCut + 4 < JsonInput::kHeldText);

JsonInput::JsonInput(const JsonSource& source) : source_(source) {
  fill();
  // A source may give a few bytes at a time: enough to tell what begins.
  while (!atEnd_ && !drained_ && read_ < kFirstBytes) {
    const std::size_t more = source_(std::span<char>(buffer_.get() + read_, kBuffer - read_));
    if (more == 0) drained_ = true;
    read_ += more;
    last_ = buffer_.get() + read_ - 1;
  }
  if (read_ >= 3 && std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0) current_ += 3;
}

void JsonInput::fill() {
  // read_ is still the size of the buffer being left, so it is added before the source overwrites
  // it; Tell depends on this sum.
  consumed_ += read_;
  read_ = drained_ ? 0 : source_(std::span<char>(buffer_.get(), kBuffer));
  current_ = buffer_.get();
  if (read_ == 0) {
    atEnd_ = true;
    drained_ = true;
    buffer_[0] = '\0';
    last_ = current_;
  } else {
    last_ = current_ + read_ - 1;
  }
  if (line_ != 0 && !atEnd_) markLineEnd();
}

bool JsonInput::opensWithKey(std::string_view key) const {
  const char* at = current_;
  const char* const end = buffer_.get() + read_;
  const auto skipSpaces = [&] {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')) ++at;
  };
  skipSpaces();
  if (at == end || *at++ != '{') return false;
  skipSpaces();
  if (static_cast<std::size_t>(end - at) < key.size() + 2 || *at != '"') return false;
  return std::memcmp(at + 1, key.data(), key.size()) == 0 && at[1 + key.size()] == '"';
}

void JsonInput::markLineEnd() {
  const auto left = static_cast<std::size_t>(buffer_.get() + read_ - current_);
  lineEnd_ = static_cast<char*>(std::memchr(current_, '\n', left));
  if (lineEnd_ != nullptr) *lineEnd_ = '\0';
}

void JsonInput::readLines() {
  line_ = 1;
  if (!atEnd_) markLineEnd();
}

bool JsonInput::nextLine() {
  if (atEnd_) return false;
  ++line_;
  // The line ends on the buffer's last byte, so the next one starts in a new buffer. lineEnd_ is
  // cleared first because fill does not set it at the end of the input.
  if (lineEnd_ == last_) {
    lineEnd_ = nullptr;
    fill();
  } else {
    current_ = lineEnd_ + 1;
    markLineEnd();
  }
  return !atEnd_;
}

JsonInput::Ch* JsonInput::PutBegin() {
  held_ = 0;
  // The kept string and its size are set at its end; the rest only for a
  // cut one.
  if (textRead_.cut) {
    textRead_ = JsonText{};
    keptEnd_ = 0;
    checked_ = 0;
    dropped_ = 0;
  }
  return text_.data();
}

void JsonInput::spill() {
  JsonText& t = textRead_;
  const std::string_view fresh(text_.data() + checked_, held_ - checked_);
  std::size_t whole = fresh.size();
  if (t.wellFormed) {
    bool broken = false;
    whole = utf8::wholeCharacters(fresh, broken);
    if (broken) {
      t.wellFormed = false;
      whole = fresh.size();
    }
  }
  if (!t.cut) {
    t.cut = true;
    keptEnd_ = utf8::cutBefore({text_.data(), checked_ + whole}, kKeptOfCut);
  }
  // What is left is the start of a character, which the next bytes end.
  const std::size_t tail = fresh.size() - whole;
  std::memmove(text_.data() + keptEnd_, fresh.data() + whole, tail);
  // dropped_ + held_ stays the number of bytes put so far: 1024 ASCII bytes with a kept start of
  // 64 give 960 dropped and 64 held.
  dropped_ += checked_ + whole - keptEnd_;
  held_ = keptEnd_ + tail;
  checked_ = keptEnd_;
}

// The closing zero can itself cause the spill: a string of exactly 1024 bytes is cut when it is
// put, and its size is then the bytes dropped plus those before the zero.
std::size_t JsonInput::PutEnd(Ch*) {
  JsonText& t = textRead_;
  const std::size_t end = held_ - 1;  // before the zero put last
  if (!t.cut) {
    t.kept = {text_.data(), end};
    t.size = end;
    return held_;
  }
  const std::string_view rest(text_.data() + checked_, end - checked_);
  bool broken = false;
  if (t.wellFormed && utf8::wholeCharacters(rest, broken) != rest.size()) t.wellFormed = false;
  t.size = dropped_ + end;
  t.kept = {text_.data(), keptEnd_};
  text_[keptEnd_] = '\0';
  return keptEnd_ + 1;
}
