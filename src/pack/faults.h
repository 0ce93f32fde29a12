// The faults of one document, kept in the order they are told: record by
// record in the order the records begin in the document, and within a
// record by an order of its own. Memory does not grow with them: at most
// kMostFaultsShown are kept to be shown, every other is only counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// At most this many faults of one document are kept to be shown.
inline constexpr std::size_t kMostFaultsShown = 20;

class FaultList {
 public:
  // A fault of the record that began record-th in the document (or of a
  // place no record holds, with a number of its own among them), order-th
  // within it; faults of equal order keep the order they were added in.
  void add(std::uint64_t record, std::uint64_t order, std::string text);
  // The same, text making its text only when the fault is kept.
  template <typename MakeText>
  void addLazily(std::uint64_t record, std::uint64_t order, MakeText&& text) {
    if (kept_.size() == kMostFaultsShown && !before({record, order, {}}, kept_.back())) {
      ++count_;
      return;
    }
    add(record, order, text());
  }
  // Counts n faults that kMostFaultsShown others of the same record come
  // before, so that none of them is ever shown.
  void countMore(std::uint64_t n) { count_ += n; }
  // Adds the faults of another list (which is then empty).
  void take(FaultList& other);
  void clear();

  std::uint64_t count() const { return count_; }
  // The faults kept, in order; the list is empty afterwards.
  std::vector<std::string> takeShown();

 private:
  struct Fault {
    std::uint64_t record;
    std::uint64_t order;
    std::string text;
  };
  static bool before(const Fault& a, const Fault& b) {
    return a.record != b.record ? a.record < b.record : a.order < b.order;
  }
  std::vector<Fault> kept_;
  std::uint64_t count_ = 0;
};

// The faults of the records that are open, each held until its record
// closes, when it is known which of its keys are its fields (a figure's
// payload follows its kind, a piece's extension its kind, a train's values
// its cars). Records nest: the document is at level 0, a record in it at
// level 1, and so on; only the innermost open record takes faults. Each
// field (and the keys that are not fields, as one more) holds at most
// kMostFaultsShown faults, which come in their order; the rest are counted.
class OpenFaults {
 public:
  static constexpr std::size_t kFields = 64;
  static constexpr std::size_t kNotAField = kFields;  // where the keys that are not fields go

  // A record opens at level.
  void open(std::size_t level);
  // A fault of the field of the record at level; text makes its text, and
  // is called only when the fault is held.
  template <typename MakeText>
  void add(std::size_t level, std::size_t field, std::uint64_t order, MakeText&& text) {
    Level& l = levels_[level];
    l.any = true;
    if (l.count[field]++ < kMostFaultsShown) l.held.push_back({static_cast<std::uint8_t>(field), order, text()});
  }
  // Gives the faults of the record at level whose field is in allowed (a
  // bit for each field; those of kNotAField always) to faults, as those of
  // the record-th record, and drops the others.
  void close(std::size_t level, std::uint64_t record, std::uint64_t allowed, FaultList& faults);

 private:
  struct Held {
    std::uint8_t field;
    std::uint64_t order;
    std::string text;
  };
  struct Level {
    std::vector<Held> held;
    std::array<std::uint64_t, kFields + 1> count{};  // a field's faults, held or not
    bool any = false;
  };
  std::vector<Level> levels_;
};
