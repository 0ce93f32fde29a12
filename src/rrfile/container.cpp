#include "rrfile/container.h"

#include <cstdio>
#include <cstring>

#include "rrfile/file_io.h"

namespace {

constexpr char kMagic[5] = {'K', 'R', 'L', 'V', '\0'};
constexpr std::size_t kVersionAt = 6;
constexpr std::size_t kDirectoryAt = 8;
constexpr std::size_t kEntrySize = 6;

FileHeader header;
TrailerBlock trailer;

std::size_t countAt(int dataType) { return kDirectoryAt + static_cast<std::size_t>(dataType) * kEntrySize; }

template <FieldValue T>
T decode(const std::array<std::byte, kHeaderSize>& bytes, std::size_t at) {
  T value{};
  ByteReader reader{std::span(bytes).subspan(at, sizeof(T))};
  reader.read(value);
  return value;
}

template <FieldValue T>
void encode(std::array<std::byte, kHeaderSize>& bytes, std::size_t at, T value) {
  std::vector<std::byte> encoded;
  ByteWriter(encoded).write(value);
  std::memcpy(bytes.data() + at, encoded.data(), sizeof(T));
}

// The opener's failures are one line each: the composed text and a newline.
void printFailure(const std::string& text) { std::printf("%s\n", text.c_str()); }

}  // namespace

std::int16_t FileHeader::version() const { return decode<std::int16_t>(bytes, kVersionAt); }
void FileHeader::setVersion(std::int16_t version) { encode(bytes, kVersionAt, version); }
std::int16_t FileHeader::count(int dataType) const { return decode<std::int16_t>(bytes, countAt(dataType)); }
void FileHeader::setCount(int dataType, std::int16_t count) { encode(bytes, countAt(dataType), count); }
std::int32_t FileHeader::offset(int dataType) const { return decode<std::int32_t>(bytes, countAt(dataType) + 2); }
void FileHeader::setOffset(int dataType, std::int32_t offset) { encode(bytes, countAt(dataType) + 2, offset); }
bool FileHeader::hasMagic() const { return std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0; }
void FileHeader::setMagic() { std::memcpy(bytes.data(), kMagic, sizeof kMagic); }

FileHeader& rrHeader() { return header; }
TrailerBlock& rrTrailer() { return trailer; }

void resetRrContainer() {
  header = FileHeader{};
  trailer = TrailerBlock{};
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
    const std::int32_t offset = header.offset(dataType);
    if (offset < 0) {
      printFailure("Error accessing data type " + std::to_string(dataType) + "\n");
      return std::nullopt;
    }
    in.seek(static_cast<std::size_t>(offset));
  }
  return in;
}

std::optional<ByteReader> openRrFile(const std::string& name, std::int16_t dataType, std::vector<std::byte>& storage) {
  if (!readFileForUpdate(name, storage)) {
    printFailure("Cannot open file " + name);
    return std::nullopt;
  }
  return openRrImage(storage, name, dataType);
}

namespace {

bool loadSections(ByteReader& in, const std::string& name) {
  for (int type = 0; type < kDataTypes; ++type) {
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

}  // namespace

bool loadRrImage(std::span<const std::byte> bytes, const std::string& name) {
  std::optional<ByteReader> in = openRrImage(bytes, name, -1);
  return in && loadSections(*in, name);
}

bool loadRrFile(const std::string& name) {
  std::vector<std::byte> storage;
  std::optional<ByteReader> in = openRrFile(name, -1, storage);
  return in && loadSections(*in, name);
}

std::vector<std::byte> saveRrImage() {
  for (int type = 0; type < kDataTypes; ++type) {
    header.setCount(type, kSectionCodecs[static_cast<std::size_t>(type)].count());
  }
  header.setMagic();
  header.setVersion(kSavedVersion);

  std::vector<std::byte> image;
  ByteWriter out(image);
  out.writeZeros(kHeaderSize);
  for (int type = 0; type < kDataTypes; ++type) {
    header.setOffset(type, static_cast<std::int32_t>(out.position()));
    if (header.count(type) != 0) kSectionCodecs[static_cast<std::size_t>(type)].save(out);
  }
  writeTrailer(out);
  std::memcpy(image.data(), header.bytes.data(), kHeaderSize);
  return image;
}

bool saveRrFile(const std::string& name) {
  const std::vector<std::byte> image = saveRrImage();
  switch (replaceFile(name, image)) {
    case ReplaceResult::replaced:
      return true;
    case ReplaceResult::cannotCreate:
      std::printf("Cannot open file %s\n", name.c_str());
      return false;
    case ReplaceResult::writeFailed:
      std::printf("Error writing file %s\n", name.c_str());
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
