#include "rrfile/container.h"

#include <cstdio>
#include <cstring>

#include "registry/messages.h"
#include "registry/registry.h"

namespace {

constexpr char kMagic[5] = {'K', 'R', 'L', 'V', '\0'};

FileHeader header;
TrailerBlock trailer;
LoadLayout layout;

// The opener's failures are one line each: the composed text and a newline.
void printFailure(const std::string& text) { printMessage(text + "\n"); }

// Opens and reads the named file; on failure prints the opener's message.
platform::SysError openFile(const std::string& name, platform::Access access, platform::Lock lock,
                            platform::InputFile& file, platform::FileSystem& fs = platform::systemFileSystem()) {
  platform::SysError error = platform::InputFile::open(name, access, lock, file, fs);
  if (!error) error = file.loadContents();
  if (error) printFailure("Cannot open file " + name);
  return error;
}

}  // namespace

bool FileHeader::hasMagic() const { return std::memcmp(magic.data(), kMagic, sizeof kMagic) == 0; }

const LoadLayout& rrLoadLayout() { return layout; }
FileHeader& rrHeader() { return header; }
TrailerBlock& rrTrailer() { return trailer; }

void resetRrContainer() {
  header = FileHeader{};
  trailer = TrailerBlock{};
  layout = LoadLayout{};
}

std::optional<ByteReader> openRrImage(std::span<const std::byte> bytes, const std::string& name,
                                      std::int16_t dataType, const platform::InputPages* pages) {
  ByteReader in(bytes, pages);
  readRecord(in, header, kHeaderFields);
  if (in.metEnd()) {
    printFailure("Error reading file " + name);
    return std::nullopt;
  }
  if (!header.hasMagic()) {
    printFailure("Invalid RR file " + name);
    return std::nullopt;
  }
  if (header.version < kOldestVersion) {
    printFailure("Invalid file version " + std::to_string(header.version));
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

bool canBeginRrFile(std::span<const std::byte> start) {
  FileHeader begun{};
  ByteReader in(start);
  readRecord(in, begun, kHeaderFields);
  return !in.metEnd() && begun.hasMagic() && begun.version >= kOldestVersion;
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

LoadResult loadSections(ByteReader& in, const std::string& name, CarStorage storage) {
  clearRegistryFailure();
  for (int type = 0; type < kDataTypes; ++type) {
    layout.sectionAt[static_cast<std::size_t>(type)] = in.position();
    const std::int16_t count = header.count(type);
    if (count == 0) continue;
    const SectionCodec& codec = kSectionCodecs[static_cast<std::size_t>(type)];
    const auto load = storage == CarStorage::inPlace && codec.loadInPlace != nullptr ? codec.loadInPlace : codec.load;
    if (!load(in, count)) return {false, whyNotBuilt()};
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

LoadResult loadRrImage(std::span<const std::byte> bytes, const std::string& name, CarStorage storage,
                       const platform::InputPages* pages) {
  std::optional<ByteReader> in = openRrImage(bytes, name, -1, pages);
  if (!in) return {};
  return loadSections(*in, name, storage);
}

LoadResult loadRrFile(const std::string& name, platform::Access access, platform::Lock lock,
                      platform::InputFile& file, CarStorage storage, platform::FileSystem& fs) {
  if (const platform::SysError error = openFile(name, access, lock, file, fs)) return {false, error};
  return loadRrImage(file.contents(), name, storage, &file);
}

bool writeRrImage(ByteSink& sink) {
  std::memcpy(header.magic.data(), kMagic, sizeof kMagic);
  header.version = kSavedVersion;
  ByteWriter out(sink);
  out.writeZeros(kHeaderSize);
  for (std::size_t type = 0; type < header.directory.size(); ++type) {
    DirectoryEntry& entry = header.directory[type];
    entry.count = kSectionCodecs[type].count();
    entry.offset = static_cast<std::int32_t>(out.position());
    if (entry.count != 0) kSectionCodecs[type].save(out);
  }
  writeTrailer(out);
  std::array<std::byte, kHeaderSize> stored{};
  encodeFixed(stored.data(), header, kHeaderFields);
  return out.finish() && sink.overwrite(0, stored);
}

std::vector<std::byte> saveRrImage() {
  VectorSink sink;
  writeRrImage(sink);
  return std::move(sink.bytes);
}

SaveResult saveRrFile(const std::string& name, platform::InputFile* loaded, platform::Overwrite overwrite,
                      platform::FileSystem& fs, const std::string& backupSuffix) {
  using Outcome = platform::ReplaceResult::Outcome;
  SaveResult result{false, platform::replaceFile(name, loaded, overwrite, writeRrImage, fs, backupSuffix)};
  switch (result.replace.outcome) {
    case Outcome::replaced:
      result.saved = true;
      break;
    case Outcome::cannotCreate:
      printMessage("Cannot open file " + name + "\n");
      break;
    case Outcome::writeFailed:
    case Outcome::changedMeanwhile:
    case Outcome::createdMeanwhile:
    case Outcome::modifiedMeanwhile:
    case Outcome::backupFailed:
    case Outcome::folderNotFlushed:
      printMessage("Error writing file " + name + "\n");
      break;
  }
  return result;
}

void readTrailer(ByteReader& in) { readRecord(in, trailer, kTrailerFields); }

void writeTrailer(ByteWriter& out) { writeRecord(out, trailer, kTrailerFields); }
