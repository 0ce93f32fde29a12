#include "rrfile/container.h"

#include <cstdio>
#include <cstring>

#include "registry/messages.h"
#include "registry/registry.h"

namespace {

constexpr char kMagic[5] = {'K', 'R', 'L', 'V', '\0'};
constexpr std::size_t kVersionAt = 6;
constexpr std::size_t kDirectoryAt = 8;
constexpr std::size_t kEntrySize = 6;

FileHeader header;
TrailerBlock trailer;
LoadLayout layout;

std::size_t countAt(int dataType) { return kDirectoryAt + static_cast<std::size_t>(dataType) * kEntrySize; }

// The opener's failures are one line each: the composed text and a newline.
void printFailure(const std::string& text) { std::fprintf(messageStream(), "%s\n", text.c_str()); }

// Opens and reads the named file; on failure prints the opener's message.
platform::SysError openFile(const std::string& name, platform::Access access, platform::Lock lock,
                            platform::InputFile& file, platform::FileSystem& fs = platform::systemFileSystem()) {
  platform::SysError error = platform::InputFile::open(name, access, lock, file, fs);
  if (!error) error = file.readAll();
  if (error) printFailure("Cannot open file " + name);
  return error;
}

}  // namespace

std::int16_t FileHeader::version() const { return loadLittleEndian<std::int16_t>(bytes.data() + kVersionAt); }
void FileHeader::setVersion(std::int16_t version) { storeLittleEndian(bytes.data() + kVersionAt, version); }
std::int16_t FileHeader::count(int dataType) const {
  return loadLittleEndian<std::int16_t>(bytes.data() + countAt(dataType));
}
void FileHeader::setCount(int dataType, std::int16_t count) {
  storeLittleEndian(bytes.data() + countAt(dataType), count);
}
std::int32_t FileHeader::offset(int dataType) const {
  return loadLittleEndian<std::int32_t>(bytes.data() + countAt(dataType) + 2);
}
void FileHeader::setOffset(int dataType, std::int32_t offset) {
  storeLittleEndian(bytes.data() + countAt(dataType) + 2, offset);
}
bool FileHeader::hasMagic() const { return std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0; }
void FileHeader::setMagic() { std::memcpy(bytes.data(), kMagic, sizeof kMagic); }

const LoadLayout& rrLoadLayout() { return layout; }
FileHeader& rrHeader() { return header; }
TrailerBlock& rrTrailer() { return trailer; }

void resetRrContainer() {
  header = FileHeader{};
  trailer = TrailerBlock{};
  layout = LoadLayout{};
}

std::optional<ByteReader> openRrImage(std::span<const std::byte> bytes, const std::string& name,
                                      std::int16_t dataType) {
  ByteReader in(bytes);
  in.readBytes(header.bytes);
  if (in.metEnd()) {
    printFailure("Error reading file " + name);
    return std::nullopt;
  }
  if (!header.hasMagic()) {
    printFailure("Invalid RR file " + name);
    return std::nullopt;
  }
  if (header.version() < kOldestVersion) {
    printFailure("Invalid file version " + std::to_string(header.version()));
    return std::nullopt;
  }
  if (dataType >= 1) {
    const std::int32_t offset = dataType < kDataTypes ? header.offset(dataType) : -1;
    if (offset < 0) {
      printFailure("Error accessing data type " + std::to_string(dataType) + "\n");
      return std::nullopt;
    }
    in.seek(static_cast<std::size_t>(offset));
  }
  return in;
}

std::optional<ByteReader> openRrFile(const std::string& name, std::int16_t dataType, platform::InputFile& file) {
  if (openFile(name, platform::Access::update, platform::Lock::exclusive, file)) return std::nullopt;
  return openRrImage(file.contents(), name, dataType);
}

namespace {

// A section module that could not build its list ran out of memory, unless
// the registry refused for its 64 KB limit (and has said so).
platform::SysError whyNotBuilt() {
  return registryLastFailure() == RegistryFailure::limit ? platform::SysError{} : platform::outOfMemory();
}

LoadResult loadSections(ByteReader& in, const std::string& name) {
  clearRegistryFailure();
  for (int type = 0; type < kDataTypes; ++type) {
    layout.sectionAt[static_cast<std::size_t>(type)] = in.position();
    const std::int16_t count = header.count(type);
    if (count == 0) continue;
    if (!kSectionCodecs[static_cast<std::size_t>(type)].load(in, count)) return {false, whyNotBuilt()};
    if (in.metEnd()) break;
  }
  if (!in.metEnd()) readTrailer(in);
  if (in.metEnd()) {
    printFailure("Error reading file " + name);
    return {};
  }
  return {true, {}};
}

}  // namespace

LoadResult loadRrImage(std::span<const std::byte> bytes, const std::string& name) {
  std::optional<ByteReader> in = openRrImage(bytes, name, -1);
  if (!in) return {};
  return loadSections(*in, name);
}

LoadResult loadRrFile(const std::string& name, platform::Access access, platform::Lock lock,
                      platform::InputFile& file, platform::FileSystem& fs) {
  if (const platform::SysError error = openFile(name, access, lock, file, fs)) return {false, error};
  return loadRrImage(file.contents(), name);
}

bool writeRrImage(ByteSink& sink) {
  for (int type = 0; type < kDataTypes; ++type) {
    header.setCount(type, kSectionCodecs[static_cast<std::size_t>(type)].count());
  }
  header.setMagic();
  header.setVersion(kSavedVersion);

  ByteWriter out(sink);
  out.writeZeros(kHeaderSize);
  for (int type = 0; type < kDataTypes; ++type) {
    header.setOffset(type, static_cast<std::int32_t>(out.position()));
    if (header.count(type) != 0) kSectionCodecs[static_cast<std::size_t>(type)].save(out);
  }
  writeTrailer(out);
  return out.finish() && sink.overwrite(0, header.bytes);
}

std::vector<std::byte> saveRrImage() {
  VectorSink sink;
  writeRrImage(sink);
  return std::move(sink.bytes);
}

SaveResult saveRrFile(const std::string& name, const platform::InputFile* replaced, platform::FileSystem& fs) {
  using Outcome = platform::ReplaceResult::Outcome;
  SaveResult result{false, platform::replaceFile(name, replaced, writeRrImage, fs)};
  switch (result.replace.outcome) {
    case Outcome::replaced:
      result.saved = true;
      break;
    case Outcome::cannotCreate:
      std::fprintf(messageStream(), "Cannot open file %s\n", name.c_str());
      break;
    case Outcome::writeFailed:
    case Outcome::changedMeanwhile:
    case Outcome::folderNotFlushed:
      std::fprintf(messageStream(), "Error writing file %s\n", name.c_str());
      break;
  }
  return result;
}

void readTrailer(ByteReader& in) {
  for (auto& word : trailer.words) in.read(word);
}

void writeTrailer(ByteWriter& out) {
  for (const auto word : trailer.words) out.write(word);
}
