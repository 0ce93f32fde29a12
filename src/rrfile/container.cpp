#include "rrfile/container.h"

#include <cstdio>
#include <cstring>

#include "registry/messages.h"
#include "rrfile/file_io.h"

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

std::optional<ByteReader> openWith(bool forUpdate, const std::string& name, std::int16_t dataType, FileBytes& storage);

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

std::optional<ByteReader> openRrFile(const std::string& name, std::int16_t dataType, FileBytes& storage) {
  return openWith(true, name, dataType, storage);
}

namespace {

std::optional<ByteReader> openWith(bool forUpdate, const std::string& name, std::int16_t dataType, FileBytes& storage) {
  if (!readWholeFile(name, forUpdate, storage)) {
    printFailure("Cannot open file " + name);
    return std::nullopt;
  }
  return openRrImage(storage.bytes(), name, dataType);
}

bool loadSections(ByteReader& in, const std::string& name) {
  for (int type = 0; type < kDataTypes; ++type) {
    layout.sectionAt[static_cast<std::size_t>(type)] = in.position();
    const std::int16_t count = header.count(type);
    if (count == 0) continue;
    if (!kSectionCodecs[static_cast<std::size_t>(type)].load(in, count)) return false;
    if (in.metEnd()) break;
  }
  if (!in.metEnd()) readTrailer(in);
  if (in.metEnd()) {
    printFailure("Error reading file " + name);
    return false;
  }
  return true;
}

bool loadFile(const std::string& name, bool forUpdate) {
  FileBytes storage;
  std::optional<ByteReader> in = openWith(forUpdate, name, -1, storage);
  return in && loadSections(*in, name);
}

}  // namespace

bool loadRrImage(std::span<const std::byte> bytes, const std::string& name) {
  std::optional<ByteReader> in = openRrImage(bytes, name, -1);
  return in && loadSections(*in, name);
}

bool loadRrFile(const std::string& name) { return loadFile(name, true); }

bool loadRrFileReadOnly(const std::string& name) { return loadFile(name, false); }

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

bool saveRrFile(const std::string& name) {
  switch (replaceFile(name, writeRrImage)) {
    case ReplaceResult::replaced:
      return true;
    case ReplaceResult::cannotCreate:
      std::fprintf(messageStream(), "Cannot open file %s\n", name.c_str());
      return false;
    case ReplaceResult::writeFailed:
      std::fprintf(messageStream(), "Error writing file %s\n", name.c_str());
      return false;
  }
  return false;
}

void readTrailer(ByteReader& in) {
  for (auto& word : trailer.words) in.read(word);
}

void writeTrailer(ByteWriter& out) {
  for (const auto word : trailer.words) out.write(word);
}
