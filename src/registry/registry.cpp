/*
 * Keeps growable arrays of fixed-size elements behind one table of descriptors; a handle is an
 * index into that table. Creation takes the lowest free descriptor or grows the table, and
 * appending and inserting grow the elements through the same growByOne. Either block may move when
 * it grows, so a descriptor pointer must be fetched again after a creation, and an element pointer
 * after an append or insertion. The state is global and has no lock, so threads sharing it must
 * take turns.
 */
#include "registry/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "registry/messages.h"

namespace {

// No block of storage may reach this many bytes.
constexpr long kBlockLimit = 65536;

std::int16_t descriptorCount = 0;
std::int16_t lowestFree = 0;  // no descriptor below it is free
std::int16_t tableRoom = 0;  // descriptors the table's block has room for
ArrayDescriptor* table = nullptr;
// Success does not reset it: the last failure stays until clearRegistryFailure.
RegistryFailure lastFailure = RegistryFailure::none;

bool outsideTable(ArrayHandle handle) { return handle < 0 || handle >= descriptorCount; }

// Grows a block holding slotCount elements by one zeroed slot. The block
// really holds room slots; when it is full it is resized to about twice as
// many, never reaching 64 KB. On failure (no memory, or slotCount + 1 slots
// would reach 64 KB) prints the registry's message and returns none; block
// and room are untouched.
void* growByOne(void* block, std::int16_t slotCount, std::int16_t& room, std::int16_t elementSize) {
  // Computed as long, since the product can exceed 16 bits. With 4 slots of 10 bytes this is 50,
  // and the new slot starts at byte 40.
  const long bytes = (static_cast<long>(slotCount) + 1) * elementSize;
  void* grown = nullptr;
  if (bytes < kBlockLimit) {
    grown = block;
    if (slotCount >= room) {
      const long limit = mostSlots(elementSize);
      // The lower bound takes an empty block from 0 to 1 slot, the upper one stops the doubling.
      // With 10-byte elements, 4 slots become 8, but 4000 become 6553 instead of 8000.
      const long wanted = std::clamp<long>(2L * slotCount, slotCount + 1L, limit);
      grown = std::realloc(block, static_cast<std::size_t>(wanted * elementSize));
      if (grown != nullptr) room = static_cast<std::int16_t>(wanted);
    }
  }
  if (grown == nullptr) {
    lastFailure = bytes < kBlockLimit ? RegistryFailure::memory : RegistryFailure::limit;
    printMessage("UNABLE TO REALLOC " + std::to_string(slotCount) + " items of size " + std::to_string(elementSize) +
                 "\n");
    return nullptr;
  }
  // Needed even without a resize: the spare slots realloc added earlier hold undefined bytes until
  // they are taken.
  std::memset(static_cast<std::byte*>(grown) + (bytes - elementSize), 0, static_cast<std::size_t>(elementSize));
  return grown;
}

// Grows the array's storage by one slot when it is full; false on failure.
bool makeRoom(ArrayDescriptor& d) {
  if (d.nitems < d.nslots) return true;
  void* grown = growByOne(d.data, d.nslots, d.room, d.size);
  if (grown == nullptr) return false;
  d.data = static_cast<std::byte*>(grown);
  // Rises by one even when the block doubled: nslots counts the slots taken into use, room those
  // allocated.
  ++d.nslots;
  return true;
}

std::byte* slot(const ArrayDescriptor& d, std::int16_t index) { return d.data + static_cast<long>(index) * d.size; }

}  // namespace

std::int16_t mostSlots(std::int16_t elementSize) {
  // 10-byte elements give 65535 / 10 = 6553. One-byte elements would give 65535 and are capped at
  // 32767, the largest 16-bit index; sizes below 1 count as 1, which avoids dividing by zero.
  return static_cast<std::int16_t>(std::min<long>((kBlockLimit - 1) / std::max<long>(elementSize, 1), 0x7FFF));
}

