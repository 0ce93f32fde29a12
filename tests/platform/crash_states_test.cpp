// Every save, recorded at the file-system seam and replayed as every state a
// power loss at any moment could leave on a file system that promises only
// what POSIX promises: in each, the name holds the whole old file or the
// whole new one (or, for a file the save creates, nothing yet).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "crash_recorder.h"
#include "driver/run.h"
#include "platform/posix/linux_calls.h"
#include "rr_writer.h"
#include "rrfile/container.h"
#include "rrfile/lists.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::CrashRecorder;
using fixture::readBytes;

enum class Save { inPlace, inPlaceLarge, toNewFile, toExistingFile, rrpack };

struct SavePath {
  const char* name;
  Save save;
  bool withoutUnnamedFiles;
};

constexpr SavePath kSavePaths[] = {
    {"in place", Save::inPlace, false},
    {"in place, named new file", Save::inPlace, true},
    {"in place, a larger file whose unchanged bytes are moved", Save::inPlaceLarge, false},
    {"in place, a larger file, named new file", Save::inPlaceLarge, true},
    {"-o to a new file", Save::toNewFile, false},
    {"-o to an existing file", Save::toExistingFile, false},
    {"-o to an existing file, named new file", Save::toExistingFile, true},
    {"rrpack", Save::rrpack, false},
    {"rrpack, named new file", Save::rrpack, true},
};

// The folder as it is: each regular file and its bytes.
CrashRecorder::State folderNow(const std::filesystem::path& folder) {
  CrashRecorder::State state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file())
      state[entry.path().filename().string()] = CrashRecorder::contentOf(readBytes(entry.path()));
  }
  return state;
}

// Runs the save and returns the name it writes.
std::string runSave(const SavePath& path, const fixture::ScratchDir& dir, CrashRecorder& fs) {
  const std::string input = (dir / "F.RR").string();
  const std::string output = (dir / "OUT.RR").string();
  int status = -1;
  const auto tool = [&](const std::vector<std::string>& args) {
    fixture::resetState(false);
    fixture::captureOutput([&] { status = runCarshufl(args, fs); });
  };
  switch (path.save) {
    case Save::inPlace:
    case Save::inPlaceLarge:
      tool({"carshufl", "--seed", "3", input});
      break;
    case Save::toNewFile:
    case Save::toExistingFile:
      tool({"carshufl", "--seed", "3", "-o", output, input});
      break;
    case Save::rrpack:
      // What rrpack does once the document is checked and encoded: the image
      // loaded as any file is, then saved over OUT.
      fixture::resetState(true);
      fixture::captureOutput([&] {
        const std::vector<std::byte> image = fixture::writeRr(fixture::sampleSpec());
        status =
            loadRrImage(image, output).loaded && saveRrFile(output, nullptr, platform::Overwrite::pathTarget, fs).saved
                ? 0
                : 1;
      });
      break;
  }
  EXPECT_EQ(status, 0);
  fixture::resetState(false);
  return path.save == Save::inPlace || path.save == Save::inPlaceLarge ? "F.RR" : "OUT.RR";
}

TEST(CrashStates, EveryStateAPowerLossCanLeaveHoldsTheWholeOldOrTheWholeNewFile) {
  for (const SavePath& path : kSavePaths) {
    SCOPED_TRACE(path.name);
    fixture::ScratchDir dir;
    const std::vector<std::byte> input =
        fixture::writeRr(path.save == Save::inPlaceLarge ? fixture::largeSpec(50, 1000) : fixture::sampleSpec());
    fixture::writeBytes(dir / "F.RR", input);
    const bool outExists = path.save == Save::toExistingFile || (path.save == Save::rrpack && path.withoutUnnamedFiles);
    if (outExists) fixture::writeBytes(dir / "OUT.RR", fixture::writeRr(fixture::everyVarietySpec(true)));
    const CrashRecorder::State before = folderNow(dir.path());

    CrashRecorder fs(dir.path());
    fs.withoutUnnamedFiles = path.withoutUnnamedFiles;
    const std::string target = runSave(path, dir, fs);
    const CrashRecorder::State after = folderNow(dir.path());
    // The recording is true to what happened.
    ASSERT_EQ(fs.finalState(), after);
    ASSERT_TRUE(before.count(target) == 0 || after.at(target) != before.at(target));
    const CrashRecorder::Content saved = after.at(target);

    std::size_t tried = 0;
    const std::set<CrashRecorder::State> states = fs.crashStates(&tried);
    std::size_t withOld = 0, withNew = 0, withNothing = 0, leftovers = 0;
    for (const CrashRecorder::State& state : states) {
      for (const auto& [name, bytes] : state) {
        if (name == target) {
          const bool old = before.count(target) != 0 && bytes == before.at(target);
          EXPECT_TRUE(old || bytes == saved) << "the name holds " << bytes.size << " bytes, neither file";
          (old ? withOld : withNew) += 1;
        } else if (name.starts_with(".rrtmp-")) {
          ++leftovers;
          // An unnamed new file is named only once it is complete on disk.
          if (!path.withoutUnnamedFiles && CARSHUFL_LINUX_CALLS) {
            EXPECT_TRUE(bytes == saved) << "an incomplete leftover " << name << " of " << bytes.size << " bytes";
          }
        } else {
          EXPECT_TRUE(before.count(name) != 0 && before.at(name) == bytes) << name << " changed";
        }
      }
      if (state.count(target) == 0) {
        EXPECT_EQ(before.count(target), 0u) << "the name holds no file";
        ++withNothing;
      }
    }
    EXPECT_GT(withNew, 0u);
    // Once the save has said it succeeded, no crash takes the new file away.
    for (const CrashRecorder::State& state : fs.statesAfterTheLastChange()) {
      EXPECT_TRUE(state.count(target) != 0 && state.at(target) == saved) << "a crash after the save loses it";
    }
    std::printf(
        "crash states, %s: %zu different of %zu tried, from %zu changes (old file %zu, new file %zu, no "
        "file %zu; %zu with a leftover temporary name)\n",
        path.name, states.size(), tried, fs.changes(), withOld, withNew, withNothing, leftovers);
  }
}

}  // namespace
