// The fuzz targets' properties over their seed corpora and over every input
// kept in fuzz/regressions/, under the normal test run.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz_checks.h"
#include "tool_runner.h"

namespace {

TEST(FuzzReplay, LoadSaveSeedsReachAFixedPoint) {
  for (const auto& seed : fixture::loadSaveSeeds()) EXPECT_EQ(fixture::checkLoadSaveFixedPoint(seed), "");
}

TEST(FuzzReplay, ShuffleSeedsOnlyPermuteIdentities) {
  for (const auto& seed : fixture::shuffleSeeds()) EXPECT_EQ(fixture::checkShuffleIsAPermutation(seed), "");
}

TEST(FuzzReplay, KeptRegressionsStayFixed) {
  const std::filesystem::path dir = REGRESSIONS_DIR;
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no regression inputs kept";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().string());
    const auto bytes = fixture::readBytes(entry.path());
    EXPECT_EQ(fixture::checkLoadSaveFixedPoint(bytes), "");
    EXPECT_EQ(fixture::checkShuffleIsAPermutation(bytes), "");
    EXPECT_EQ(fixture::checkCarStoragesAgree(bytes), "");
  }
}

}  // namespace
