// The records of a loaded RR file, once, in file order: what each of
// rrdump's views is given. The walk reads the process-wide state a load
// leaves (rrfile/): the header and its directory with where each section
// really began, the first figure list, the pieces and then the globals block,
// the second figure list, the trains each followed by its cars, and the
// trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

// The lists of the file, by data type.
enum class DumpList : std::uint8_t { firstFigures, pieces, secondFigures, trains };

// The list's key in the JSON form, which its records' jq paths begin with.
constexpr std::string_view listKey(DumpList list) { return kSectionKeys[static_cast<std::size_t>(list)]; }

class DumpView {
 public:
  virtual ~DumpView() = default;

  virtual void file(const std::string& name) = 0;
  virtual void header(const FileHeader& header) = 0;
  // Each directory entry, with where its section really began in the load
  // and whether the stored offset says the same.
  virtual void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) = 0;

  // A list's records come between its begin and end.
  virtual void begin(DumpList list) = 0;
  virtual void end(DumpList list) = 0;

  virtual void figure(DumpList list, std::int16_t index, const Figure& figure) = 0;
  virtual void piece(std::int16_t index, const Piece& piece) = 0;
  // After the pieces: the globals block, or none when the file did not store
  // one (no pieces).
  virtual void globals(const GlobalsBlock* globals) = 0;
  // A train, then its cars (carCount of them), then endTrain.
  virtual void train(std::int16_t index, const Train& train, std::int16_t carCount) = 0;
  virtual void car(std::int16_t train, std::int16_t index, const Car& car) = 0;
  // A view that shows no car is given none, which spares the walk over them.
  virtual bool showsCars() const { return true; }
  virtual void endTrain() = 0;
  virtual void trailer(const TrailerBlock& trailer) = 0;
  virtual void finish() = 0;
};

// Hands every record of the loaded file called name to view, in file order.
// The cars are handed over one at a time, in whichever form the load left
// them (rrfile/trains.h), so that the walk holds no more than one of them.
void walkLoadedFile(const std::string& name, DumpView& view);
