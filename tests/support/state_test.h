// A test fixture for in-process loads: every test starts from the tool's
// start-up lists and leaves the registry empty.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "rr_writer.h"
#include "rrfile/container.h"

namespace fixture {

class StateTest : public ::testing::Test {
 protected:
  void SetUp() override { resetState(); }
  void TearDown() override { resetState(false); }

  // Loads bytes as the file "T.RR", expecting the given result; returns what
  // the load printed.
  static std::string load(const std::vector<std::byte>& bytes, bool expectLoaded) {
    bool loaded = !expectLoaded;
    std::string printed = captureStdout([&] { loaded = loadRrImage(bytes, "T.RR", CarStorage::decoded).loaded; });
    EXPECT_EQ(loaded, expectLoaded);
    return printed;
  }
  static std::string load(const RrSpec& spec, bool expectLoaded) { return load(writeRr(spec), expectLoaded); }
};

}  // namespace fixture
