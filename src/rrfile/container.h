// The RR file container: a 44-byte header (magic "KRLV\0", a reserved byte,
// the format version and a directory of four data types, each a record count
// and a section offset, then twelve reserved bytes), the sections of data
// types 0 to 3 back to back from offset 44, and a 22-byte trailer of eleven
// words.
//
// A load validates the header, has each data type with a non-zero count read
// by its section module (the stored offsets are not consulted), then reads the
// trailer. A save writes the sections in data-type order from offset 44,
// measuring the directory as it goes, then the trailer, then the header with
// version 101. The reserved header bytes and the trailer pass through
// unchanged. Messages go to standard output.
//
// Every load works on the whole file in memory and every save builds the whole
// file in memory; the file variants add only the reading of the file and its
// safe replacement.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rrfile/codec.h"
#include "rrfile/file_io.h"

inline constexpr std::size_t kHeaderSize = 44;
inline constexpr std::size_t kTrailerWords = 11;
inline constexpr int kDataTypes = 4;
inline constexpr std::int16_t kSavedVersion = 101;
inline constexpr std::int16_t kOldestVersion = 100;

// The header exactly as stored: the 44 bytes are the record, read and
// written as one block; the accessors decode the fields in place.
struct FileHeader {
  std::array<std::byte, kHeaderSize> bytes{};

  std::int16_t version() const;
  void setVersion(std::int16_t version);
  std::int16_t count(int dataType) const;
  void setCount(int dataType, std::int16_t count);
  std::int32_t offset(int dataType) const;
  void setOffset(int dataType, std::int32_t offset);
  bool hasMagic() const;
  void setMagic();
};
static_assert(sizeof(FileHeader) == kHeaderSize);

struct TrailerBlock {
  std::array<std::uint16_t, kTrailerWords> words{};
};

// What the container asks of the module that owns a data type. The loader
// reads the section from the reader's position, count never 0, and returns
// false only when it could not build its list (the registry has said why).
// If the reader meets the end of the data, the loader stops reading and
// creates nothing more; the container then fails the load. The writer is
// called only when count() is not 0.
struct SectionCodec {
  std::int16_t (*count)();
  bool (*load)(ByteReader& in, std::int16_t count);
  void (*save)(ByteWriter& out);
};

// The four data types' modules, indexed by data type.
extern const std::array<SectionCodec, kDataTypes> kSectionCodecs;

// Where the last load found each section (a data type with count 0 begins
// where the next one does).
struct LoadLayout {
  std::array<std::size_t, kDataTypes> sectionAt{};
};
const LoadLayout& rrLoadLayout();

// The process-wide header and trailer; zero before any load.
FileHeader& rrHeader();
TrailerBlock& rrTrailer();
void resetRrContainer();

// Validates the header of bytes, a file called name: fewer than 44 bytes,
// wrong magic, a version below 100 or (for dataType 1 to 3) a directory
// offset that cannot be reached each print their message and give none; a
// dataType above 3 cannot be reached either.
// Otherwise a reader at offset 44, or at the data type's section.
std::optional<ByteReader> openRrImage(std::span<const std::byte> bytes, const std::string& name, std::int16_t dataType);

// Opens the named file for reading and writing (it must exist), reads it whole
// into storage and validates it as openRrImage does; "Cannot open file %s"
// when it cannot be opened or read. Messages go to messageStream().
std::optional<ByteReader> openRrFile(const std::string& name, std::int16_t dataType, std::vector<std::byte>& storage);

// Loads every section and the trailer. Returns false after the opener's
// message, after "Error reading file %s" when the data ends before the file
// does by its own counts, or when a section module could not build its list.
bool loadRrImage(std::span<const std::byte> bytes, const std::string& name);
bool loadRrFile(const std::string& name);

// As loadRrFile, for a file that is only read: it is opened read-only.
bool loadRrFileReadOnly(const std::string& name);

// Writes the whole file into sink as the save does: the sections from offset
// 44, the trailer, then the header over the first 44 bytes. Sets the header's
// directory, magic and version. False when the sink refused the bytes.
bool writeRrImage(ByteSink& sink);

// The whole file as the save writes it, in memory.
std::vector<std::byte> saveRrImage();

// Writes the file safely over name: "Cannot open file %s\n" when the new file
// cannot be created, "Error writing file %s\n" when it cannot be written,
// flushed or put in place; in both cases the old file is untouched.
bool saveRrFile(const std::string& name);

void readTrailer(ByteReader& in);
void writeTrailer(ByteWriter& out);
