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

// A backup made with -b: none, a second name for the old file (over an older
// backup, or not), or a copy where the file system has no hard links.
enum class Backup { none, link, linkOverOlder, copy };

struct SavePath {
  const char* name;
  Save save;
  bool withoutUnnamedFiles;
  Backup backup = Backup::none;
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
    {"in place with a backup", Save::inPlace, false, Backup::link},
    {"in place with a backup, named new file", Save::inPlace, true, Backup::link},
    {"in place with a backup over an older one", Save::inPlace, false, Backup::linkOverOlder},
    {"in place with a backup copied", Save::inPlace, false, Backup::copy},
    {"in place with a backup copied, named new file", Save::inPlace, true, Backup::copy},
    {"-o to an existing file with a backup", Save::toExistingFile, false, Backup::link},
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
  const auto tool = [&](std::vector<std::string> args) {
    if (path.backup != Backup::none) args.insert(args.begin() + 1, "-b");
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
            loadRrImage(image, output, CarStorage::decoded).loaded && saveRrFile(output, nullptr, platform::Overwrite::pathTarget, fs).saved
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
    if (path.backup == Backup::linkOverOlder)
      fixture::writeBytes(dir / "F.RR~", fixture::writeRr(fixture::realisticSpec()));
    const CrashRecorder::State before = folderNow(dir.path());

    CrashRecorder fs(dir.path());
    fs.withoutUnnamedFiles = path.withoutUnnamedFiles;
    fs.withoutHardLinks = path.backup == Backup::copy;
    const std::string target = runSave(path, dir, fs);
    const CrashRecorder::State after = folderNow(dir.path());
    // The recording is true to what happened.
    ASSERT_EQ(fs.finalState(), after);
    ASSERT_TRUE(before.count(target) == 0 || after.at(target) != before.at(target));
    const CrashRecorder::Content saved = after.at(target);
    const std::string backup = target + "~";
    if (path.backup != Backup::none) {
      ASSERT_EQ(after.at(backup), before.at(target));
    }

    std::size_t tried = 0;
    const std::set<CrashRecorder::State> states = fs.crashStates(&tried);
    std::size_t withOld = 0, withNew = 0, withNothing = 0, leftovers = 0;
    for (const CrashRecorder::State& state : states) {
      for (const auto& [name, bytes] : state) {
        if (name == target) {
          const bool old = before.count(target) != 0 && bytes == before.at(target);
          EXPECT_TRUE(old || bytes == saved) << "the name holds " << bytes.size << " bytes, neither file";
          (old ? withOld : withNew) += 1;
        } else if (path.backup != Backup::none && name == backup) {
          // The backup is the whole old file, or still the older backup.
          const bool older = before.count(backup) != 0 && bytes == before.at(backup);
          EXPECT_TRUE(older || bytes == before.at(target)) << "the backup holds " << bytes.size << " bytes";
        } else if (name.starts_with(".rrold-")) {
          ++leftovers;
          // A second name for the old file is the old file; a copy is named from the start.
          if (path.backup != Backup::copy) {
            EXPECT_TRUE(bytes == before.at(target)) << "a leftover " << name << " of " << bytes.size << " bytes";
          }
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
      if (path.backup != Backup::none) {
        EXPECT_TRUE(state.count(backup) != 0 && state.at(backup) == before.at(target)) << "the backup is lost";
      }
    }
    std::printf(
        "crash states, %s: %zu different of %zu tried, from %zu changes (old file %zu, new file %zu, no "
        "file %zu; %zu with a leftover temporary name)\n",
        path.name, states.size(), tried, fs.changes(), withOld, withNew, withNothing, leftovers);
  }
}

}  // namespace
