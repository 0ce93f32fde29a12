// The loaded file, mapped: what happens when another program cuts it short.
#include "platform/input_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "sanitized.h"
#include "tool_runner.h"

namespace {

using fixture::ScratchDir;

TEST(InputFileDeathTest, AMappedFileCutShortByAnotherProgramStopsTheRunWithAMessage) {
#ifdef CARSHUFL_SANITIZED
  GTEST_SKIP() << "the sanitizers keep the fault that a file cut short raises for themselves";
#else
  ScratchDir dir;
  const auto path = dir / "CUT.RR";
  // One MiB spans many pages, so the loop below has to touch memory that loses its file.
  fixture::writeBytes(path, std::vector<std::byte>(1 << 20, std::byte{7}));
  platform::InputFile file;
  ASSERT_FALSE(platform::InputFile::open(path.string(), platform::Access::read, platform::Lock::shared, file));
  ASSERT_FALSE(file.loadContents());
  ASSERT_EQ(file.contents().size(), std::size_t{1} << 20);
  // The mapping keeps its old length but has no file behind it, so the first read of a page
  // faults. EXPECT_EXIT runs the loop in a child process, which lets the run end with status 1
  // without ending the tests.
  std::filesystem::resize_file(path, 0);
  EXPECT_EXIT(
      {
        std::size_t sum = 0;
        for (const std::byte b : file.contents()) sum += std::to_integer<std::size_t>(b);
        std::printf("%zu\n", sum);
      },
      testing::ExitedWithCode(1), "CUT.RR: the file was cut short by another program while it was read");
#endif
}

}  // namespace
