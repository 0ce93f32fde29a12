#include "web/api.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/file_name.h"
#include "driver/options.h"
#include "driver/shuffle.h"
#include "dump/html_view.h"
#include "dump/json_view.h"
#include "dump/output.h"
#include "dump/svg_view.h"
#include "dump/text_view.h"
#include "dump/walk.h"
#include "pack/json_image.h"
#include "platform/console.h"
#include "registry/messages.h"
#include "registry/registry.h"
#include "rrfile/codec.h"
#include "rrfile/container.h"
#include "rrfile/lists.h"
#include "rrfile/quoting.h"

namespace {

constexpr const char* kProgram = "carshufl";

// The one file the page works on, and what the last call gave back.
struct Session {
  std::vector<std::byte> incoming;  // filled by the page for the next call
  // The bytes the loaded file's cars may stay in: those picked, or those
  // made from a JSON document.
  std::vector<std::byte> picked;
  ImageBytes packed;
  bool loaded = false;
  std::string name;

  std::string text;              // a text result
  std::vector<std::byte> bytes;  // a result of bytes
  std::span<const std::byte> result;
};

Session& session() {
  static Session the;
  return the;
}

int giveText(std::string text, int status) {
  Session& s = session();
  s.text = std::move(text);
  s.bytes.clear();
  s.result = std::as_bytes(std::span(s.text));
  return status;
}

int giveBytes(std::vector<std::byte> bytes) {
  Session& s = session();
  s.bytes = std::move(bytes);
  s.text.clear();
  s.result = s.bytes;
  return 0;
}

int noFileLoaded() { return giveText("No file is loaded\n", 1); }

// The messages of the format printed while one lives, collected instead of
// shown.
class CollectedMessages {
 public:
  CollectedMessages() : stream_(open_memstream(&data_, &size_)) {
    if (stream_ != nullptr) setMessageStream(stream_);
  }
  CollectedMessages(const CollectedMessages&) = delete;
  CollectedMessages& operator=(const CollectedMessages&) = delete;
  ~CollectedMessages() {
    setMessageStream(nullptr);
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(data_);
  }

  std::string text() {
    if (stream_ == nullptr || std::fflush(stream_) != 0) return {};
    return {data_, size_};
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// Loads bytes, which stay as they are while the file is loaded, as a run of
// carshufl loads its file; the messages of a failure are appended to failure.
bool loadBytes(std::span<const std::byte> bytes, const std::string& name, std::string& failure) {
  CollectedMessages messages;
  resetLoadedState();
  createLists();
  clearRegistryFailure();
  const LoadResult loaded = loadRrImage(bytes, name, CarStorage::inPlace);
  if (!loaded.loaded) {
    failure += messages.text();
    if (loaded.damage) failure += platform::causeLine(kProgram, name, loaded.damage->describe());
    if (loaded.cause) platform::printCause(kProgram, name, loaded.cause);
    resetLoadedState();
  }
  return loaded.loaded;
}

// The place of a record in the JSON document.
struct RecordPath {
  enum class Kind : std::uint8_t { figure, piece, globals, train, car };
  Kind kind = Kind::globals;
  DumpList list = DumpList::firstFigures;
  int index = 0;
  int car = 0;
};

// "[N]" at the start of text, N a decimal number; none otherwise.
std::optional<int> readIndex(std::string_view& text) {
  if (text.size() < 3 || text.front() != '[') return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data() + 1 || end == text.data() + text.size() || *end != ']') {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(end + 1 - text.data()));
  return value;
}

std::optional<RecordPath> readPath(std::string_view text) {
  if (text.starts_with('.')) text.remove_prefix(1);
  RecordPath path;
  if (text == "globals") return path;
  constexpr std::array kLists{DumpList::firstFigures, DumpList::pieces, DumpList::secondFigures, DumpList::trains};
  for (const DumpList list : kLists) {
    if (!text.starts_with(listKey(list))) continue;
    std::string_view rest = text.substr(listKey(list).size());
    const std::optional<int> index = readIndex(rest);
    if (!index) return std::nullopt;
    path.list = list;
    path.index = *index;
    path.kind = list == DumpList::pieces   ? RecordPath::Kind::piece
                : list == DumpList::trains ? RecordPath::Kind::train
                                           : RecordPath::Kind::figure;
    if (rest.empty()) return path;
    constexpr std::string_view kCars = ".cars";
    if (list != DumpList::trains || !rest.starts_with(kCars)) return std::nullopt;
    rest.remove_prefix(kCars.size());
    const std::optional<int> car = readIndex(rest);
    if (!car || !rest.empty()) return std::nullopt;
    path.kind = RecordPath::Kind::car;
    path.car = *car;
    return path;
  }
  return std::nullopt;
}

// The JSON view, noting where in its text one record begins and ends: the
// output is handed over to the text just before and just after the view
// writes it, and the record is what lies between its first '{' and its last
// '}' there.
class RecordFinder final : public DumpView {
 public:
  RecordFinder(Output& out, const std::string& text, const RecordPath& path)
      : out_(out), text_(text), path_(path), json_(makeJsonView(out)) {}

