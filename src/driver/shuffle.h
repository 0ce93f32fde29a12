// The car shuffle: exchanges the identities of randomly picked eligible cars,
// 2 to 30 times. An eligible car is a car of a non-empty train whose kind is
// none of 0, 1 and 2. Only identity fields move (idByte1, idByte2, kind,
// idByte3, idWord1, name with its ownership, idWord2); kept fields, trains and
// array sizes never change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rrfile/trains.h"

// A source of draws, each 0 to 32767.
class DrawSource {
 public:
  virtual ~DrawSource() = default;
  virtual int draw() = 0;
};

// The generator the tool uses: the linear congruential generator of the C
// standard's example rand() (state = state * 1103515245 + 12345 modulo 2^32;
// a draw is bits 16 to 30 of the new state), seeded with a 16-bit value.
class ClockGenerator final : public DrawSource {
 public:
  static constexpr std::uint32_t kMultiplier = 1103515245u;
  static constexpr std::uint32_t kIncrement = 12345u;

  explicit ClockGenerator(std::uint16_t seed) : state_(seed) {}
  int draw() override;

  // The state, which the next draw steps; the shuffle's picks step it many
  // draws at a time, as draw() would one at a time.
  std::uint32_t& state() { return state_; }
  // The draw that a step to state gives.
  static int drawOf(std::uint32_t state) { return static_cast<int>((state >> 16) & 0x7FFFu); }

 private:
  std::uint32_t state_;
};

// The low 16 bits of the current calendar time in seconds: the seed of a run
// that is not given one.
std::uint16_t clockSeed();

// One exchange of identities: the first car picked, then the second (the same
// car when an exchange changes nothing).
struct Exchange {
  CarPosition first;
  CarPosition second;
  // Where the shuffle notes them: each car's name just before this exchange
  // (its bytes; empty for a car without a name). Empty otherwise.
  std::string firstName = {};
  std::string secondName = {};
  bool operator==(const Exchange&) const = default;
};

enum class CarNames : std::uint8_t { skipped, noted };

// An exchange as -v shows it, without a newline: swap train=T index=C "NAME"
// with train=T index=C "NAME", each name as rrdump's text shows a text.
std::string exchangeLine(const Exchange& exchange);

// The shuffle with its draws taken from draws: first the swap count (draw mod
// 29, plus 2), then, when a train is available and some car is eligible, that
// many exchanges of two picked cars. Prints "No trains available\n" when there
// are trains but none is non-empty or no car is eligible. Returns the
// exchanges in the order they were made, with the cars' names when asked to
// note them (which reads each car's train up to it: a run that shows no
// names reads none).
std::vector<Exchange> shuffleCars(DrawSource& draws, CarNames names = CarNames::skipped);

// isEligibleKind (rrfile/trains.h) says which kinds take part.
