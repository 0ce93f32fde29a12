/*
 * Keeps the earliest faults of a document within fixed memory. Faults of an open record wait in
 * its level of OpenFaults until close is told which fields are allowed; those then go to a
 * FaultList, which keeps the first ones sorted and counts the rest.
 */
#include "pack/faults.h"

#include <algorithm>
#include <utility>

void FaultList::add(std::uint64_t record, std::uint64_t order, std::string text) {
  ++count_;
  Fault fault{record, order, std::move(text)};
  if (kept_.size() == kMostFaultsShown && !before(fault, kept_.back())) return;
  // Ties go after their equals; a 21st fault pushes out the last.
  kept_.insert(std::upper_bound(kept_.begin(), kept_.end(), fault, before), std::move(fault));
  if (kept_.size() > kMostFaultsShown) kept_.pop_back();
}

void FaultList::take(FaultList& other) {
  // add counts the kept faults again, so only the remainder is added below.
  const std::uint64_t unkept = other.count_ - other.kept_.size();
  for (Fault& fault : other.kept_) add(fault.record, fault.order, std::move(fault.text));
  count_ += unkept;
  other.clear();
}

void FaultList::clear() {
  kept_.clear();
  count_ = 0;
}

std::vector<std::string> FaultList::takeShown() {
  std::vector<std::string> shown;
  shown.reserve(kept_.size());
  for (Fault& fault : kept_) shown.push_back(std::move(fault.text));
  kept_.clear();
  return shown;
}

void OpenFaults::open(std::size_t level) {
  if (level >= levels_.size()) levels_.resize(level + 1);
  Level& l = levels_[level];
  if (l.any) {
    l.held.clear();
    l.count.fill(0);
    l.any = false;
  }
}

void OpenFaults::close(std::size_t level, std::uint64_t record, std::uint64_t allowed, FaultList& faults) {
  Level& l = levels_[level];
  if (!l.any) return;
  const auto wanted = [allowed](std::size_t field) {
    // kNotAField is 64, too far to shift a 64-bit value, so it is tested first.
    return field == kNotAField || (allowed & (std::uint64_t{1} << field)) != 0;
  };
  for (Held& h : l.held) {
    if (wanted(h.field)) faults.add(record, h.order, std::move(h.text));
  }
  for (std::size_t field = 0; field <= kFields; ++field) {
    if (wanted(field) && l.count[field] > kMostFaultsShown) faults.countMore(l.count[field] - kMostFaultsShown);
  }
  l.held.clear();
  l.count.fill(0);
  l.any = false;
}
