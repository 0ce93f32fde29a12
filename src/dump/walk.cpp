#include "dump/walk.h"

#include "dump/output.h"

namespace {

void walkFigures(DumpView& view, DumpList list, std::int16_t count, Figure* (*at)(std::int16_t)) {
  view.begin(list);
  for (std::int16_t i = 0; i < count; ++i) {
    view.figure(list, i, *at(i));
    doneWithFigure(*at(i));
  }
  view.end(list);
}

// A view and the output it writes to, which it owns.
class WithOwnOutput final : public DumpView {
 public:
  WithOwnOutput(std::unique_ptr<Output> out, std::unique_ptr<DumpView> (*make)(Output&))
      : out_(std::move(out)), view_(make(*out_)) {}

  void file(const std::string& name) override { view_->file(name); }
  void header(const FileHeader& header) override { view_->header(header); }
  void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) override {
    view_->directory(dataType, entry, sectionAt, offsetMatches);
  }
  void begin(DumpList list) override { view_->begin(list); }
  void end(DumpList list) override { view_->end(list); }
  void figure(DumpList list, std::int16_t index, const Figure& figure) override { view_->figure(list, index, figure); }
  void piece(std::int16_t index, const Piece& piece) override { view_->piece(index, piece); }
  void globals(const GlobalsBlock* globals) override { view_->globals(globals); }
  void train(std::int16_t index, const Train& train, std::int16_t carCount) override {
    view_->train(index, train, carCount);
  }
  void car(std::int16_t train, std::int16_t index, const Car& car) override { view_->car(train, index, car); }
  bool showsCars() const override { return view_->showsCars(); }
  void endTrain() override { view_->endTrain(); }
  void trailer(const TrailerBlock& trailer) override { view_->trailer(trailer); }
  void finish() override { view_->finish(); }

 private:
  std::unique_ptr<Output> out_;
  std::unique_ptr<DumpView> view_;
};

}  // namespace

std::unique_ptr<DumpView> withOwnOutput(std::FILE* stream, std::unique_ptr<DumpView> (*make)(Output&)) {
  return std::make_unique<WithOwnOutput>(std::make_unique<Output>(stream), make);
}

void walkLoadedFile(const std::string& name, DumpView& view) {
  view.file(name);
  const FileHeader& header = rrHeader();
  view.header(header);
  for (int type = 0; type < kDataTypes; ++type) {
    const DirectoryEntry& entry = header.directory[static_cast<std::size_t>(type)];
    const std::size_t sectionAt = rrLoadLayout().sectionAt[static_cast<std::size_t>(type)];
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
