/*
 * Takes RR bytes to the JSON or the saved bytes that tests compare, running the load, dump, pack
 * and save code in the test's own process, and the built rrpack for packWithTool. Loading fills
 * state that the whole program shares, so savedForm and dumpOf reset it first and leave what they
 * loaded behind. A MadeDocument only lists its parts; source and writeTo each copy them into a
 * Runs of their own, which makes the pieces afresh, so one document can be read many times from
 * its start.
 */
#include "documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "capture.h"
#include "dump/json_view.h"
#include "dump/jsonl_view.h"
#include "dump/output.h"
#include "dump/walk.h"
#include "rrfile/container.h"
#include "files.h"

#ifndef _WIN32
#include <unistd.h>
#else
#include <io.h>
#endif

namespace fixture {

std::optional<std::vector<std::byte>> savedForm(const std::vector<std::byte>& bytes) {
  resetState();
  bool loaded = false;
  captureStdout([&] { loaded = loadRrImage(bytes, "T.RR", CarStorage::decoded).loaded; });
  if (!loaded) return std::nullopt;
  // The save takes no bytes: it writes the state that the load above has just filled, so nothing
  // may load or reset in between.
  return saveRrImage();
}

namespace {

// A view of the loaded bytes, made by make, written in memory.
std::string dumpOf(const std::vector<std::byte>& bytes, std::unique_ptr<DumpView> (*make)(Output&)) {
  resetState();
  captureStdout([&] { loadRrImage(bytes, "T.RR", CarStorage::decoded); });
  std::FILE* stream = scratchFile();
  if (stream == nullptr) {
    ADD_FAILURE() << "no temporary file for the dump";
    return {};
  }
  {
    // out lives in this block alone, so it is gone before the stream's position is taken as the
    // text's length and before the stream is closed.
    Output out(stream);
    walkLoadedFile("T.RR", *make(out));
  }
  std::string text(static_cast<std::size_t>(std::ftell(stream)), '\0');
  std::rewind(stream);
  const std::size_t got = std::fread(text.data(), 1, text.size(), stream);
  std::fclose(stream);
  text.resize(got);
  return text;
}

}  // namespace

std::string jsonDumpOf(const std::vector<std::byte>& bytes) { return dumpOf(bytes, makeJsonView); }

std::string jsonLinesDumpOf(const std::vector<std::byte>& bytes) { return dumpOf(bytes, makeJsonLinesView); }

std::vector<std::byte> packed(const std::string& document, std::string& error, InputForm form) {
  const JsonImage image = rrImageFromJson(document, form);
  error = image.error;
  if (!error.empty()) return {};
  const std::optional<std::vector<std::byte>> saved = savedForm(image.bytes);
  if (!saved) error = "the packed image does not load";
  return saved.value_or(std::vector<std::byte>{});
}

MadeDocument& MadeDocument::then(std::string text) {
  parts_.push_back({1, [text = std::move(text)](std::uint64_t) { return text; }});
  return *this;
}

MadeDocument& MadeDocument::repeated(std::uint64_t times, std::function<std::string(std::uint64_t)> piece) {
  parts_.push_back({times, std::move(piece)});
  return *this;
}

MadeDocument& MadeDocument::repeated(std::uint64_t times, const std::string& piece) {
  return repeated(times, [piece](std::uint64_t) { return piece; });
}

namespace {

// The next run of a made document's bytes, some 64 KiB of them at a time.
class Runs {
 public:
  using Piece = std::function<std::string(std::uint64_t)>;
  explicit Runs(std::vector<std::pair<std::uint64_t, Piece>> parts) : parts_(std::move(parts)) {}

  // The next run; empty at the end.
  const std::string& next() {
    run_.clear();
    // A run ends with the piece that reaches 64 KiB, so it may be longer: pieces of 6 bytes stop
    // at 10923 of them, 65538 bytes. Empty pieces and parts of 0 times are passed over, so an
    // empty run means the end and nothing else.
    while (run_.size() < (std::size_t{1} << 16) && part_ < parts_.size()) {
      if (done_ == parts_[part_].first) {
        ++part_;
        done_ = 0;
        continue;
      }
      run_ += parts_[part_].second(done_++);
    }
    return run_;
  }

 private:
  std::vector<std::pair<std::uint64_t, Piece>> parts_;
  std::size_t part_ = 0;
  std::uint64_t done_ = 0;
  std::string run_;
};

}  // namespace

JsonSource MadeDocument::source() const {
  std::vector<std::pair<std::uint64_t, Runs::Piece>> parts;
  for (const Part& part : parts_) parts.emplace_back(part.times, part.piece);
  auto runs = std::make_shared<Runs>(std::move(parts));
  auto left = std::make_shared<std::string>();
  auto at = std::make_shared<std::size_t>(0);
  // The position is held by shared pointers, so copies of this callable go on from one another
  // instead of starting again.
  return [runs, left, at](std::span<char> buffer) {
    if (*at == left->size()) {
      *left = runs->next();
      *at = 0;
    }
    // A read never crosses two runs, so it may fall short before the end: a run of 65538 bytes
    // fills a 4096-byte buffer 16 times, then gives 2. Only an empty run gives 0 for a buffer with
    // room.
    const std::size_t n = std::min(buffer.size(), left->size() - *at);
    std::memcpy(buffer.data(), left->data() + *at, n);
    *at += n;
    return n;
  };
}

bool MadeDocument::writeTo(int fd) const {
  std::vector<std::pair<std::uint64_t, Runs::Piece>> parts;
  for (const Part& part : parts_) parts.emplace_back(part.times, part.piece);
  Runs runs(std::move(parts));
  for (const std::string* run = &runs.next(); !run->empty(); run = &runs.next()) {
    std::size_t written = 0;
    while (written < run->size()) {
#ifndef _WIN32
      const ssize_t n = ::write(fd, run->data() + written, run->size() - written);
#else
      const int n = ::_write(fd, run->data() + written, static_cast<unsigned>(run->size() - written));
#endif
      if (n <= 0) return false;
      // A pipe may take part of a run, so the next write starts behind what it took.
      written += static_cast<std::size_t>(n);
    }
  }
  return true;
}

PackRun packWithTool(const ScratchDir& dir, const std::string& text, const std::string& in) {
  writeText(dir / in, text);
  const std::vector<std::byte> before{std::byte{1}, std::byte{2}, std::byte{3}};
  writeBytes(dir / "OUT.RR", before);
  PackRun result{runTool(RRPACK_PATH, {in, "OUT.RR"}, dir.path()), {}};
  result.out = readBytes(dir / "OUT.RR");
  return result;
}

}  // namespace fixture
