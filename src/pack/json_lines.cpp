/*
 * Checks that record paths come in document order and works out the steps between one record and
 * the next. next compares a path with the last one accepted: a refused path leaves the state alone
 * and yields a fault, naming the first record left out if there is one, while an accepted path
 * becomes the new last one. It also prepares the text of the following car's path, which countUp
 * then advances in place for a run of cars.
 */
#include "pack/json_lines.h"

#include <optional>

namespace {

// The comparisons and the range passFrom to passTo need the enumerators to stand in document
// order.
constexpr std::size_t partIndex(DocumentPart part) { return static_cast<std::size_t>(part); }

// The first record the lines leave out before path, which follows last;
// none where path comes back or again rather than ahead.
std::optional<RecordPath> missingBefore(const RecordPath& path, const RecordPath* last) {
  const auto first = [&path]() -> std::optional<RecordPath> {
    if (!isRecordList(path.part) || (path.index == 0 && !path.isCar)) return std::nullopt;
    return RecordPath{path.part, 0};  // a list's first record, or a train's line
  };
  if (last == nullptr || partIndex(path.part) > partIndex(last->part)) return first();
  if (path.part != last->part || !isRecordList(path.part) || path.index < last->index) return std::nullopt;
  if (path.isCar) {
    if (path.index == last->index) {
      const std::uint64_t car = last->isCar ? last->car + 1 : 0;
      return path.car > car ? std::optional<RecordPath>(RecordPath{path.part, path.index, true, car}) : std::nullopt;
    }
    return RecordPath{path.part, last->index + 1};  // the train's own line, or one before it
  }
  // From index 3 to index 6, the first one missing is 4.
  if (path.index > last->index + 1) return RecordPath{path.part, last->index + 1};
  return std::nullopt;
}

// Whether path is the record that follows last in rrdump's order (the
// first line when there is none).
bool follows(const RecordPath& path, const RecordPath* last) {
  // Parts in between may be skipped, since next turns them into steps, but a list has to start at
  // its record 0, and a train before its cars.
  if (last == nullptr || partIndex(path.part) > partIndex(last->part)) {
    return !isRecordList(path.part) || (path.index == 0 && !path.isCar);
  }
  if (path.part != last->part || !isRecordList(path.part)) return false;
  if (path.isCar) return path.index == last->index && path.car == (last->isCar ? last->car + 1 : 0);
  return path.index == last->index + 1;
}

}  // namespace

std::string LineOrder::next(const RecordPath& path, std::size_t line, Steps& steps) {
  const RecordPath* last = started_ ? &last_ : nullptr;
  if (!follows(path, last)) {
    std::string fault = pathText(path);
    fault += last == nullptr ? " cannot come first"
                             : " cannot follow " + pathText(*last) + " (line " + std::to_string(lastLine_) + ")";
    if (const std::optional<RecordPath> missing = missingBefore(path, last)) {
      fault += ": " + pathText(*missing) + " is missing";
    }
    return fault;
  }
  steps = {};
  const bool sameList = last != nullptr && path.part == last->part;
  // Only a car's line keeps the train open; the next train or a later part closes it. carsOpen_ is
  // passed on before it is reset.
  if (last != nullptr && last->part == DocumentPart::trains && !path.isCar) {
    steps.closeTrain = true;
    steps.carsOpen = carsOpen_;
    carsOpen_ = false;
  }
  if (last != nullptr && isRecordList(last->part) && !sameList) steps.closeList = true;
  // Starts after the last line's own part: going from part 1 to part 4 passes 2 and 3. Within one
  // list the range is empty.
  steps.passFrom = last == nullptr ? 0 : partIndex(last->part) + 1;
  steps.passTo = sameList ? steps.passFrom : partIndex(path.part);
  steps.openList = isRecordList(path.part) && !sameList;
  if (path.isCar && path.car == 0) {
    steps.openCars = true;
    carsOpen_ = true;
  }
  started_ = true;
  last_ = path;
  lastLine_ = line;
  nextCar_.clear();
  if (path.isCar) nextCar_ = pathText({path.part, path.index, true, path.car + 1});
  return {};
}

// Adds one to the decimal text, carrying from the right: [199] becomes [100], then [200]. When all
// digits are 9, the walk stops at the bracket and a 1 is inserted: [99] becomes [00], then [100].
void LineOrder::countUp(std::string& path) {
  std::size_t at = path.size() - 1;  // its ']'
  while (at-- > 0 && path[at] == '9') path[at] = '0';
  if (path[at] == '[') {
    path.insert(at + 1, 1, '1');
  } else {
    ++path[at];
  }
}

LineOrder::Steps LineOrder::end() const {
  Steps steps;
  // No later line will close the last train, so it is closed here, whether that line was the
  // train's own or a car's.
  if (started_ && last_.part == DocumentPart::trains) {
    steps.closeTrain = true;
    steps.carsOpen = carsOpen_;
  }
  steps.closeList = started_ && isRecordList(last_.part);
  return steps;
}
