/*
 * Decides whether one loaded file is a shuffle of another by walking both with the same walker and
 * two different views. The first walk packs the old file into a digest of copied bytes and hashes;
 * the second holds each record of the new file against it, in step, with a running count and a
 * byte offset. Differences outside car identities become lines, while cars with a changed identity
 * are gathered and judged together once the walk finishes. The order matters: the digest must be
 * complete before the second load replaces the lists. With no differences, the changes go out as
 * text or as a page.
 */
#include "dump/compare.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cli/shown_name.h"
#include "dump/html_view.h"
#include "dump/walk.h"
#include "platform/console.h"
#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/quoting.h"

namespace {

// The bytes a car takes in the digest before its name's length byte. The assertion below keeps the
// layout of fixed fields first, name last, which the digest's writer and reader both depend on.
constexpr std::size_t kCarBlock = fixedSize(kCarFields);
static_assert(isBlockThenStrings(kCarFields), "a car is noted as its fixed fields and its name");

// Picks the text branch at compile time, so that a counted string is compared and joined by its
// characters and other fields by their value.
template <typename F>
constexpr bool kIsText = std::is_same_v<EncodingOf<F>, encoding::CountedString>;

// A null name reads as an empty one, so a car without a name and a car with an empty name compare
// as equal.
std::string_view textOf(const char* text) { return text == nullptr ? std::string_view{} : std::string_view{text}; }

// The view borrows the vector's storage and is valid until the vector changes.
std::string_view asText(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A car's or a train's field as the text view shows it: a number, or a
// quoted byte string, in escapes unless another charset is given.
std::string valueText(std::uint16_t value, Charset = Charset::escapes) { return std::to_string(value); }
std::string valueText(const char* text, Charset charset = Charset::escapes) {
  return quotedBytes(textOf(text), charset);
}

// Texts are compared by content, since the two records' name pointers differ even where the names
// are the same.
template <typename F, typename Record>
bool sameValue(const F& field, const Record& a, const Record& b) {
  if constexpr (kIsText<F>) {
    return textOf(field.of(a)) == textOf(field.of(b));
  } else {
    return field.of(a) == field.of(b);
  }
}

// The named fixed-size fields of a record of fixed-size fields whose stored
// bytes differ, those named in skipped left out.
template <typename Record, typename Fields>
std::vector<std::string_view> differingFields(const Record& a, const Record& b, const Fields& fields,
                                              std::initializer_list<std::string_view> skipped = {}) {
  std::vector<std::string_view> names;
  forEachField(fields, [&](const auto& field) {
    using F = std::remove_cvref_t<decltype(field)>;
    // Fields of variable size or without a name member drop out at compile time; those whose name
    // is empty drop out at run time below, as a message could not name them.
    if constexpr (F::kFixed && requires { field.name; }) {
      if (field.name.empty() || std::find(skipped.begin(), skipped.end(), field.name) != skipped.end()) return;
      // Both buffers start zeroed and are filled by the field's own encoder, so the comparison is
      // of stored bytes and not of the records' layout in memory.
      std::array<std::byte, F::kSize> inA{};
      std::array<std::byte, F::kSize> inB{};
      std::byte* at = inA.data();
      field.encode(at, a);
      at = inB.data();
      field.encode(at, b);
      if (inA != inB) names.push_back(field.name);
    }
  });
  return names;
}

// A record's fields as the text view shows them, one "name=value" each.
template <typename Record, typename Fields>
std::vector<std::string> textFields(const Record& record, const Fields& fields) {
  // The string is first made large enough for the whole record, then cut to where putText left the
  // pointer.
  std::string text(textRoom(record, fields), '\0');
  char* at = text.data();
  putText(at, record, fields, Charset::escapes);
  text.resize(static_cast<std::size_t>(at - text.data()));
  std::vector<std::string> shown;
  // Splits at runs of spaces, so leading, trailing or doubled spaces give no empty entries: "a=1
  // b=2" gives "a=1" and "b=2".
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t begin = text.find_first_not_of(' ', from);
    if (begin == std::string::npos) break;
    std::size_t end = text.find(' ', begin);
    if (end == std::string::npos) end = text.size();
    shown.push_back(text.substr(begin, end - begin));
    from = end;
  }
  return shown;
}

std::string carPath(CarPosition at) {
  return ".trains[" + std::to_string(at.train) + "].cars[" + std::to_string(at.index) + "]";
}

// The identity fields of a car, as one string that sorts and compares.
std::string identityKey(const Car& car, std::string_view name) {
  // The comma after each number keeps neighbours apart: 1 then 23 gives "1,23,", while 12 then 3
  // gives "12,3,". The name is a parameter because the records in a CarChange carry a null name
  // pointer.
  std::string key;
  forEachField(kCarFields, [&](const auto& field) {
    if (field.role != Role::identity) return;
    if constexpr (kIsText<decltype(field)>) {
      key += name;
    } else {
      key += valueText(field.of(car));
      key += ',';
    }
  });
  return key;
}

// One train of the old file. Car records vary in length with their names, so carsAt is a byte
// offset into the digest's cars, not a car number.
struct TrainDigest {
  std::int16_t cars = 0;
  Train fields{};
  std::size_t carsAt = 0;  // where its first car is in the digest's cars
};

}  // namespace