namespace {

// Creates an array, with its storage or only booked (see arrayBook).
ArrayHandle createArray(std::int16_t slotCount, std::int16_t elementSize, bool withStorage) {
  if (elementSize <= 0) return kNoArray;

  // Size 0 marks a free descriptor. One added by growByOne is zeroed, so it too counts as free
  // until its size is set at the end.
  ArrayHandle handle = lowestFree;
  while (handle < descriptorCount && table[handle].size != 0) ++handle;
  if (handle == descriptorCount) {
    void* grown = growByOne(table, descriptorCount, tableRoom, static_cast<std::int16_t>(sizeof(ArrayDescriptor)));
    if (grown == nullptr) return kNoArray;
    table = static_cast<ArrayDescriptor*>(grown);
    ++descriptorCount;
  }

  ArrayDescriptor& d = table[handle];
  d.data = nullptr;
  if (slotCount > 0) {
    const long bytes = static_cast<long>(slotCount) * elementSize;
    void* block = nullptr;
    if (bytes < kBlockLimit && withStorage) {
      block = std::calloc(static_cast<std::size_t>(slotCount), static_cast<std::size_t>(elementSize));
    }
    // A booked array must keep to the size limit too, although its data stays null.
    if (bytes >= kBlockLimit || (withStorage && block == nullptr)) {
      lastFailure = bytes < kBlockLimit ? RegistryFailure::memory : RegistryFailure::limit;
      printMessage("UNABLE TO AALLOC " + std::to_string(slotCount) + " items of size " + std::to_string(elementSize) +
                   "\n");
      // The descriptor goes back to being free; a table that grew for it stays grown.
      d.size = 0;
      lowestFree = handle;
      return kNoArray;
    }
    d.data = static_cast<std::byte*>(block);
  }
  d.nslots = slotCount > 0 ? slotCount : std::int16_t{0};
  d.room = d.nslots;
  d.nitems = 0;
  d.size = elementSize;
  // The search passed only descriptors in use, so the next one can start behind this one.
  lowestFree = static_cast<std::int16_t>(handle + 1);
  return handle;
}

}  // namespace

ArrayHandle arrayCreate(std::int16_t slotCount, std::int16_t elementSize) {
  return createArray(slotCount, elementSize, true);
}

ArrayHandle arrayBook(std::int16_t slotCount, std::int16_t elementSize) {
  return createArray(slotCount, elementSize, false);
}

// Returns the new element's index, or -1. A null element leaves the slot's bytes alone: zero in a
// slot just grown, old content in one used before. The element must not lie in the same array,
// whose block may move before the copy.
std::int16_t arrayAppend(ArrayHandle handle, const void* element) {
  if (outsideTable(handle)) return -1;
  ArrayDescriptor& d = table[handle];
  if (!makeRoom(d)) return -1;
  if (element != nullptr) std::memcpy(slot(d, d.nitems), element, static_cast<std::size_t>(d.size));
  return d.nitems++;
}

// The index is not compared with the count; keeping it in range is up to the caller.
std::byte* arrayElementAt(ArrayHandle handle, std::int16_t index) {
  if (outsideTable(handle) || table[handle].data == nullptr) return nullptr;
  return slot(table[handle], index);
}

void arrayFree(ArrayHandle handle) {
  if (outsideTable(handle)) return;
  ArrayDescriptor& d = table[handle];
  std::free(d.data);
  d.data = nullptr;
  d.size = 0;
  d.room = 0;
  // With handles 0 to 4 in use, freeing 2 lowers this from 5 to 2, and the next creation returns 2
  // again. A handle kept after freeing can therefore come to mean another array.
  lowestFree = std::min(lowestFree, handle);
}

std::int16_t arrayCount(ArrayHandle handle) { return outsideTable(handle) ? std::int16_t{0} : table[handle].nitems; }

std::byte* arrayData(ArrayHandle handle) { return outsideTable(handle) ? nullptr : table[handle].data; }

void arrayDeleteAt(ArrayHandle handle, std::int16_t index) {
  ArrayDescriptor& d = table[handle];
  // Lowered first, so that nitems - index counts the elements behind the deleted one: deleting
  // index 1 of 5 moves 3. Handle and index must be valid, and the storage does not shrink.
  --d.nitems;
  std::memmove(slot(d, index), slot(d, static_cast<std::int16_t>(index + 1)),
               static_cast<std::size_t>(d.nitems - index) * static_cast<std::size_t>(d.size));
}

