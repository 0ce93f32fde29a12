/*
 * Exercises a table of growable arrays that are addressed by small integer handles, from creation
 * through growth, insertion and copying to release. The table is shared by the whole process, so
 * the fixture resets it before each test and frees it afterwards, and a test can count on its
 * first handle being 0. A descriptor whose element size is 0 is free, and the lowest free one is
 * handed out before the table grows. Arrays and the table itself must each stay below 65536 bytes;
 * going past that prints a message, which the tests capture, and gives -1.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "capture.h"

namespace {

using fixture::captureStdout;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture::resetState(false); }
  void TearDown() override { registryFreeAll(); }

  // Dereferences without a check, so it may be used only with a handle inside the table, free
  // descriptors included.
  static const ArrayDescriptor& descriptor(ArrayHandle h) { return *registryDescriptor(h); }
};

// One call of arrayCreate and what it should give. The fields nslots and storage are compared only
// when a handle comes back, so their values in the failing rows have no effect.
struct CreateCase {
  std::int16_t slots;
  std::int16_t size;
  ArrayHandle handle;
  std::int16_t nslots;
  bool storage;
  std::string printed;
};

TEST_F(RegistryTest, CreateFollowsItsArgumentRules) {
  // A negative slot count is taken as 0, and a size of 0 or less fails silently. The byte limit
  // lies between 16383 * 4 = 65532, which fits, and 16384 * 4 = 65536, which does not; 600 * 110 =
  // 66000 is also too much.
  const CreateCase cases[] = {
      {3, 4, 0, 3, true, ""},         {0, 4, 0, 0, false, ""},
      {-7, 4, 0, 0, false, ""},       {5, 0, -1, 0, false, ""},
      {5, -2, -1, 0, false, ""},      {600, 110, -1, 0, false, "UNABLE TO AALLOC 600 items of size 110\n"},
      {16383, 4, 0, 16383, true, ""}, {16384, 4, -1, 0, false, "UNABLE TO AALLOC 16384 items of size 4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slots << " x " << c.size);
    // Each case needs an empty table, or the second success would get handle 1 instead of 0. The
    // 99 below is a value no case expects, so a handle that was never assigned is noticed.
    fixture::resetState(false);
    ArrayHandle h = 99;
    EXPECT_EQ(captureStdout([&] { h = arrayCreate(c.slots, c.size); }), c.printed);
    EXPECT_EQ(h, c.handle);
    if (h >= 0) {
      EXPECT_EQ(descriptor(h).nslots, c.nslots);
      EXPECT_EQ(descriptor(h).nitems, 0);
      EXPECT_EQ(descriptor(h).data != nullptr, c.storage);
    }
  }
}

TEST_F(RegistryTest, FailedCreationLeavesItsNewDescriptorFreeForTheNext) {
  captureStdout([] { EXPECT_EQ(arrayCreate(600, 110), -1); });
  // The table had already grown when the storage was refused. The entry stays with size 0, and the
  // next creation takes it instead of adding a second one.
  EXPECT_EQ(registryDescriptorCount(), 1);
  EXPECT_EQ(descriptor(0).size, 0);
  EXPECT_EQ(arrayCreate(1, 1), 0);
  EXPECT_EQ(registryDescriptorCount(), 1);
}

TEST_F(RegistryTest, CreationReusesTheLowestFreeDescriptor) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(arrayCreate(1, 2), i);
  // Freed in the order 2, 1 but handed out as 1, 2. Handle 4 comes only once no gap is left.
  arrayFree(2);
  arrayFree(1);
  EXPECT_EQ(arrayCreate(1, 2), 1);
  EXPECT_EQ(arrayCreate(1, 2), 2);
  EXPECT_EQ(arrayCreate(1, 2), 4);
  EXPECT_EQ(registryDescriptorCount(), 5);
}

TEST_F(RegistryTest, AppendGrowsAFullArrayByExactlyOneZeroedSlot) {
  const ArrayHandle h = arrayCreate(3, 4);
  const std::uint32_t values[] = {1, 2, 3, 4};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(arrayAppend(h, &values[i]), i);
  // A null element takes the slot without copying anything into it, so the slot shows what growth
  // put there. The 7 below makes sure that the zero was really read.
  EXPECT_EQ(arrayAppend(h, nullptr), 3);
  EXPECT_EQ(descriptor(h).nslots, 4);
  std::uint32_t grown = 7;
  std::memcpy(&grown, arrayElementAt(h, 3), 4);
  EXPECT_EQ(grown, 0u);
  EXPECT_EQ(arrayAppend(h, &values[3]), 4);
  EXPECT_EQ(descriptor(h).nslots, 5);
  EXPECT_EQ(arrayCount(h), 5);
}

TEST_F(RegistryTest, GrowthThatWouldReach64KFailsAndKeepsTheArray) {
  const ArrayHandle h = arrayCreate(16383, 4);
  // Sets the count directly, so the array is full without 16383 appends. One more slot would need
  // 16384 * 4 = 65536 bytes.
  arraySetCount(h, 16383);
  const std::byte* before = arrayData(h);
  EXPECT_EQ(captureStdout([&] { EXPECT_EQ(arrayAppend(h, nullptr), -1); }),
            "UNABLE TO REALLOC 16383 items of size 4\n");
  // The same pointer shows that the failed growth neither moved nor freed the storage.
  EXPECT_EQ(arrayData(h), before);
  EXPECT_EQ(arrayCount(h), 16383);
  EXPECT_EQ(descriptor(h).nslots, 16383);
}

TEST_F(RegistryTest, TableStopsGrowingBelow64K) {
  // The largest number of descriptors whose total size is at most 65535 bytes. The arrays have 0
  // slots, so filling the table allocates no element storage.
  const auto limit = static_cast<std::int16_t>(65535 / sizeof(ArrayDescriptor));
  for (std::int16_t i = 0; i < limit; ++i) ASSERT_EQ(arrayCreate(0, 1), i);
  std::string printed = captureStdout([] { EXPECT_EQ(arrayCreate(1, 1), -1); });
  EXPECT_EQ(printed, "UNABLE TO REALLOC " + std::to_string(limit) + " items of size " +
                         std::to_string(sizeof(ArrayDescriptor)) + "\n");
  EXPECT_EQ(registryDescriptorCount(), limit);
  // A full table can still serve a creation from a freed descriptor, because no growth is needed.
  arrayFree(17);
  EXPECT_EQ(arrayCreate(1, 1), 17);
}

TEST_F(RegistryTest, HandlesOutsideTheTableAreHarmless) {
  arrayCreate(1, 1);
  // The table holds one descriptor, so 1 is the first handle past its end.
  for (const ArrayHandle h : {ArrayHandle{-1}, ArrayHandle{1}, ArrayHandle{-300}}) {
    EXPECT_EQ(arrayCount(h), 0);
    EXPECT_EQ(arrayElementAt(h, 0), nullptr);
    EXPECT_EQ(arrayData(h), nullptr);
    EXPECT_EQ(arrayAppend(h, nullptr), -1);
    EXPECT_EQ(arrayAppendNew(h), nullptr);
    EXPECT_EQ(arrayClone(h), -1);
    arrayFree(h);
    arrayInsertAt(h, 0, "x");
  }
  EXPECT_EQ(registryDescriptorCount(), 1);
}

TEST_F(RegistryTest, DeleteLeavesTheFormerLastElementForTheNextBareAppend) {
  const ArrayHandle h = arrayCreate(3, 1);
  for (const char c : std::string("abc")) arrayAppend(h, &c);
  // The storage goes from "abc" to "bcc" with a count of 2. The bare append then counts the third
  // byte again without clearing it, and as there are 3 slots no growth zeroes it.
  arrayDeleteAt(h, 0);
  EXPECT_EQ(arrayCount(h), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(arrayData(h)), 2), "bc");
  arrayAppend(h, nullptr);
  EXPECT_EQ(static_cast<char>(*arrayElementAt(h, 2)), 'c');
}

TEST_F(RegistryTest, InsertShiftsLaterElementsUp) {
  const ArrayHandle h = arrayCreate(2, 1);
  for (const char c : std::string("ac")) arrayAppend(h, &c);
  const char b = 'b';
  // The array is full at 2, so this insertion grows it to 3 and moves 'c' up. The insertion at 3
  // is at the count itself, which works as an append and grows it to 4.
  arrayInsertAt(h, 1, &b);
  const char d = 'd';
  arrayInsertAt(h, 3, &d);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(arrayData(h)), 4), "abcd");
  EXPECT_EQ(descriptor(h).nslots, 4);
}

TEST_F(RegistryTest, CloneHasExactlyTheElementsAndConcatJoinsInOrder) {
  const ArrayHandle h = arrayCreate(10, 2);
  for (std::uint16_t v : {std::uint16_t{11}, std::uint16_t{22}, std::uint16_t{33}}) arrayAppend(h, &v);
  const ArrayHandle clone = arrayClone(h);
  ASSERT_GE(clone, 0);
  EXPECT_EQ(descriptor(clone).nslots, 3);
  EXPECT_EQ(descriptor(clone).size, 2);
  EXPECT_EQ(std::memcmp(arrayData(clone), arrayData(h), 6), 0);

  // Four slots but no elements: the clone is sized by the elements and so has no storage at all.
  const ArrayHandle empty = arrayCreate(4, 2);
  const ArrayHandle emptyClone = arrayClone(empty);
  EXPECT_EQ(descriptor(emptyClone).data, nullptr);

  // A missing side counts as empty, and the result is -1 only when both are missing.
  EXPECT_EQ(arrayConcat(-1, -1), -1);
  const ArrayHandle fromSecond = arrayConcat(-1, h);
  EXPECT_EQ(arrayCount(fromSecond), 3);
  const ArrayHandle both = arrayConcat(h, clone);
  ASSERT_EQ(arrayCount(both), 6);
  std::array<std::uint16_t, 6> joined{};
  std::memcpy(joined.data(), arrayData(both), 12);
  EXPECT_EQ(joined, (std::array<std::uint16_t, 6>{11, 22, 33, 11, 22, 33}));
}

TEST_F(RegistryTest, ClearAtAndAppendNewWorkOnSlots) {
  const ArrayHandle h = arrayCreate(1, 4);
  std::byte* slot = arrayAppendNew(h);
  ASSERT_NE(slot, nullptr);
  std::memset(slot, 0xAB, 4);
  arrayClearAt(h, 0);
  // The last of the element's 4 bytes is checked, so clearing only its first byte would not pass.
  EXPECT_EQ(std::to_integer<int>(arrayElementAt(h, 0)[3]), 0);
}

TEST_F(RegistryTest, DumpShowsEveryDescriptorFreeOnesIncluded) {
  EXPECT_EQ(captureStdout(arrayDump), "Arrays defined: 0\n\n");
  const ArrayHandle a = arrayCreate(5, 12);
  arrayAppend(a, nullptr);
  arrayAppend(a, nullptr);
  const ArrayHandle b = arrayCreate(3, 110);
  arrayAppend(b, nullptr);
  // Freeing sets the size to 0 but leaves the two counts, which is why the dump still shows 1 item
  // and 3 slots for this entry.
  arrayFree(b);
  EXPECT_EQ(captureStdout(arrayDump),
            "Arrays defined: 2\n"
            "No.   0 size =  12 nitems =   2 nslots =   5 atot =   2\n"
            "No.   1 size =   0 nitems =   1 nslots =   3 atot =   1\n"
            "\n");
}

TEST_F(RegistryTest, InitMakesFreeDescriptorsAndFreeAllEmptiesTheTable) {
  registryInit(3);
  EXPECT_EQ(registryDescriptorCount(), 3);
  EXPECT_EQ(arrayCreate(1, 1), 0);
  EXPECT_EQ(registryDescriptorCount(), 3);
  registryFreeAll();
  EXPECT_EQ(registryDescriptorCount(), 0);
  EXPECT_EQ(captureStdout(arrayDump), "Arrays defined: 0\n\n");
}

}  // namespace
