// rrpack -b and -S, run for real: the OUT it replaces kept beside the new
// one, with the same options, help, checks and messages as carshufl's.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// Runs the built rrpack in a scratch folder and checks exit code, messages, file bytes and folder
// listing after each kind of save. The fixture leaves only s.json in the folder and holds two byte
// images: what packing s.json yields, and different bytes to stand in OUT beforehand. Each test
// writes the old bytes to OUT.RR, runs the tool, then tells from the bytes which file is which.
// The listings are compared whole, so a leftover file fails a test too.
class RrpackBackup : public testing::Test {
 protected:
  void SetUp() override {
    writeBytes(dir_ / "S.RR", fixture::writeRr(fixture::sampleSpec()));
    const auto json = runTool(RRDUMP_PATH, {"--json", "S.RR"}, dir_.path());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    fixture::writeText(dir_ / "s.json", json.out);
    // Packing once without a backup option gives the bytes that later runs must reproduce.
    ASSERT_EQ(runTool(RRPACK_PATH, {"s.json", "PACKED.RR"}, dir_.path()).exitCode, 0);
    packed_ = readBytes(dir_ / "PACKED.RR");
    // Both files go again because the tests' listings expect no file beyond s.json and what they
    // make themselves.
    std::filesystem::remove(dir_ / "PACKED.RR");
    std::filesystem::remove(dir_ / "S.RR");
    old_ = fixture::writeRr(fixture::everyVarietySpec(true));
    // Were the two equal, a backup holding the new bytes would pass for one holding the old.
    ASSERT_NE(old_, packed_);
  }

  ScratchDir dir_;
  std::vector<std::byte> packed_;
  std::vector<std::byte> old_;  // what OUT held before
};

TEST_F(RrpackBackup, TheReplacedOutIsKeptUnderItsNameAndTheSuffix) {
  struct Case {
    std::vector<std::string> args;
    std::string backup;
  };
  // A suffix alone turns the backup on, options may follow the operands, and with both options the
  // given suffix replaces the default: -b with ~1 makes OUT.RR~1, not OUT.RR~.
  const Case cases[] = {
      {{"-b", "s.json", "OUT.RR"}, "OUT.RR~"},
      {{"s.json", "OUT.RR", "--backup"}, "OUT.RR~"},
      {{"-S", ".BAK", "s.json", "OUT.RR"}, "OUT.RR.BAK"},
      {{"--suffix=.old", "s.json", "OUT.RR"}, "OUT.RR.old"},
      {{"--suffix", "~1", "-b", "s.json", "OUT.RR"}, "OUT.RR~1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup);
    // The round before left the packed bytes here, so the old ones are put back.
    writeBytes(dir_ / "OUT.RR", old_);
    const auto result = runTool(RRPACK_PATH, c.args, dir_.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readBytes(dir_ / "OUT.RR"), packed_);
    EXPECT_EQ(readBytes(dir_ / c.backup), old_);
    // Three cases share OUT.RR~ or its beginning; removing each backup keeps it out of the next
    // round and its listing.
    std::filesystem::remove(dir_ / c.backup);
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"OUT.RR", "s.json"}));
  }
}

TEST_F(RrpackBackup, AnOlderBackupIsReplacedAndANewOutHasNone) {
  writeBytes(dir_ / "OUT.RR", old_);
  // The older backup holds the packed bytes, so finding the old ones there afterwards proves it
  // was overwritten.
  writeBytes(dir_ / "OUT.RR~", packed_);
  ASSERT_EQ(runTool(RRPACK_PATH, {"-b", "s.json", "OUT.RR"}, dir_.path()).exitCode, 0);
  EXPECT_EQ(readBytes(dir_ / "OUT.RR~"), old_);
  ASSERT_EQ(runTool(RRPACK_PATH, {"-b", "s.json", "NEW.RR"}, dir_.path()).exitCode, 0);
  EXPECT_EQ(readBytes(dir_ / "NEW.RR"), packed_);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"NEW.RR", "OUT.RR", "OUT.RR~", "s.json"}));
}

TEST_F(RrpackBackup, ABackupThatCannotBeMadeFailsTheSaveBeforeAnythingIsReplaced) {
  writeBytes(dir_ / "OUT.RR", old_);
  // A folder already bearing the backup's name blocks the backup.
  std::filesystem::create_directory(dir_ / "OUT.RR~");
  const auto result = runTool(RRPACK_PATH, {"-b", "s.json", "OUT.RR"}, dir_.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  // Position 0 makes this a prefix test.
  EXPECT_EQ(result.err.rfind("rrpack: OUT.RR: Error writing file OUT.RR\nrrpack: OUT.RR: ", 0), 0u) << result.err;
#ifndef _WIN32
  EXPECT_NE(result.err.find("OUT.RR~ could not be made (Is a directory); nothing was replaced\n"), std::string::npos)
      << result.err;
#endif
  EXPECT_EQ(readBytes(dir_ / "OUT.RR"), old_);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "OUT.RR~"));
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"OUT.RR", "OUT.RR~", "s.json"}));
}

TEST_F(RrpackBackup, TheOptionsAreCarshuflsWithTheSameHelpAndChecks) {
  // The same lines in both tools' help.
  const auto lines = [](const std::string& help) {
    std::vector<std::string> found;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("  -b, --backup", 0) == 0 || line.rfind("  -S, --suffix", 0) == 0) found.push_back(line);
    }
    return found;
  };
  const auto packHelp = runTool(RRPACK_PATH, {"--help"}, dir_.path());
  const auto shuffleHelp = runTool(CARSHUFL_PATH, {"--help"}, dir_.path());
  // Checked first, since two empty lists would compare equal and front() below needs an element.
  ASSERT_EQ(lines(packHelp.out).size(), 2u) << packHelp.out;
  EXPECT_EQ(lines(packHelp.out), lines(shuffleHelp.out));
  // How this system's shell undoes a run.
#ifdef _WIN32
  const std::string undo = "(to undo: move NAME~ NAME)";
#else
  const std::string undo = "(to undo: mv NAME~ NAME)";
#endif
  EXPECT_NE(lines(packHelp.out).front().find(undo), std::string::npos) << packHelp.out;

  const std::string hint = "Try 'rrpack --help'.\n";
  const std::pair<std::vector<std::string>, std::string> wrong[] = {
      {{"-S", "a/b", "s.json", "OUT.RR"}, "rrpack: invalid suffix 'a/b': it must not name a folder\n"},
      {{"s.json", "OUT.RR", "-S"}, "rrpack: option '-S' needs a value\n"},
      {{"--suffix=", "s.json", "OUT.RR"}, "rrpack: option '--suffix' has an empty value\n"},
      {{"--backup=1", "s.json", "OUT.RR"}, "rrpack: option '--backup' takes no value\n"},
  };
  // With OUT.RR present, a run that went ahead despite the mistake would show in its bytes or the
  // listing.
  writeBytes(dir_ / "OUT.RR", old_);
  for (const auto& [args, err] : wrong) {
    SCOPED_TRACE(err);
    const auto result = runTool(RRPACK_PATH, args, dir_.path());
    // A command line mistake exits with 2, a failed save with 1.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, err + hint);
  }
  EXPECT_EQ(readBytes(dir_ / "OUT.RR"), old_);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"OUT.RR", "s.json"}));
}

}  // namespace
