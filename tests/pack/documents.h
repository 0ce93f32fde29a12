// What rrpack's tests pack: the JSON that rrdump prints for a file, made in
// memory, and documents too large to hold, made a buffer at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pack/json_image.h"
#include "tool_runner.h"

namespace fixture {

// What a save of the loaded bytes writes; none when they do not load.
std::optional<std::vector<std::byte>> savedForm(const std::vector<std::byte>& bytes);

// rrdump --json and rrdump --jsonl of the loaded bytes, made in memory.
std::string jsonDumpOf(const std::vector<std::byte>& bytes);
std::string jsonLinesDumpOf(const std::vector<std::byte>& bytes);

// The bytes rrpack writes for a document in form: its image, loaded and
// saved; error holds its first fault, or says that the image does not load.
std::vector<std::byte> packed(const std::string& document, std::string& error,
                              InputForm form = InputForm::byFirstMember);

// A run of the built rrpack on text written into dir as in (IN.json, or
// IN.jsonl for lines), packed into OUT.RR, which holds three bytes before and
// still does when the text is refused; out is OUT.RR after the run.
struct PackRun {
  RunResult run;
  std::vector<std::byte> out;
};
PackRun packWithTool(const ScratchDir& dir, const std::string& text, const std::string& in = "IN.json");

// A document made of pieces in turn, some repeated many times, which is
// never held whole: given to a reader a buffer at a time, or written into a
// descriptor.
class MadeDocument {
 public:
  MadeDocument& then(std::string text);
  // times pieces, the i-th (from 0) made by piece(i).
  MadeDocument& repeated(std::uint64_t times, std::function<std::string(std::uint64_t)> piece);
  MadeDocument& repeated(std::uint64_t times, const std::string& piece);

  // The document from its start, as rrpack's reader takes it.
  JsonSource source() const;
  // Writes the whole document into fd; false when fd takes no more (its
  // reader has gone).
  bool writeTo(int fd) const;

 private:
  struct Part {
    std::uint64_t times;
    std::function<std::string(std::uint64_t)> piece;
  };
  std::vector<Part> parts_;
};

}  // namespace fixture