// What is kept of the old file once its lists are replaced. Names are copied in as bytes, and
// figures and pieces are kept as hashes in walk order, so a record is found again by its position.
class FileDigest {
 public:
  FileHeader header{};
  std::array<std::vector<std::size_t>, 2> figures;  // the first and the second list
  std::vector<std::size_t> pieces;
  bool hasGlobals = false;
  GlobalsBlock globals{};
  std::vector<TrainDigest> trains;
  // Each car as its fixed-size fields are stored, its name's length and the name.
  std::vector<std::byte> cars;
  TrailerBlock trailer{};
};

namespace {

// A 64-bit hash of what a save writes for a figure or a piece; sink and
// writer are reused from one record to the next.
class SavedForm {
 public:
  // Two records count as the same when their hashes are equal. The hashes are compared within one
  // run of the program; std::hash promises no stable value between runs, so they must not be
  // stored.
  std::size_t of(const Figure& figure) { return hashOf(figure, kFigureFields); }
  std::size_t of(const Piece& piece) { return hashOf(piece, kPieceFields); }

 private:
  template <typename Record, typename Fields>
  std::size_t hashOf(const Record& record, const Fields& fields) {
    // Emptying the sink first makes the hash cover this record alone, and the writer is finished
    // before the bytes are read.
    sink_.bytes.clear();
    writeRecord(writer_, record, fields);
    writer_.finish();
    return std::hash<std::string_view>{}(asText(sink_.bytes));
  }


  // Declared before the writer, which is constructed from it: members are initialized in order of
  // declaration.
  VectorSink sink_;
  ByteWriter writer_{sink_};
};

// Anything but the first figure list maps to slot 1, so callers pass one of the two figure lists.
std::size_t listSlot(DumpList list) { return list == DumpList::firstFigures ? 0 : 1; }

// Notes everything of the walked file that a compare needs.
class DigestView final : public DumpView {
 public:
  DigestView(FileDigest& digest, std::size_t roomHint) : d_(digest) { d_.cars.reserve(roomHint); }

