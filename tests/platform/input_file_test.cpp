// The loaded file, mapped: what happens when another program cuts it short;
// standard input read as a stream, within the bounds of what it may hold.
#include "platform/input_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/posix/file_system.h"
#include "rr_writer.h"
#include "rrfile/container.h"
#include "samples.h"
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

namespace {

// Standard input for the time of a test: the file at path, or with a file
// system whose reads give a stream of their own.
class StandardInputFrom {
 public:
  explicit StandardInputFrom(const char* path) : saved_(::dup(STDIN_FILENO)) {
    const int fd = ::open(path, O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  ~StandardInputFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  int saved_;
};

// Reads that give start first, then zeros without end, as a device would,
// counting what they gave.
class EndlessStream final : public platform::FileSystem {
 public:
  explicit EndlessStream(std::vector<std::byte> start) : start_(std::move(start)) {}
  ssize_t read(int fd, void* data, std::size_t size) override {
    (void)fd;
    std::memset(data, 0, size);
    if (given_ < start_.size()) {
      size = std::min(size, start_.size() - static_cast<std::size_t>(given_));
      std::memcpy(data, start_.data() + given_, size);
    }
    given_ += size;
    return static_cast<ssize_t>(size);
  }
  std::uint64_t given() const { return given_; }

 private:
  std::vector<std::byte> start_;
  std::uint64_t given_ = 0;
};

// A stream that cannot begin an RR file is read no further than its first
// piece; the bytes read are the contents, which the loader refuses as it
// refuses them in a file.
TEST(InputFileStream, AStreamThatCannotBeginAnRrFileIsNotReadOn) {
  const StandardInputFrom zeros("/dev/zero");
  platform::InputFile file;
  ASSERT_FALSE(platform::InputFile::openStandardInput(file));
  ASSERT_FALSE(file.loadContents(kRrStreamLimits));
  EXPECT_GE(file.contents().size(), kHeaderSize);
  EXPECT_LE(file.contents().size(), std::size_t{1} << 20);
  EXPECT_FALSE(canBeginRrFile(file.contents().first(kHeaderSize)));
}

// A stream that begins well is read to its end, but no further than its
// reader allows: beyond that it is refused as too large, before memory runs
// out.
TEST(InputFileStream, AStreamIsReadToItsEndWithinTheLargestFile) {
  const std::vector<std::byte> sample = fixture::writeRr(fixture::sampleSpec());
  {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], sample.data(), sample.size()), static_cast<ssize_t>(sample.size()));
    ::close(ends[1]);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    platform::InputFile file;
    const platform::SysError opened = platform::InputFile::openStandardInput(file);
    const platform::SysError read = opened ? opened : file.loadContents(kRrStreamLimits);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ASSERT_FALSE(read);
    EXPECT_TRUE(std::equal(sample.begin(), sample.end(), file.contents().begin(), file.contents().end()));
  }
  const StandardInputFrom device("/dev/zero");
  EndlessStream stream(sample);
  platform::InputFile file;
  ASSERT_FALSE(platform::InputFile::openStandardInput(file, stream));
  platform::StreamLimits limits = kRrStreamLimits;
  limits.largest = std::uint64_t{3} << 20;
  EXPECT_EQ(file.loadContents(limits), platform::tooLarge());
  EXPECT_GT(stream.given(), limits.largest);
  EXPECT_LE(stream.given(), limits.largest + (std::uint64_t{1} << 20));
}

}  // namespace
