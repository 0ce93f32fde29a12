// The memory that holds a file's bytes while a run reads them. A reader that
// is done with a stretch of bytes may say so, and where the bytes are mapped
// from the file the memory behind them, and around them, is given back; they
// stay readable (read again from the file, or from the system's cache, when
// touched).
//
// Another program may change the file's bytes while a run holds them mapped
// (a store through a shared mapping changes neither the modification nor the
// change time): a reader that takes bytes again after its checks of them
// copies them into memory of its own (copyOut) and compares them there with
// what it checked, and says so when they differ (noteChanged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace platform {

class InputPages {
 public:
  virtual ~InputPages() = default;
  virtual void doneWith(std::span<const std::byte> bytes) const = 0;
  // Where bytes (a stretch of the file's contents) are in the file, and the
  // file's handle; false when they are not the file's own pages (bytes read
  // into memory rather than mapped are saved from memory).
  virtual bool locate(std::span<const std::byte> bytes, std::intptr_t& handle, std::uint64_t& offset) const = 0;

  // Copies bytes (a stretch of the contents) to into, which has room for
  // them: where they are the file's own pages and their memory may have been
  // given back, read from the file rather than touched again. False when the
  // file no longer holds them all (another program cut it short) or cannot be
  // read; into is then not all filled.
  virtual bool copyOut(std::span<const std::byte> bytes, std::byte* into) const {
    if (!bytes.empty()) std::memcpy(into, bytes.data(), bytes.size());
    return true;
  }

  // Bytes taken again were not those checked, or could not be taken: the
  // contents are no longer what the run read, and nothing may be saved from
  // them.
  void noteChanged() const { changed_ = true; }
  bool changedMeanwhile() const { return changed_; }

 protected:
  InputPages() = default;
  InputPages(const InputPages&) = default;
  InputPages& operator=(const InputPages&) = default;

 private:
  mutable bool changed_ = false;
};

}  // namespace platform
