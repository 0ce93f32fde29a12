/*
 * Encodes records into the image as they arrive and settles last what is known last: the header,
 * and the values of each train that has cars. Room for both is written as zeros and overwritten
 * later. begin and end note the byte range of each part, from which finish tells whether the image
 * can go out as it lies or its parts must be copied into a new one.
 */
#include "pack/image_writer.h"

#include <stdexcept>
#include <utility>

ImageWriter::ImageWriter() { out_.writeZeros(kHeaderSize); }

void ImageWriter::begin(Part part) { parts_[part].begin = out_.position(); }

void ImageWriter::end(Part part) {
  parts_[part].end = out_.position();
  parts_[part].written = true;
}

void ImageWriter::figure(const Figure& figure, std::span<const Point> points) {
  writeRecord(out_, figure, kFigureFields);
  for (const Point& p : points) encoding::Point::encode(out_.claim(encoding::Point::kStored), p);
}

void ImageWriter::piece(const Piece& piece) { writeRecord(out_, piece, kPieceFields); }

void ImageWriter::globalsBlock(const GlobalsBlock& block) { writeRecord(out_, block, kGlobalsFields); }

void ImageWriter::trailerBlock(const TrailerBlock& block) { writeRecord(out_, block, kTrailerFields); }

void ImageWriter::beginTrain() { trainStarted_ = false; }

void ImageWriter::car(const Car& car) {
  if (!trainStarted_) {
    // Room for the train's count and values, filled in when it ends.
    trainAt_ = out_.position();
    // Measured with a count of 1: a train with count 0 is stored as its bare count, which would
    // reserve too little.
    out_.writeZeros(storedSize(StoredTrain{1, {}}, kTrainFields));
    trainStarted_ = true;
  }
  writeRecord(out_, car, kCarFields);
}

void ImageWriter::endTrain(StoredTrain& train, std::int16_t cars) {
  train.carCount = trainStarted_ ? cars : 0;
  // Without cars no room was reserved, so the record goes where the writer stands now.
  if (!trainStarted_) {
    writeRecord(out_, train, kTrainFields);
    return;
  }
  std::array<std::byte, 64> stored{};
  if (storedSize(train, kTrainFields) > stored.size()) throw std::logic_error("a train's values beyond their room");
  std::byte* end = stored.data();
  encodeParts(end, train, kTrainFields);
  out_.finish();  // so that the train's first bytes are in the image, to be filled in
  sink_.overwrite(trainAt_, {stored.data(), end});
}

ImageBytes ImageWriter::finish(const FileHeader& header) {
  out_.finish();
  constexpr int kTrainsDataType = 3;
  static_assert(kPartOf[kTrainsDataType] == trains);
  const bool noTrains = header.count(kTrainsDataType) == 0;
  const auto wanted = [&](std::size_t p) { return parts_[p].written && !(p == trains && noTrains); };
  bool inOrder = true;
  std::size_t at = kHeaderSize;
  // at is where the next wanted part has to begin: after a first part at 44 to 100, the second
  // must begin at 100. A gap, as a repeated or left-out part makes, fails like a wrong order.
  for (std::size_t p = 0; p < kParts; ++p) {
    if (!wanted(p)) continue;
    if (parts_[p].begin != at) inOrder = false;
    at = parts_[p].end;
  }
  // Catches unwanted bytes after the last wanted part, which the loop cannot see.
  if (at != sink_.size()) inOrder = false;
  std::array<std::byte, kHeaderSize> stored{};
  encodeFixed(stored.data(), header, kHeaderFields);
  if (inOrder) {
    sink_.overwrite(0, stored);
    return std::move(sink_);
  }
  // The parts came in another order: put them in the file's.
  ImageBytes ordered;
  ordered.append(stored);
  for (std::size_t p = 0; p < kParts; ++p) {
    if (wanted(p)) ordered.append({sink_.data() + parts_[p].begin, parts_[p].end - parts_[p].begin});
  }
  return ordered;
}