void arrayInsertAt(ArrayHandle handle, std::int16_t index, const void* element) {
  if (outsideTable(handle)) return;
  const std::int16_t n = table[handle].nitems;
  // Appending first secures the slot and raises the count. Inserting at 1 among 3 elements then
  // moves two of them up, and an index equal to the old count moves none.
  if (arrayAppend(handle, nullptr) < 0) return;
  const ArrayDescriptor& d = table[handle];
  if (index < n) {
    std::memmove(slot(d, static_cast<std::int16_t>(index + 1)), slot(d, index),
                 static_cast<std::size_t>(n - index) * static_cast<std::size_t>(d.size));
  }
  std::memcpy(slot(d, index), element, static_cast<std::size_t>(d.size));
}

ArrayHandle arrayClone(ArrayHandle handle) {
  if (outsideTable(handle)) return kNoArray;
  // Sized by the elements, not the slots, so the clone starts full and its first append grows it.
  const ArrayHandle clone = arrayCreate(table[handle].nitems, table[handle].size);
  if (clone == kNoArray) return kNoArray;
  // The creation may have moved the table; look the source up again.
  const ArrayDescriptor& source = table[handle];
  ArrayDescriptor& target = table[clone];
  // An empty array may have no storage to copy from.
  if (source.nitems > 0) {
    std::memcpy(target.data, source.data,
                static_cast<std::size_t>(source.nitems) * static_cast<std::size_t>(source.size));
  }
  target.nitems = source.nitems;
  return clone;
}

ArrayHandle arrayConcat(ArrayHandle first, ArrayHandle second) {
  if (outsideTable(first)) return arrayClone(second);
  const ArrayHandle result = arrayClone(first);
  if (result == kNoArray || outsideTable(second)) return result;
  // Each append copies as many bytes as an element of the result has, so both arrays need the same
  // element size. If one fails, the result keeps the elements added so far.
  for (std::int16_t i = 0; i < table[second].nitems; ++i) {
    if (arrayAppend(result, slot(table[second], i)) < 0) break;
  }
  return result;
}

// Allocates and clears nothing, so the count must stay within the slots the array has.
void arraySetCount(ArrayHandle handle, std::int16_t count) { table[handle].nitems = count; }

std::byte* arrayAppendNew(ArrayHandle handle) {
  const std::int16_t index = arrayAppend(handle, nullptr);
  return index < 0 ? nullptr : slot(table[handle], index);
}

void arrayClearAt(ArrayHandle handle, std::int16_t index) {
  const ArrayDescriptor& d = table[handle];
  std::memset(slot(d, index), 0, static_cast<std::size_t>(d.size));
}

void arrayDump() {
  std::fprintf(messageStream(), "Arrays defined: %d\n", descriptorCount);
  for (ArrayHandle i = 0; i < descriptorCount; ++i) {
    const ArrayDescriptor& d = table[i];
    std::fprintf(messageStream(), "No. %3d size =%4d nitems =%4d nslots =%4d atot =%4d\n", i, d.size, d.nitems,
                 d.nslots, arrayCount(i));
  }
  std::fprintf(messageStream(), "\n");
}

// Belongs before the first creation or after registryFreeAll, because the table pointer is simply
// overwritten. The zeroed descriptors are all free; if the allocation fails, the table grows on
// demand instead.
void registryInit(std::int16_t count) {
  if (count <= 0) return;
  auto* block = static_cast<ArrayDescriptor*>(std::calloc(static_cast<std::size_t>(count), sizeof(ArrayDescriptor)));
  if (block == nullptr) return;
  table = block;
  descriptorCount = count;
  tableRoom = count;
  lowestFree = 0;
}

void registryFreeAll() {
  // The element blocks go first, as only the table leads to them.
  for (ArrayHandle i = 0; i < descriptorCount; ++i) arrayFree(i);
  std::free(table);
  table = nullptr;
  descriptorCount = 0;
  tableRoom = 0;
  lowestFree = 0;
}

RegistryFailure registryLastFailure() { return lastFailure; }
void clearRegistryFailure() { lastFailure = RegistryFailure::none; }

std::int16_t registryDescriptorCount() { return descriptorCount; }

const ArrayDescriptor* registryDescriptor(ArrayHandle handle) {
  return outsideTable(handle) ? nullptr : &table[handle];
}
