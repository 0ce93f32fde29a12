#include "rrfile/lists.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "registry/registry.h"

namespace {

TEST(Lists, CreatesTheListsInTheToolsOrder) {
  fixture::resetState(false);
  createLists();
  // Piece list (5 slots), the second figure list it creates (2), the first
  // figure list (5), the default train's cars (10), the train list (4) with
  // the default train in it.
  EXPECT_EQ(fixture::captureStdout(arrayDump),
            "Arrays defined: 5\n"
            "No.   0 size =  40 nitems =   0 nslots =   5 atot =   0\n"
            "No.   1 size =  32 nitems =   0 nslots =   2 atot =   0\n"
            "No.   2 size =  32 nitems =   0 nslots =   5 atot =   0\n"
            "No.   3 size =  32 nitems =   0 nslots =  10 atot =   0\n"
            "No.   4 size =   8 nitems =   1 nslots =   4 atot =   1\n"
            "\n");
  fixture::resetState(false);
  EXPECT_EQ(registryDescriptorCount(), 0);
}

}  // namespace