  void file(const std::string&) override {}
  void header(const FileHeader& header) override { d_.header = header; }
  void directory(int, const DirectoryEntry&, std::size_t, bool) override {}
  void begin(DumpList) override {}
  void end(DumpList) override {}
  void figure(DumpList list, std::int16_t, const Figure& figure) override {
    d_.figures[listSlot(list)].push_back(saved_.of(figure));
  }
  void piece(std::int16_t, const Piece& piece) override { d_.pieces.push_back(saved_.of(piece)); }
  void globals(const GlobalsBlock* globals) override {
    d_.hasGlobals = globals != nullptr;
    if (globals != nullptr) d_.globals = *globals;
  }
  void train(std::int16_t, const Train& train, std::int16_t carCount) override {
    // The current size of cars is where this train's first car will go, which holds because a
    // train is announced before its cars.
    d_.trains.push_back(TrainDigest{.cars = carCount, .fields = train, .carsAt = d_.cars.size()});
  }
  void car(std::int16_t, std::int16_t, const Car& car) override {
    const std::string_view name = textOf(car.name);
    // The place is kept as an offset because the resize may move the storage; the pointer is taken
    // after it. An eight-character name takes kCarBlock + 1 + 8 bytes. The length has one byte, so
    // reading back depends on names of at most 255 bytes.
    const std::size_t at = d_.cars.size();
    d_.cars.resize(at + kCarBlock + 1 + name.size());
    std::byte* p = d_.cars.data() + at;
    encodeFixed(p, car, kCarFields);
    p[kCarBlock] = static_cast<std::byte>(name.size());
    std::copy_n(reinterpret_cast<const std::byte*>(name.data()), name.size(), p + kCarBlock + 1);
  }
  void endTrain() override {}
  void trailer(const TrailerBlock& trailer) override { d_.trailer = trailer; }
  void finish() override {}

 private:
  FileDigest& d_;
  SavedForm saved_;
};

// Walks NEW against OLD's digest.
class CompareView final : public DumpView {
 public:
  // Keeps references to the digest and the result, so both must outlive the view.
  CompareView(const FileDigest& old, const std::string& oldName, Comparison& found)
      : old_(old), inOld_(" in " + oldName), found_(found) {}

