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
// unchanged. Messages go to the message stream (registry/messages.h).
//
// Loads work on the file's bytes in memory; a save streams the file through a
// ByteWriter into any ByteSink. The file variants add the opening of the file
// and its safe replacement (platform/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/input_file.h"
#include "platform/replace.h"
#include "rrfile/codec.h"
#include "rrfile/fields.h"

inline constexpr std::size_t kHeaderSize = 44;
inline constexpr std::size_t kTrailerWords = 11;
inline constexpr int kDataTypes = 4;
inline constexpr std::int16_t kSavedVersion = 101;
inline constexpr std::int16_t kOldestVersion = 100;

struct DirectoryEntry {
  std::int16_t count;
  std::int32_t offset;
};

inline constexpr auto kDirectoryEntryFields = std::tuple{
    signedWord<&DirectoryEntry::count>("count"),
    dword<&DirectoryEntry::offset>("offset"),
};

struct FileHeader {
  std::array<std::byte, 5> magic;
  std::uint16_t reserved5;
  std::int16_t version;
  std::array<DirectoryEntry, kDataTypes> directory;
  std::array<std::byte, 12> reserved32;

  std::int16_t count(int dataType) const { return directory[static_cast<std::size_t>(dataType)].count; }
  std::int32_t offset(int dataType) const { return directory[static_cast<std::size_t>(dataType)].offset; }
  bool hasMagic() const;
};

// The header as stored; the reserved bytes are carried through.
inline constexpr auto kHeaderFields = std::tuple{
    byteString<5, &FileHeader::magic>("magic"),
    byteField<&FileHeader::reserved5>("reserved5"),
    signedWord<&FileHeader::version>("version"),
    table<kDataTypes, kDirectoryEntryFields, &FileHeader::directory>("directory"),
    rawBytes<12, &FileHeader::reserved32>("reserved32"),
};
static_assert(fixedSize(kHeaderFields) == kHeaderSize);

struct TrailerBlock {
  std::array<std::uint16_t, kTrailerWords> words{};
};

inline constexpr auto kTrailerFields = std::tuple{wordArray<kTrailerWords, &TrailerBlock::words>("words")};

// What the container asks of the module that owns a data type. The loader
// reads the section from the reader's position, count never 0 and, when it
// is above 0, no more records than the data can hold at leastRecord bytes
// each (the container refuses a larger count). It returns false only when it
// could not build its list (the registry has said why). If the reader meets
// the end of the data, the loader stops reading, creates nothing more and
// names the record it was in, from its list's index on ("[3].cars[12]", or a
// whole place: ".globals"); the container then fails the load. The writer is
// called only when count() is not 0.
// A module may also offer a load that leaves its records, or their bulk, in
// the loaded bytes (loadInPlace: the cars, rrfile/trains.h; the points of
// figures, rrfile/figures.h), with the same checks and messages.
struct SectionCodec {
  std::size_t leastRecord;
  std::int16_t (*count)();
  bool (*load)(ByteReader& in, std::int16_t count);
  void (*save)(ByteWriter& out);
  bool (*loadInPlace)(ByteReader& in, std::int16_t count) = nullptr;
};

// How a load holds the cars and the figures' points: decoded into records,
// or left in the loaded bytes (which must then outlive the lists, up to the
// save).
// inPlaceForViews leaves them so for views alone: nothing may be saved from
// the loaded bytes, and the load takes none of the digests by which a save
// checks the bytes it takes again (rrfile/input_check.h).
enum class CarStorage : std::uint8_t { decoded, inPlace, inPlaceForViews };

// The four data types' modules, indexed by data type.
extern const std::array<SectionCodec, kDataTypes> kSectionCodecs;

// The key of each data type's list in the JSON form, which the jq paths of
// its records begin with.
inline constexpr std::array<std::string_view, kDataTypes> kSectionKeys{"firstFigures", "pieces", "secondFigures",
                                                                       "trains"};

// Where the last load found each section (a data type with count 0 begins
// where the next one does).
struct LoadLayout {
  std::array<std::size_t, kDataTypes> sectionAt{};
  std::size_t trailerEnd = 0;  // where the trailer ends: bytes after it are no part of the file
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
// With pages, the reader can give back the memory of bytes it is done with.
std::optional<ByteReader> openRrImage(std::span<const std::byte> bytes, const std::string& name, std::int16_t dataType,
                                      const platform::InputPages* pages = nullptr);

// Whether start, the first kHeaderSize bytes of a file, can begin an RR file:
// the magic, and a version that a load accepts.
bool canBeginRrFile(std::span<const std::byte> start);

// What standard input read as a stream may hold (platform/input_file.h): no
// more than the largest file a load can read to its end (sections.cpp), and
// nothing more once its header cannot begin one.
extern const platform::StreamLimits kRrStreamLimits;

// The outcome of a load: loaded, or not, and then the system's reason where
// one caused the failure (a file that cannot be opened or read, or memory
// that ran out); a file that is invalid or beyond a capacity limit has none.
// A file whose data ends before it does by its own counts, or that holds a
// count its data cannot, has its damage: where, and in which record.
struct LoadResult {
  bool loaded = false;
  platform::SysError cause;
  std::optional<ReadFault> damage;
  explicit operator bool() const { return loaded; }
};

// Loads every section and the trailer. Not loaded after the opener's
// message, after "Error reading file %s" when the file is damaged (the data
// ends before the file does by its own counts, or a count is more than the
// data can hold), or when a section module could not build its list (the
// registry has said why, or memory ran out).
LoadResult loadRrImage(std::span<const std::byte> bytes, const std::string& name, CarStorage storage,
                       const platform::InputPages* pages = nullptr);

// Opens the named file (platform/input_file.h: for update, as a run that
// rewrites it needs, or only for reading; locked as asked), then loads it as
// loadRrImage does, telling the file which bytes the load and the save are
// done with. "Cannot open file %s" when it cannot be opened or read.
// The file stays open, and locked, in file.
LoadResult loadRrFile(const std::string& name, platform::Access access, platform::Lock lock,
                      platform::InputFile& file, CarStorage storage,
                      platform::FileSystem& fs = platform::systemFileSystem());

// Writes the whole file into sink as the save does: the sections from offset
// 44, the trailer, then the header over the first 44 bytes. Sets the header's
// directory, magic and version. False when the sink refused the bytes.
bool writeRrImage(ByteSink& sink);

// The whole file as the save writes it, in memory.
std::vector<std::byte> saveRrImage();

// Writes the file over name by a safe replacement (platform/replace.h); loaded
// is the file the run loaded, if any (which the replacement may close just
// before its rename; its contents stay), and overwrite says whether name is that
// file or whatever name leads to. "Cannot open file %s\n" when the new file
// cannot be created, "Error writing file %s\n" when it cannot be written,
// flushed or put in place, or the loaded file changed meanwhile, or the
// backup asked for (backupSuffix not empty) could not be made (the old file
// is then as it was), and also when it is in place but its folder could not
// be flushed.
struct SaveResult {
  bool saved = false;
  platform::ReplaceResult replace;
};
SaveResult saveRrFile(const std::string& name, platform::InputFile* loaded = nullptr,
                      platform::Overwrite overwrite = platform::Overwrite::loadedFile,
                      platform::FileSystem& fs = platform::systemFileSystem(), const std::string& backupSuffix = {});
