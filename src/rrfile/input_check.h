// The loaded bytes that a save takes again from the input rather than from
// what the load decoded (the trains left in place, rrfile/trains.h), checked
// against what the load saw: another program may change a mapped file
// without changing its stamp (a store through a shared mapping), and no byte
// that the load's checks did not see may reach a saved file.
//
// The input is cut into blocks of kBlock bytes from its start. A walk that
// leaves bytes in place reaches each block before it reads any of it, and
// the block's digest (rrfile/digest.h) is taken then; the walk then reads the
// block from the cache, just after. Taking bytes again copies every block
// they lie in, whole, into memory of the taker's, and compares the copy's
// digest with the one taken before the walk read them: bytes taken are those
// of a copy that matched. A block that differs tells the input's pages
// (noteChanged, platform/input_pages.h), and nothing more is taken.
//
// Bytes that are the run's own memory rather than a file's pages (no pages
// given) cannot change: they are taken without digests. Nor are digests
// taken for a load whose bytes only views read: they are taken as they are,
// and a save from them fails (intact() is false).
//
// One input at a time, for the process, from a load's begin() to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/input_pages.h"
#include "rrfile/codec.h"

class InputCheck {
 public:
  static constexpr std::size_t kBlock = std::size_t{64} << 10;

  // What a load's bytes are for: a save may take them again, or views alone
  // read them.
  enum class Use : std::uint8_t { saves, views };

  // A new input: nothing reached yet.
  void begin(std::span<const std::byte> bytes, const platform::InputPages* pages, Use use = Use::saves);
  void clear();

  // Digests every block not yet digested that begins before upTo (at most
  // the input's end), in order; a walk at from calls it before reading the
  // bytes before upTo. The first call's from is the first block digested:
  // bytes before it are never taken. Memory: a digest per block reached.
  void reach(std::size_t from, std::size_t upTo) {
    if (upTo > reached_) digestUpTo(from, upTo);
  }

  // Copies bytes [begin, end) of the input to into, from copies that
  // matched; false as soon as one did not (or could not be made). The bytes
  // must have been reached. The last block copied only in part is kept, so
  // that stretches taken one after the other copy each block once.
  bool copyInto(std::size_t begin, std::size_t end, std::byte* into) const;

  // The same into a writer's room, a piece at a time; when false, out has
  // stopped taking bytes.
  bool copyTo(ByteWriter& out, std::size_t begin, std::size_t end) const;

  // The same into memory: into holds bytes [begin, end) when true.
  bool fetch(std::size_t begin, std::size_t end, std::vector<std::byte>& into) const;

  // No block has differed so far, and the bytes may be saved from: never
  // those of a load for views.
  bool intact() const { return intact_ && !forViews_; }

 private:
  void digestUpTo(std::size_t from, std::size_t upTo);
  // Copies blocks [first, last] whole into room (the bytes from first's
  // start), true when each matches its digest.
  bool copyBlocks(std::size_t first, std::size_t last, std::byte* room) const;
  std::span<const std::byte> block(std::size_t index) const;
  bool fail() const;

  std::span<const std::byte> bytes_;
  const platform::InputPages* pages_ = nullptr;
  // Whether blocks are digested: the input is a file's pages, for a save.
  bool digestsWanted_ = false;
  bool forViews_ = false;
  std::size_t reached_ = 0;        // where the digested blocks end
  std::size_t firstDigested_ = 0;  // the first block digested
  std::vector<std::uint64_t> digests_;
  mutable bool intact_ = true;
  // The block last copied in part, and which it is.
  mutable std::unique_ptr<std::byte[]> edge_;
  mutable std::size_t edgeBlock_ = SIZE_MAX;
};

// The loaded input of this process.
InputCheck& loadedInput();
