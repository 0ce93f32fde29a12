// The RR image rrpack makes, written as the document's records close: each
// record encoded at once by its description (rrfile/fields.h), after the 44
// bytes the header takes. The parts of the file after the header (the four
// lists, the globals block, the trailer) may come in any order, as a
// document's keys may; finish puts them in the file's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pack/image_bytes.h"
#include "rrfile/codec.h"
#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

class ImageWriter {
 public:
  // The parts of the file after the header, in file order.
  enum Part : std::uint8_t { firstFigures, pieces, globals, secondFigures, trains, trailer };
  static constexpr std::size_t kParts = 6;
  // The part that holds each data type's records, by data type.
  static constexpr std::array<Part, kDataTypes> kPartOf = {firstFigures, pieces, secondFigures, trains};

  ImageWriter();
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;

  // A part begins, and ends, where the writer is; a part that ends is
  // written (the last time it does, if it comes more than once).
  void begin(Part part);
  void end(Part part);

  // A figure as its description writes it, then its points (the last of its
  // parts, given here rather than in a registry array of its own).
  void figure(const Figure& figure, std::span<const Point> points);
  void piece(const Piece& piece);
  void globalsBlock(const GlobalsBlock& block);
  void trailerBlock(const TrailerBlock& block);
  // A train begins; each of its cars; it ends with its values and count:
  // they are written before its first car (a bare count 0 without cars).
  void beginTrain();
  void car(const Car& car);
  void endTrain(StoredTrain& train, std::int16_t cars);

  // The whole image: header, then every part written, in the file's order
  // (the trains left out when its train count is 0: a load starts with one
  // empty train). The writer is spent.
  ImageBytes finish(const FileHeader& header);

 private:
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool written = false;
  };
  std::array<Span, kParts> parts_{};
  std::size_t trainAt_ = 0;
  bool trainStarted_ = false;  // the open train's count and values have their room
  ImageBytes sink_;
  ByteWriter out_{sink_};
};
