/*
 * Turns the bytes of an RR file into a process-wide header, trailer and layout, with the records
 * going to the section modules through kSectionCodecs, and writes that same state out again. A
 * load runs from loadRrFile through loadRrImage and readHeader to loadSections; a save runs from
 * saveRrFile through the file replacement to writeRrImage. Both work on the one shared state, so a
 * second load writes over the first one's header.
 */
#include "rrfile/container.h"

#include <cstdio>
#include <cstring>

#include "cli/shown_name.h"
#include "registry/messages.h"
#include "registry/registry.h"
#include "rrfile/input_check.h"

namespace {

constexpr char kMagic[5] = {'K', 'R', 'L', 'V', '\0'};

// A load fills these as it reads, so one that fails part way leaves here what it had read.
FileHeader header;
TrailerBlock trailer;
LoadLayout layout;

// The opener's failures are one line each: the composed text and a newline.
void printFailure(const std::string& text) { printMessage(text + "\n"); }

// Opens and reads the named file; on failure prints the opener's message.
platform::SysError openFile(const std::string& name, platform::Access access, platform::Lock lock,
                            platform::InputFile& file, platform::FileSystem& fs) {
  platform::SysError error = platform::InputFile::open(name, access, lock, file, fs);
  if (!error) error = file.loadContents();
  if (error) printFailure("Cannot open file " + cli::shownName(name));
  return error;
}

}  // namespace

bool FileHeader::hasMagic() const { return std::memcmp(magic.data(), kMagic, sizeof kMagic) == 0; }

const LoadLayout& rrLoadLayout() { return layout; }
FileHeader& rrHeader() { return header; }
TrailerBlock& rrTrailer() { return trailer; }

// Clears the container's own state only; the section modules' lists are not touched.
void resetRrContainer() {
  header = FileHeader{};
  trailer = TrailerBlock{};
  layout = LoadLayout{};
  loadedInput().clear();
}

namespace {

// Reads and validates the header; on failure prints the opener's message.
bool readHeader(ByteReader& in, const std::string& name) {
  readRecord(in, header, kHeaderFields);
  // Asked before the magic, because a file shorter than the header leaves fields that were not in
  // the data.
  if (in.metEnd()) {
    in.nameRecord(".header");
    printFailure("Error reading file " + cli::shownName(name));
    return false;
  }
  if (!header.hasMagic()) {
    printFailure("Invalid RR file " + cli::shownName(name));
    return false;
  }
  if (header.version < kOldestVersion) {
    printFailure("Invalid file version " + std::to_string(header.version));
    return false;
  }
  return true;
}

// Where the count of a data type lies in the header.
std::size_t countAt(int dataType) {
  // For data type 3 the directory starts at 5 + 1 + 2 = 8, three entries of 6 bytes come before,
  // and count is first in its entry: 8 + 18 + 0 = 26.
  return fixedOffsetOf(kHeaderFields, "directory") +
         static_cast<std::size_t>(dataType) * fixedSize(kDirectoryEntryFields) +
         fixedOffsetOf(kDirectoryEntryFields, "count");
}

}  // namespace

