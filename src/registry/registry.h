// The array registry: one process-wide table of growable arrays of fixed-size
// records. Every list of the tool and every nested array lives here and is
// addressed by an ArrayHandle, the index of its descriptor in the table.
//
// Elements are plain bytes to the registry: it copies, moves and zeroes them
// but never looks inside. Records that own heap data are released by their own
// modules before their array is freed. An element address stays valid until
// the array's storage moves (an append or insert that grows it, or arrayFree).
//
// No block of storage, the table included, reaches 64 KB: a creation or growth
// that would need 65,536 bytes or more fails like one that finds no memory,
// and prints the registry's message on the message stream (messages.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

using ArrayHandle = std::int16_t;

inline constexpr ArrayHandle kNoArray = -1;

// One entry of the table; size 0 marks a free descriptor.
struct ArrayDescriptor {
  std::int16_t size;
  std::int16_t nitems;
  std::int16_t nslots;
  // Slots the storage really has room for, nslots or more. Growth by one slot
  // is what every operation shows; the storage itself grows in larger steps
  // underneath, so that a long run of appends neither copies nor fragments
  // quadratically.
  std::int16_t room;
  union {
    std::byte* data;
    std::uint64_t dataRoom;  // 8 bytes on every system, as a record's pointers
  };
};
static_assert(sizeof(ArrayDescriptor) == 16);

// Creates an array with slotCount zeroed slots of elementSize bytes, reusing
// the lowest free descriptor. Returns -1 for an elementSize below 1 (silently),
// when the table cannot grow, or when the storage cannot be had ("UNABLE TO
// AALLOC"); a slotCount below 1 gives an array without storage.
ArrayHandle arrayCreate(std::int16_t slotCount, std::int16_t elementSize);

// Books an array whose slots live elsewhere: the descriptor, its limits and
// its messages exactly as arrayCreate would have them, but no storage.
// arrayCount and arraySetCount work on it; its elements cannot be reached
// (arrayElementAt gives none) and it must not grow.
ArrayHandle arrayBook(std::int16_t slotCount, std::int16_t elementSize);

// Appends a copy of the `size` bytes at element (or, with none, keeps the
// slot's bytes), growing a full array by exactly one slot. Returns the new
// element's index, or -1 for a handle outside the table or a failed growth.
// element must not point into the same array's storage.
std::int16_t arrayAppend(ArrayHandle handle, const void* element);

// Address of element index (not checked), or none for a handle outside the
// table or an array without storage.
std::byte* arrayElementAt(ArrayHandle handle, std::int16_t index);

// Releases the storage and frees the descriptor; nitems and nslots keep their
// values until the descriptor is reused.
void arrayFree(ArrayHandle handle);

std::int16_t arrayCount(ArrayHandle handle);  // 0 outside the table
std::byte* arrayData(ArrayHandle handle);     // none outside the table

// Removes element index (0..nitems-1); later elements move down one slot.
void arrayDeleteAt(ArrayHandle handle, std::int16_t index);

// Inserts a copy of element at index (0..nitems), growing a full array.
void arrayInsertAt(ArrayHandle handle, std::int16_t index, const void* element);

// A new array holding copies of the source's elements in exactly as many
// slots; -1 for a handle outside the table or a failed creation.
ArrayHandle arrayClone(ArrayHandle handle);

// A new array holding first's elements then second's; a handle outside the
// table stands for no array. -1 when both stand for none.
ArrayHandle arrayConcat(ArrayHandle first, ArrayHandle second);

// Sets nitems; the caller keeps count within 0..nslots.
void arraySetCount(ArrayHandle handle, std::int16_t count);

// Appends without an element and returns the new element's address, or none.
std::byte* arrayAppendNew(ArrayHandle handle);

// Zeroes the element at index (0..nslots-1).
void arrayClearAt(ArrayHandle handle, std::int16_t index);

// Prints the table: a header line, one line per descriptor, an empty line.
void arrayDump();

// Makes the table descriptorCount free descriptors; meant for an empty registry.
void registryInit(std::int16_t descriptorCount);

// Frees every array and the table: the registry is as at start.
void registryFreeAll();

// The most slots an array of elementSize-byte elements can have: its block
// never reaches 64 KB, and a count is a signed word.
std::int16_t mostSlots(std::int16_t elementSize);

// Why the registry's last failed creation or growth failed: the 64 KB limit,
// or no memory.
enum class RegistryFailure { none, limit, memory };
RegistryFailure registryLastFailure();
void clearRegistryFailure();

// Read-only view of the table, for tests and diagnostics.
std::int16_t registryDescriptorCount();
const ArrayDescriptor* registryDescriptor(ArrayHandle handle);

// Typed access for records that live in the registry. Records must be
// trivially copyable: the registry moves them as bytes. A record's size is
// part of what a user sees (the 64 KB limit of a block, and the messages that
// name the size), so it is the same on every system: a pointer in a record
// shares a union with a 64-bit word, which gives it 8 bytes in a 32-bit
// build (WebAssembly) as well.
template <typename T>
concept RegistryRecord = std::is_trivially_copyable_v<T> && sizeof(T) <= 0x7FFF;

template <RegistryRecord T>
ArrayHandle arrayCreateOf(std::int16_t slotCount) {
  return arrayCreate(slotCount, static_cast<std::int16_t>(sizeof(T)));
}

template <RegistryRecord T>
T* arrayAt(ArrayHandle handle, std::int16_t index) {
  return reinterpret_cast<T*>(arrayElementAt(handle, index));
}

template <RegistryRecord T>
std::int16_t arrayAppendOf(ArrayHandle handle, const T& element) {
  return arrayAppend(handle, &element);
}

template <RegistryRecord T>
std::int16_t mostSlotsOf() {
  return mostSlots(static_cast<std::int16_t>(sizeof(T)));
}
