// A 64-bit digest of bytes, fast enough to take of every byte a run may copy
// from its input (rrfile/input_check.h): eight lanes of multiply and rotate
// over 64-byte pieces, the rest folded in a word and then a byte at a time,
// the length mixed in. Equal bytes give equal digests on every system; a
// change of any byte changes the digest but for a chance of about 2^-64. It
// is no defence against a program that crafts its changes to keep the
// digest, nor meant to be: digests never leave the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

std::uint64_t digestOf(std::span<const std::byte> bytes);