  // Where the record is in the text: its first and one past its last
  // character; none when the file has no such record.
  std::optional<std::pair<std::size_t, std::size_t>> found() const { return found_; }

  void file(const std::string& name) override { json_->file(name); }
  void header(const FileHeader& header) override { json_->header(header); }
  void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) override {
    json_->directory(dataType, entry, sectionAt, offsetMatches);
  }
  void begin(DumpList list) override { json_->begin(list); }
  void end(DumpList list) override { json_->end(list); }
  void figure(DumpList list, std::int16_t index, const Figure& figure) override {
    const bool wanted = path_.kind == RecordPath::Kind::figure && path_.list == list && path_.index == index;
    if (wanted) mark();
    json_->figure(list, index, figure);
    if (wanted) close();
  }
  void piece(std::int16_t index, const Piece& piece) override {
    const bool wanted = path_.kind == RecordPath::Kind::piece && path_.index == index;
    if (wanted) mark();
    json_->piece(index, piece);
    if (wanted) close();
  }
  void globals(const GlobalsBlock* globals) override {
    const bool wanted = path_.kind == RecordPath::Kind::globals;
    if (wanted) mark();
    json_->globals(globals);
    if (wanted) close();
  }
  void train(std::int16_t index, const Train& train, std::int16_t carCount) override {
    inWantedTrain_ = path_.kind == RecordPath::Kind::train && path_.index == index;
    if (inWantedTrain_) mark();
    json_->train(index, train, carCount);
  }
  void car(std::int16_t train, std::int16_t index, const Car& car) override {
    const bool wanted = path_.kind == RecordPath::Kind::car && path_.index == train && path_.car == index;
    if (wanted) mark();
    json_->car(train, index, car);
    if (wanted) close();
  }
  void endTrain() override {
    json_->endTrain();
    if (inWantedTrain_) close();
    inWantedTrain_ = false;
  }
  void trailer(const TrailerBlock& trailer) override { json_->trailer(trailer); }
  void finish() override { json_->finish(); }

 private:
  void mark() {
    out_.flush();
    start_ = text_.size();
  }
  void close() {
    out_.flush();
    const std::size_t first = text_.find('{', start_);
    const std::size_t last = text_.rfind('}');
    if (first != std::string::npos && last != std::string::npos && last >= first && last >= start_) {
      found_ = {first, last + 1};
    }
  }