std::optional<ByteReader> openRrImage(std::span<const std::byte> bytes, const std::string& name,
                                      std::int16_t dataType, const platform::InputPages* pages) {
  ByteReader in(bytes, pages);
  if (!readHeader(in, name)) return std::nullopt;
  if (dataType >= 1) {
    // The range is tested first because header.offset indexes the directory unchecked. An offset
    // past the end of the bytes is accepted here; the reader then has nothing remaining, and its
    // first read meets the end.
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
  // A local header, so that asking leaves the shared one of a loaded file alone.
  FileHeader begun{};
  ByteReader in(start);
  readRecord(in, begun, kHeaderFields);
  return !in.metEnd() && begun.hasMagic() && begun.version >= kOldestVersion;
}

namespace {

// A section module that could not build its list ran out of memory, unless
// the registry refused for its 64 KB limit (and has said so).
platform::SysError whyNotBuilt() {
  return registryLastFailure() == RegistryFailure::limit ? platform::SysError{} : platform::outOfMemory();
}

LoadResult loadSections(ByteReader& in, const std::string& name, CarStorage storage) {
  // whyNotBuilt asks for the last failure, so one left by earlier work must not be taken for this
  // load's.
  clearRegistryFailure();
  for (int type = 0; type < kDataTypes; ++type) {
    const auto t = static_cast<std::size_t>(type);
    layout.sectionAt[t] = in.position();
    const std::int16_t count = header.count(type);
    if (count == 0) continue;
    const SectionCodec& codec = kSectionCodecs[t];
    if (!in.requireCount(count, codec.leastRecord, countAt(type))) {
      in.nameRecord(".header.directory[" + std::to_string(type) + "]");
      break;
    }
    // A module without loadInPlace decodes its records whatever storage asks for.
    const bool inPlace = storage != CarStorage::decoded && codec.loadInPlace != nullptr;
    const auto load = inPlace ? codec.loadInPlace : codec.load;
    if (!load(in, count)) return {false, whyNotBuilt(), {}};
    // A loader that ran into the end of the data still returns true, so this needs its own test.
    // The key goes before the path the loader named: [3].cars[12] becomes .trains[3].cars[12].
    if (in.metEnd()) {
      in.nameWithin("." + std::string(kSectionKeys[t]));
      break;
    }
  }
  if (!in.metEnd()) {
    readRecord(in, trailer, kTrailerFields);
    in.nameRecord(".trailer");
  }
  layout.trailerEnd = in.position();
  if (in.metEnd()) {
    printFailure("Error reading file " + cli::shownName(name));
    return {false, {}, in.fault()};
  }
  return {true, {}, {}};
}

}  // namespace

LoadResult loadRrImage(std::span<const std::byte> bytes, const std::string& name, CarStorage storage,
                       const platform::InputPages* pages) {
  loadedInput().begin(bytes, pages,
                      storage == CarStorage::inPlaceForViews ? InputCheck::Use::views : InputCheck::Use::saves);
  ByteReader in(bytes, pages);
  // Only a header cut short has damage; a wrong magic or an old version gives none.
  if (!readHeader(in, name)) return {false, {}, in.metEnd() ? std::optional(in.fault()) : std::nullopt};
  return loadSections(in, name, storage);
}

LoadResult loadRrFile(const std::string& name, platform::Access access, platform::Lock lock,
                      platform::InputFile& file, CarStorage storage, platform::FileSystem& fs) {
  if (const platform::SysError error = openFile(name, access, lock, file, fs)) return {false, error, {}};
  return loadRrImage(file.contents(), name, storage, &file);
}

bool writeRrImage(ByteSink& sink) {
  std::memcpy(header.magic.data(), kMagic, sizeof kMagic);
  header.version = kSavedVersion;
  ByteWriter out(sink);
  // Holds the header's place, since its offsets are known only once the sections are written.
  out.writeZeros(kHeaderSize);
  for (std::size_t type = 0; type < header.directory.size(); ++type) {
    DirectoryEntry& entry = header.directory[type];
    entry.count = kSectionCodecs[type].count();
    // An empty data type gets an offset too: with no records of type 0, types 0 and 1 both get 44.
    entry.offset = static_cast<std::int32_t>(out.position());
    if (entry.count != 0) kSectionCodecs[type].save(out);
  }
  writeRecord(out, trailer, kTrailerFields);
  // The header replaces the zeros only after the sink took everything and the input check passed;
  // if either fails, the first 44 bytes stay zero and, lacking the magic, cannot be loaded.
  std::array<std::byte, kHeaderSize> stored{};
  encodeFixed(stored.data(), header, kHeaderFields);
  // Bytes taken again from the input that were not those the load saw fail
  // the save (rrfile/input_check.h).
  return out.finish() && loadedInput().intact() && sink.overwrite(0, stored);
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
      printMessage("Cannot open file " + cli::shownName(name) + "\n");
      break;
    // These share one message; result.replace.outcome tells them apart.
    case Outcome::writeFailed:
    case Outcome::changedMeanwhile:
    case Outcome::createdMeanwhile:
    case Outcome::modifiedMeanwhile:
    case Outcome::backupFailed:
    case Outcome::folderNotFlushed:
      printMessage("Error writing file " + cli::shownName(name) + "\n");
      break;
  }
  return result;
}
