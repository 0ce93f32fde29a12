// Buffered output for the dump's views: text is collected and handed to the
// stream in large pieces.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The text not yet handed over, to append to.
  std::string& text() { return text_; }
  // Ends a line, handing the text over once enough has gathered.
  void endLine();
  // Hands over what has gathered, then text, without copying it.
  void write(std::string_view text);
  void flush();

 private:
  std::FILE* stream_;
  std::string text_;
};