  Output& out_;
  const std::string& text_;
  RecordPath path_;
  std::unique_ptr<DumpView> json_;
  std::size_t start_ = 0;
  bool inWantedTrain_ = false;
  std::optional<std::pair<std::size_t, std::size_t>> found_;
};

// The loaded file's JSON document into text, and where the record at path is
// in it.
std::optional<std::pair<std::size_t, std::size_t>> findRecord(const RecordPath& path, std::string& text) {
  Output out(text);
  RecordFinder finder(out, text, path);
  walkLoadedFile(session().name, finder);
  out.flush();
  return finder.found();
}

// The same for a jq path as the page gives it; none for a path that names no
// record.
std::optional<std::pair<std::size_t, std::size_t>> recordAt(const char* path, std::string& text) {
  const std::optional<RecordPath> place = readPath(path);
  return place ? findRecord(*place, text) : std::nullopt;
}

// The file that the image made from a document describes becomes the loaded
// one; faults, or a load that fails, leave the loaded file as it was.
int loadImage(JsonImage image, const std::string& name) {
  Session& s = session();
  if (!image.error.empty()) {
    std::string faults;
    for (const std::string& fault : image.faults) faults += fault + "\n";
    const std::string summary = faultSummary(image);
    if (!summary.empty()) faults += summary + "\n";
    return giveText(std::move(faults), 1);
  }
  std::vector<std::byte> before;
  if (s.loaded) before = saveRrImage();
  std::string failure;
  if (!loadBytes({image.bytes.data(), image.bytes.size()}, name, failure)) {
    if (registryLastFailure() == RegistryFailure::limit) {
      failure += "the file it describes goes beyond a capacity of the program (above)\n";
    }
    if (s.loaded) {
      std::string again;
      s.picked = std::move(before);
      s.packed = ImageBytes();
      s.loaded = loadBytes(s.picked, s.name, again);
    }
    return giveText(std::move(failure), 1);
  }
  s.packed = std::move(image.bytes);
  s.picked.clear();
  s.loaded = true;
  s.name = name;
  return giveText({}, 0);
}

using MakeView = std::unique_ptr<DumpView> (*)(Output&);

// A view, or a document of records, of a large file can need more memory
// than a page has: that is told as the command line tells it.
int outOfMemory() {
  return giveText(platform::causeLine(kProgram, session().name, platform::errorText(platform::outOfMemory())), 1);
}

int dumpWith(MakeView make) {
  if (!session().loaded) return noFileLoaded();
  try {
    std::string text;
    {
      Output out(text);
      const std::unique_ptr<DumpView> view = make(out);
      walkLoadedFile(session().name, *view);
      out.flush();
    }
    return giveText(std::move(text), 0);
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}


// The document made of parts, read a piece at a time.
class PartsSource {
 public:
  explicit PartsSource(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}
  std::size_t read(std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size() && part_ < parts_.size()) {
      const std::string_view rest = parts_[part_].substr(at_);
      const std::size_t n = std::min(rest.size(), buffer.size() - filled);
      std::memcpy(buffer.data() + filled, rest.data(), n);
      filled += n;
      at_ += n;
      if (at_ == parts_[part_].size()) {
        ++part_;
        at_ = 0;
      }
    }
    return filled;
  }

 private:
  std::vector<std::string_view> parts_;
  std::size_t part_ = 0;
  std::size_t at_ = 0;
};

std::string_view incomingText() {
  const std::vector<std::byte>& in = session().incoming;
  return {reinterpret_cast<const char*>(in.data()), in.size()};
}

}  // namespace

