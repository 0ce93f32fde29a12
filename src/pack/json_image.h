// The way back from rrdump's JSON view (dump/json_view.h) to an RR file.
//
// The document is read as a stream, a piece at a time, and never held whole:
// each record is checked against its record's field list (rrfile/) as its
// object closes and then encoded at once, so that memory holds the file being
// made and one record. A document is sound when every object has exactly its
// record's fields, every value fits its encoding, every directory count
// agrees with its list as a load would have left it (a negative count with an
// empty list; a train count of 0 with the one empty train a load starts
// with; a globals block exactly when the piece count is not 0), and no list
// is longer than an array can be. The image is then the file it describes,
// exactly as stored: loading that image and saving it gives the bytes the
// save of the dumped file gave.
//
// A fault is "PLACE: what is wrong", the place built only when there is a
// fault (trains[3].cars[7].kind). Every fault of a document is found in one
// reading: they are given record by record in the order the records begin in
// the document, within a record in the order of its field list, then the keys
// that are not its fields (a key given twice is a fault; its first value is
// the one read). A document that is not JSON at all has one fault, "not valid
// JSON: ...". A directory count or a figure's pointCount that is left out is
// its list's length (an empty list of pieces with a globals block, or of
// trains, is what a negative count leaves: -1).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_sink.h"

// The bytes of an image as they are written: one block, grown in place by
// the C library (which moves large blocks by remapping their pages rather
// than copying them), so that growing it never holds the file twice.
class ImageBytes final : public ByteSink {
 public:
  ImageBytes() = default;
  ImageBytes(ImageBytes&& other) noexcept;
  ImageBytes& operator=(ImageBytes&& other) noexcept;
  ImageBytes(const ImageBytes&) = delete;
  ImageBytes& operator=(const ImageBytes&) = delete;
  ~ImageBytes() override;

  bool append(std::span<const std::byte> more) override;  // throws std::bad_alloc without memory
  bool overwrite(std::size_t offset, std::span<const std::byte> replacement) override;

  const std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::byte* begin() const { return data_; }
  const std::byte* end() const { return data_ + size_; }
  // A copy, for callers that keep the bytes in a vector.
  operator std::vector<std::byte>() const { return {begin(), end()}; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// At most this many faults of one document are kept to be shown.
inline constexpr std::size_t kMostFaultsShown = 20;

struct JsonImage {
  ImageBytes bytes;                 // the file, when the document was sound
  std::vector<std::string> faults;  // otherwise the first kMostFaultsShown faults, in document order
  std::size_t faultCount = 0;       // how many faults were found in all
  std::string error;                // the first fault, or empty
};

// Where a document is read from: fills the buffer with up to its size in
// bytes and gives how many; 0 at the end of the document (or when it cannot
// be read, which the source itself keeps track of).
using JsonSource = std::function<std::size_t(std::span<char> buffer)>;

JsonImage rrImageFromJson(const JsonSource& source);
JsonImage rrImageFromJson(std::string_view document);

// The line that follows the faults shown when there is more than one, for
// example "3 faults found"; empty for one fault or none.
std::string faultSummary(const JsonImage& image);
