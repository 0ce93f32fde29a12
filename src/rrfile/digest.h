// A 64-bit digest of bytes, fast enough to take of every byte a run may copy
// from its input (rrfile/input_check.h): by the processor's AES rounds where
// it has them (x86-64), otherwise by multiply and rotate. Within a process
// equal bytes give equal digests; a change of any bytes changes the digest
// but for a chance of about 2^-64. Digests never leave the process, so they
// may differ from one machine to another. It is no defence against a
// program that crafts its changes to keep the digest, nor meant to be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

std::uint64_t digestOf(std::span<const std::byte> bytes);