extern "C" {

unsigned char* rrweb_input(std::size_t size) {
  std::vector<std::byte>& in = session().incoming;
  try {
    in.clear();
    in.shrink_to_fit();
    in.resize(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A room of no bytes still has an address.
  static unsigned char none = 0;
  return in.empty() ? &none : reinterpret_cast<unsigned char*>(in.data());
}

const unsigned char* rrweb_result() { return reinterpret_cast<const unsigned char*>(session().result.data()); }

std::size_t rrweb_result_size() { return session().result.size(); }

int rrweb_run_name(const char* typed) { return giveText(runFileName(typed), 0); }

unsigned rrweb_clock_seed() { return clockSeed(); }

int rrweb_load(const char* name) {
  Session& s = session();
  s.loaded = false;
  s.name = name;
  std::string failure;
  try {
    if (loadBytes(s.incoming, name, failure)) {
      s.picked = std::move(s.incoming);
      s.incoming = {};
      s.packed = ImageBytes();
      s.loaded = true;
      return giveText({}, 0);
    }
  } catch (const std::bad_alloc&) {
    resetLoadedState();
    platform::printCause(kProgram, name, platform::outOfMemory());
  }
  return giveText(failure + "Cannot open input file " + s.name + "\n", 1);
}

int rrweb_loaded() { return session().loaded ? 1 : 0; }

int rrweb_shuffle(const char* seed) {
  Session& s = session();
  if (!s.loaded) return noFileLoaded();
  const std::array<std::string, 4> args{"--seed", seed, "--", s.name};
  const cli::Arguments arguments = cli::parseArguments(carshuflTool(), args);
  if (arguments.action != cli::Arguments::Action::run) {
    return giveText(std::string(kProgram) + ": " + arguments.mistake + "\n", 1);
  }
  const std::uint16_t given = *runOptions(arguments).seed;
  std::string lines = "Randomizing " + s.name + "\n";
  // A train is decoded when an exchange touches it; memory can run out
  // there, and the file is then no longer loaded.
  try {
    CollectedMessages messages;
    ClockGenerator generator(given);
    const std::vector<Exchange> exchanges = shuffleCars(generator, CarNames::noted);
    lines += messages.text();
    lines += "seed " + std::to_string(given) + "\n";
    for (const Exchange& exchange : exchanges) lines += exchangeLine(exchange) + "\n";
  } catch (const std::bad_alloc&) {
    resetLoadedState();
    s.loaded = false;
    platform::printCause(kProgram, s.name, platform::outOfMemory());
    return giveText(std::move(lines), 1);
  }
  return giveText(std::move(lines), 0);
}

int rrweb_save() {
  if (!session().loaded) return noFileLoaded();
  try {
    // The save is about as large as the file loaded: room for that at once
    // spares the copies of a growing block.
    Session& s = session();
    VectorSink sink;
    sink.bytes.reserve(std::max(s.picked.size(), s.packed.size()) + (std::size_t{1} << 16));
    if (!writeRrImage(sink)) return giveText("Error writing file " + s.name + "\n", 1);
    return giveBytes(std::move(sink.bytes));
  } catch (const std::bad_alloc&) {
    platform::printCause(kProgram, session().name, platform::outOfMemory());
    return giveText("Error writing file " + session().name + "\n", 1);
  }
}

int rrweb_dump_json() { return dumpWith(makeJsonView); }
int rrweb_dump_html() {
  return dumpWith([](Output& out) { return makeHtmlView(out, kPictureCharset); });
}
int rrweb_dump_text() {
  return dumpWith([](Output& out) { return makeTextView(out, kTextViewCharset); });
}

int rrweb_record(const char* path) {
  if (!session().loaded) return noFileLoaded();
  try {
    std::string text;
    const auto found = recordAt(path, text);
    if (!found) return giveText("No record at " + std::string(path) + "\n", 1);
    return giveText(text.substr(found->first, found->second - found->first), 0);
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}

int rrweb_apply(const char* path) {
  if (!session().loaded) return noFileLoaded();
  try {
    std::string text;
    const auto found = recordAt(path, text);
    if (!found) return giveText("No record at " + std::string(path) + "\n", 1);
    const std::string_view document = text;
    PartsSource parts({document.substr(0, found->first), incomingText(), document.substr(found->second)});
    JsonImage image = rrImageFromJson([&parts](std::span<char> buffer) { return parts.read(buffer); });
    text = {};
    return loadImage(std::move(image), session().name);
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}

int rrweb_pack(const char* name) {
  JsonImage image = rrImageFromJson(incomingText());
  session().incoming = {};
  return loadImage(std::move(image), name);
}

}  // extern "C"
