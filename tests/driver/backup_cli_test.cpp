// carshufl -b and -S with the built tool: the replaced file kept beside the
// new one, so that a run can be undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// Runs the built tool with a fixed seed, so that whole files can be compared byte for byte. SetUp
// first gets the expected result by running the tool without a backup on a copy, then removes the
// copy and leaves a scratch folder with A.RR alone. The tests start from there, go through run(),
// and check the replaced file, its backup and the folder's listing against original_ and
// shuffled_.
class Backup : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = fixture::writeRr(fixture::sampleSpec());
    // What a seeded run writes, from a run without a backup on a copy.
    writeBytes(dir_ / "REF.RR", original_);
    ASSERT_EQ(runTool(CARSHUFL_PATH, {"--seed", "9", "REF.RR"}, dir_.path()).exitCode, 0);
    shuffled_ = readBytes(dir_ / "REF.RR");
    // Were the two equal, no test here could tell a shuffled file from its backup or from one left
    // alone.
    ASSERT_NE(shuffled_, original_);
    std::filesystem::remove(dir_ / "REF.RR");
    writeBytes(dir_ / "A.RR", original_);
  }

  fixture::RunResult run(std::vector<std::string> args) {
    // This must be the seed SetUp used, or shuffled_ is not what the run writes.
    args.insert(args.begin(), {"--seed", "9"});
    return runTool(CARSHUFL_PATH, args, dir_.path());
  }

  ScratchDir dir_;
  std::vector<std::byte> original_;
  std::vector<std::byte> shuffled_;
};

TEST_F(Backup, TheReplacedFileIsKeptUnderItsNameAndTheSuffix) {
  struct Case {
    std::vector<std::string> args;
    std::string backup;
  };
  // The third and fourth rows give no -b: naming a suffix is enough to ask for a backup. The
  // suffix goes after the whole upper-cased name, so a.rr with .BAK gives A.RR.BAK, not A.BAK.
  const Case cases[] = {
      {{"-b", "a.rr"}, "A.RR~"},
      {{"a.rr", "--backup"}, "A.RR~"},
      {{"-S", ".BAK", "a.rr"}, "A.RR.BAK"},
      {{"--suffix=.old", "a.rr"}, "A.RR.old"},
      {{"--suffix", "~1", "-b", "a.rr"}, "A.RR~1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup);
    // The round before left A.RR shuffled.
    writeBytes(dir_ / "A.RR", original_);
    const auto result = run(c.args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "Randomizing A.RR\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readBytes(dir_ / "A.RR"), shuffled_);
    EXPECT_EQ(readBytes(dir_ / c.backup), original_);
    std::filesystem::remove(dir_ / c.backup);
    // With the backup removed, this shows that the run left no other file behind.
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"A.RR"});
  }
}

TEST_F(Backup, UndoingARunIsARenameAndAnOlderBackupIsReplaced) {
  // The older backup has other contents, so finding original_ in A.RR~ afterwards proves that it
  // was replaced.
  writeBytes(dir_ / "A.RR~", fixture::writeRr(fixture::everyVarietySpec(true)));
  ASSERT_EQ(run({"-b", "A.RR"}).exitCode, 0);
  EXPECT_EQ(readBytes(dir_ / "A.RR~"), original_);
  // mv A.RR~ A.RR
  std::filesystem::rename(dir_ / "A.RR~", dir_ / "A.RR");
  EXPECT_EQ(readBytes(dir_ / "A.RR"), original_);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"A.RR"});
}

TEST_F(Backup, WithOutputTheBackupIsOfOutWhenItExisted) {
  const std::vector<std::byte> oldOut = fixture::writeRr(fixture::everyVarietySpec(true));
  writeBytes(dir_ / "OUT.RR", oldOut);
  ASSERT_EQ(run({"-b", "-o", "OUT.RR", "A.RR"}).exitCode, 0);
  EXPECT_EQ(readBytes(dir_ / "OUT.RR"), shuffled_);
  EXPECT_EQ(readBytes(dir_ / "OUT.RR~"), oldOut);
  EXPECT_EQ(readBytes(dir_ / "A.RR"), original_);

  // NEW.RR does not exist yet, so there is nothing to keep: the listing below has no NEW.RR~,
  // while OUT.RR~ is still there from the first run.
  ASSERT_EQ(run({"-b", "-o", "NEW.RR", "A.RR"}).exitCode, 0);
  EXPECT_EQ(readBytes(dir_ / "NEW.RR"), shuffled_);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"A.RR", "NEW.RR", "OUT.RR", "OUT.RR~"}));
}

TEST_F(Backup, ADryRunMakesNone) {
  const auto result = run({"-n", "-b", "A.RR"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(readBytes(dir_ / "A.RR"), original_);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"A.RR"});
}

TEST_F(Backup, ABackupThatCannotBeMadeFailsTheSaveBeforeAnythingIsReplaced) {
  // A folder stands where the backup would go.
  std::filesystem::create_directory(dir_ / "A.RR~");
  // With a file in it, the folder does not give way to a plain remove, which takes only empty
  // folders.
  writeBytes(dir_ / "A.RR~" / "KEEP", original_);
  const auto result = run({"-b", "A.RR"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "Randomizing A.RR\nError writing file A.RR\n");
  EXPECT_NE(result.err.find("carshufl: A.RR: the backup "), std::string::npos) << result.err;
#ifndef _WIN32
  EXPECT_NE(result.err.find("A.RR~ could not be made (Is a directory); nothing was replaced\n"), std::string::npos)
      << result.err;
#else
  // A file is not renamed over a folder: access is denied (ERROR_ACCESS_DENIED), in the system's words.
  const std::string denied = platform::errorText({5});
  EXPECT_NE(result.err.find("A.RR~ could not be made (" + denied + "); nothing was replaced\n"), std::string::npos)
      << result.err;
#endif
  EXPECT_EQ(readBytes(dir_ / "A.RR"), original_);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "A.RR~"));
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"A.RR", "A.RR~"}));
}

}  // namespace
