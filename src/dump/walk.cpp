/*
 * Drives a view through the process-wide state of a load, which must therefore be complete before
 * the walk starts. Both figure lists go through one loop that is given the list's accessor, while
 * pieces and trains are fetched directly.
 */
#include "dump/walk.h"

namespace {

void walkFigures(DumpView& view, DumpList list, std::int16_t count, Figure* (*at)(std::int16_t)) {
  view.begin(list);
  for (std::int16_t i = 0; i < count; ++i) {
    view.figure(list, i, *at(i));
    // Called as soon as the view returns, so a view should take what it needs from a figure during
    // the call.
    doneWithFigure(*at(i));
  }
  view.end(list);
}

}  // namespace

void walkLoadedFile(const std::string& name, DumpView& view) {
  view.file(name);
  const FileHeader& header = rrHeader();
  view.header(header);
  for (int type = 0; type < kDataTypes; ++type) {
    const DirectoryEntry& entry = header.directory[static_cast<std::size_t>(type)];
    const std::size_t sectionAt = rrLoadLayout().sectionAt[static_cast<std::size_t>(type)];
    // The sign is tested first, because a negative offset would turn into a huge value in the
    // cast.
    view.directory(type, entry, sectionAt, entry.offset >= 0 && static_cast<std::size_t>(entry.offset) == sectionAt);
  }

  walkFigures(view, DumpList::firstFigures, firstFigureCount(), firstFigureAt);
  view.begin(DumpList::pieces);
  for (std::int16_t i = 0; i < pieceCount(); ++i) view.piece(i, *pieceAt(i));
  view.end(DumpList::pieces);
  view.globals(header.count(1) != 0 ? &globalsBlock() : nullptr);
  walkFigures(view, DumpList::secondFigures, secondFigureCount(), secondFigureAt);

  view.begin(DumpList::trains);
  for (std::int16_t t = 0; t < trainCount(); ++t) {
    const Train& train = *trainAt(t);
    // An empty train counts as 0 cars without its array being asked.
    const std::int16_t cars = isEmptyTrain(&train) ? std::int16_t{0} : arrayCount(train.cars);
    view.train(t, train, cars);
    if (view.showsCars()) {
      TrainCars walk(t);
      std::int16_t i = 0;
      for (const Car* car = walk.next(); car != nullptr; car = walk.next()) view.car(t, i++, *car);
    }
    view.endTrain();
  }
  view.end(DumpList::trains);
  view.trailer(rrTrailer());
  view.finish();
}