  void file(const std::string&) override {}
  void header(const FileHeader& header) override {
    // A save writes the version and the directory anew.
    for (const std::string_view name : differingFields(old_.header, header, kHeaderFields, {"version", "directory"})) {
      differ(".header." + std::string(name) + " differs");
    }
  }
  void directory(int, const DirectoryEntry&, std::size_t, bool) override {}
  void begin(DumpList) override { count_ = 0; }
  void end(DumpList list) override {
    std::size_t had = 0;
    switch (list) {
      case DumpList::firstFigures:
      case DumpList::secondFigures:
        had = old_.figures[listSlot(list)].size();
        break;
      case DumpList::pieces:
        had = old_.pieces.size();
        break;
      case DumpList::trains:
        had = old_.trains.size();
        break;
    }
    // Reports surplus or absent records once per list; the record methods stay silent about
    // positions the old list does not have.
    if (count_ != had) {
      differ("." + std::string(listKey(list)) + " holds " + std::to_string(count_) + " records, " + std::to_string(had) + inOld_);
    }
  }
  void figure(DumpList list, std::int16_t index, const Figure& figure) override {
    const std::vector<std::size_t>& had = old_.figures[listSlot(list)];
    // The bound is checked before the old hash is read, because the new list may be longer. The
    // count advances either way, so one differing record does not put the following ones out of
    // step.
    if (count_ < had.size() && had[count_] != saved_.of(figure)) {
      differ("." + std::string(listKey(list)) + "[" + std::to_string(index) + "] differs");
    }
    ++count_;
  }
  void piece(std::int16_t index, const Piece& piece) override {
    if (count_ < old_.pieces.size() && old_.pieces[count_] != saved_.of(piece)) {
      differ(".pieces[" + std::to_string(index) + "] differs");
    }
    ++count_;
  }
  void globals(const GlobalsBlock* globals) override {
    // Presence is compared first; the fields are looked at when both files store the block.
    if ((globals != nullptr) != old_.hasGlobals) {
      differ(globals != nullptr ? ".globals is stored, not" + inOld_ : ".globals is not stored, as it is" + inOld_);
    } else if (globals != nullptr) {
      for (const std::string_view name : differingFields(old_.globals, *globals, kGlobalsFields)) {
        differ(".globals." + std::string(name) + " differs");
      }
    }
  }
  void train(std::int16_t index, const Train& train, std::int16_t carCount) override {
    ++count_;
    // Stays null on the early returns below, which tells car() to skip this train's cars. A train
    // beyond the old list is left to the record count in end(), and with unequal car counts the
    // places no longer correspond.
    had_ = nullptr;
    if (static_cast<std::size_t>(index) >= old_.trains.size()) return;
    const TrainDigest& had = old_.trains[static_cast<std::size_t>(index)];
    const std::string path = ".trains[" + std::to_string(index) + "]";
    if (carCount != had.cars) {
      differ(path + " has " + std::to_string(carCount) + " cars, " + std::to_string(had.cars) + inOld_);
      return;
    }
    // What the train stores of its own, field by field as the text view
    // shows them.
    const std::vector<std::string> now = textFields(StoredTrain{carCount, train}, kTrainFields);
    // The car counts are equal by now, so both records go through the same formatting with the
    // same count and their entries line up by position.
    const std::vector<std::string> was = textFields(StoredTrain{had.cars, had.fields}, kTrainFields);
    for (std::size_t i = 0; i < now.size() && i < was.size(); ++i) {
      if (now[i] == was[i]) continue;
      // Cuts at the first equals sign: for train 0, "name=3" against "name=5" becomes
      // ".trains[0].name is 3, 5" followed by the old file's name.
      const std::size_t equals = now[i].find('=');
      differ(path + "." + now[i].substr(0, equals) + " is " + now[i].substr(equals + 1) + ", " +
             was[i].substr(was[i].find('=') + 1) + inOld_);
    }
    had_ = &had;
    // Sets the reading position to this train's first car, whatever was skipped for earlier
    // trains.
    carAt_ = had.carsAt;
  }
  void car(std::int16_t train, std::int16_t index, const Car& car) override {
    if (had_ == nullptr) return;
    Car before{};
    // Reads back what DigestView::car wrote: the fixed fields, one length byte, then the name. The
    // offset moves on before anything is compared, so the next car is found even when this one
    // returns early.
    const std::byte* p = old_.cars.data() + carAt_;
    decodeFixed(p, before, kCarFields);
    const std::size_t length = std::to_integer<std::size_t>(p[kCarBlock]);
    std::string beforeName(reinterpret_cast<const char*>(p + kCarBlock + 1), length);
    carAt_ += kCarBlock + 1 + length;
    // Points into the local string, which has to stay untouched until the fields have been
    // compared.
    before.name = beforeName.data();

    const CarPosition at{train, index};
    // A kept field that differs is a difference at once. An identity field only marks the car,
    // because whether the change is allowed depends on the other changed cars, which finish() sees
    // together.
    bool moved = false;
    forEachField(kCarFields, [&](const auto& field) {
      if (sameValue(field, before, car)) return;
      if (field.role == Role::identity) {
        moved = true;
      } else {
        differ(carPath(at) + "." + std::string(field.name) + " is " + valueText(field.of(car)) + ", " +
               valueText(field.of(before)) + inOld_);
      }
    });
    if (!moved) return;
    CarChange change{.at = at, .before = before, .after = car, .beforeName = std::move(beforeName),
                     .afterName = std::string(textOf(car.name))};
    // The copied records still point at the local string and at the loaded file's name, neither of
    // which the change may rely on later; the names live on in the strings beside them.
    change.before.name = nullptr;
    change.after.name = nullptr;
    found_.changes.push_back(std::move(change));
  }
  void endTrain() override {}
  void trailer(const TrailerBlock& trailer) override {
    if (trailer.words != old_.trailer.words) differ(".trailer differs");
  }
  void finish() override {
    // A shuffle exchanges identities among cars that take part, so the
    // changed cars hold among them the identities they held before.
    std::vector<std::string> before;
    std::vector<std::string> after;
    for (const CarChange& c : found_.changes) {
      for (const std::uint16_t kind : {c.before.kind, c.after.kind}) {
        if (!isEligibleKind(kind)) {
          differ(carPath(c.at) + " holds another identity, but a car of kind " + valueText(kind) +
                 " takes no part in a shuffle");
          // One line per car is enough, even when both its old and its new kind are ineligible.
          break;
        }
      }
      before.push_back(identityKey(c.before, c.beforeName));
      after.push_back(identityKey(c.after, c.afterName));
    }
    // Sorting makes the comparison independent of place but not of number: A, B against B, A
    // passes, while A, A, B against A, B, B fails. Unchanged cars can be left out, as they would
    // add the same key to both sides.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (before != after) differ("the changed cars do not hold the identities they held" + inOld_ + ", exchanged among them");
  }

 private:
  // Counts past the limit while storing no more lines, so 25 differences leave a count of 25 and
  // 20 lines.
  void differ(std::string what) {
    ++found_.differenceCount;
    if (found_.differences.size() < Comparison::kShownDifferences) found_.differences.push_back(std::move(what));
  }

  const FileDigest& old_;
  std::string inOld_;
  Comparison& found_;
  SavedForm saved_;
  std::size_t count_ = 0;
  const TrainDigest* had_ = nullptr;
  std::size_t carAt_ = 0;
};

}  // namespace

// Must run while the file to be digested is still the loaded one; the view is gone on return and
// the caller owns the digest.
std::unique_ptr<FileDigest> digestLoadedFile(std::size_t roomHint) {
  auto digest = std::make_unique<FileDigest>();
  DigestView view(*digest, roomHint);
  walkLoadedFile({}, view);
  return digest;
}

// Expects the newer file to be loaded by now. The result holds its own strings and records, so the
// digest may be freed afterwards.
Comparison compareLoadedFile(const FileDigest& old, const std::string& oldName) {
  Comparison found;
  CompareView view(old, oldName, found);
  walkLoadedFile({}, view);
  return found;
}

void writeChanges(Output& out, const Comparison& comparison, Charset charset) {
  for (const CarChange& c : comparison.changes) {
    std::string line = carPath(c.at) + ":";
    // Copies of the names give the records writable pointers for the field loop, without touching
    // the comparison, whose records have null names.
    std::string beforeName = c.beforeName;
    std::string afterName = c.afterName;
    Car before = c.before;
    Car after = c.after;
    before.name = beforeName.data();
    after.name = afterName.data();
    bool first = true;
    forEachField(kCarFields, [&](const auto& field) {
      // Uses the same equality as the compare, so the line lists just the identity fields that
      // made the car count as changed.
      if (field.role != Role::identity || sameValue(field, before, after)) return;
      line += first ? " " : ", ";
      first = false;
      line.append(field.name).append(" ").append(valueText(field.of(before), charset));
      line.append(" -> ").append(valueText(field.of(after), charset));
    });
    out.append(line);
    out.endLine();
  }
}

int runCompare(const char* program, const std::string& oldName, const std::string& newName, bool asPage,
               Charset charset, Output& out, LoadFile load) {
  // OLD's bytes stay open until NEW's load has replaced the lists that
  // read from them.
  platform::InputFile oldInput;
  if (!load(oldName, oldInput)) return 1;
  // The cars take no more than the train section and the trailer after it.
  const std::size_t trainsAt = std::min(rrLoadLayout().sectionAt[3], oldInput.contents().size());
  std::unique_ptr<FileDigest> digest = digestLoadedFile(oldInput.contents().size() - trainsAt);
  platform::InputFile newInput;
  if (!load(newName, newInput)) return 1;
  // The differences name OLD as every message shows a name.
  const Comparison found = compareLoadedFile(*digest, cli::shownName(oldName));
  // The result no longer needs the digest, so its memory is released before any output is built.
  digest.reset();
  if (found.differenceCount > 0) {
    const std::string notAShuffle = "not a shuffle of " + cli::shownName(oldName) + ": ";
    for (const std::string& line : found.differences) platform::printCause(program, newName, notAShuffle + line);
    // A single difference speaks for itself. With 25, the closing line reads "25 differences
    // found; the first 20 are shown"; with 5, it gives the number alone.
    if (found.differenceCount > 1) {
      std::string count = std::to_string(found.differenceCount) + " differences found";
      if (found.differenceCount > found.differences.size()) {
        count += "; the first " + std::to_string(found.differences.size()) + " are shown";
      }
      platform::printCause(program, newName, notAShuffle + count);
    }
    return 1;
  }
  if (asPage) {
    // The page comes from a second walk of the new file, which is still loaded with its input
    // open. The view is handed the address of the result, which outlives it.
    const std::unique_ptr<DumpView> view = makeHtmlView(out, charset, &found, oldName);
    walkLoadedFile(newName, *view);
  } else {
    writeChanges(out, found, charset);
  }
  return 0;
}
