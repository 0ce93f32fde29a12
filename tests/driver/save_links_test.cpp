// carshufl's save through other names of a file, with the built tool: -o onto
// another name of the input, onto a symbolic link, onto a link that leads
// nowhere yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// Every test starts from a folder that holds just IN.RR, and compares files with original_ (left
// alone) or shuffled_ (written).
class SaveLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = fixture::writeRr(fixture::sampleSpec());
    // What a seeded run writes, from a run in place on a copy.
    writeBytes(dir_ / "REF.RR", original_);
    ASSERT_EQ(runTool(CARSHUFL_PATH, {"--seed", "9", "REF.RR"}, dir_.path()).exitCode, 0);
    shuffled_ = readBytes(dir_ / "REF.RR");
    // Were seed 9 to leave the cars as they are, a written file could not be told from an
    // untouched one, and the checks below would prove nothing.
    ASSERT_NE(shuffled_, original_);
    std::filesystem::remove(dir_ / "REF.RR");
    writeBytes(dir_ / "IN.RR", original_);
  }

  // Uses the seed of the reference run in SetUp, so that a good save equals shuffled_ byte for
  // byte. The name out is relative to the scratch folder.
  fixture::RunResult shuffleTo(const std::string& out) {
    return runTool(CARSHUFL_PATH, {"--seed", "9", "-o", out, "IN.RR"}, dir_.path());
  }

  ScratchDir dir_;
  std::vector<std::byte> original_;
  std::vector<std::byte> shuffled_;
};

TEST_F(SaveLinks, AnotherNameOfTheInputIsWrittenAndTheInputsNameIsLeftAlone) {
  // Both names lead to one file, so bytes written into it would show under IN.RR too; the old
  // content there proves that HL.RR was given a new file.
  std::filesystem::create_hard_link(dir_ / "IN.RR", dir_ / "HL.RR");
  const auto run = shuffleTo("HL.RR");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "Randomizing IN.RR\n");
  EXPECT_EQ(run.err, "carshufl: HL.RR: the file had 1 other name (a hard link), which keeps the old content\n");
  EXPECT_EQ(readBytes(dir_ / "HL.RR"), shuffled_);
  EXPECT_EQ(readBytes(dir_ / "IN.RR"), original_);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"HL.RR", "IN.RR"}));
}

TEST_F(SaveLinks, ALinkIsWrittenThroughAndStaysALink) {
  struct Case {
    const char* name;
    std::filesystem::path target;  // relative to the link's folder
    // Where the bytes must end up, relative to the scratch folder. It differs from target only in
    // the last case, where LINK.RR leads to HOP.RR and that on to sub/LAST.RR.
    std::filesystem::path written;
    std::vector<std::string> entries;
  };
  std::filesystem::create_directory(dir_ / "sub");
  writeBytes(dir_ / "sub" / "OLD.RR", original_);
  const Case cases[] = {
      {"to the input itself", "IN.RR", "IN.RR", {"IN.RR", "LINK.RR", "sub"}},
      {"to another existing file", "sub/OLD.RR", "sub/OLD.RR", {"IN.RR", "LINK.RR", "sub"}},
      {"leading nowhere yet: its target is created", "sub/NEW.RR", "sub/NEW.RR", {"IN.RR", "LINK.RR", "sub"}},
      {"to a link leading nowhere yet", "HOP.RR", "sub/LAST.RR", {"HOP.RR", "IN.RR", "LINK.RR", "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case saves over IN.RR itself, so the input is put back before each round.
    writeBytes(dir_ / "IN.RR", original_);
    // remove() takes away a link rather than what it leads to, and a name that does not exist is
    // no error, so the first round passes here too.
    std::filesystem::remove(dir_ / "HOP.RR");
    std::filesystem::remove(dir_ / "LINK.RR");
    std::filesystem::remove(dir_ / "sub" / "NEW.RR");
    std::filesystem::remove(dir_ / "sub" / "LAST.RR");
    std::filesystem::create_symlink(c.target, dir_ / "LINK.RR");
    std::filesystem::create_symlink("sub/LAST.RR", dir_ / "HOP.RR");
    // A HOP.RR that the case does not lead through would turn up in its list of entries.
    if (c.target != "HOP.RR") std::filesystem::remove(dir_ / "HOP.RR");

    const auto run = shuffleTo("LINK.RR");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Randomizing IN.RR\n");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "LINK.RR"));
    EXPECT_EQ(std::filesystem::read_symlink(dir_ / "LINK.RR"), c.target);
    EXPECT_EQ(readBytes(dir_ / c.written), shuffled_);
    // In the first case the input is the written file, already compared with shuffled_.
    if (c.written != "IN.RR") {
      EXPECT_EQ(readBytes(dir_ / "IN.RR"), original_);
    }
    EXPECT_EQ(dir_.entries(), c.entries);
  }
}

TEST_F(SaveLinks, ALinkInACircleIsRefusedAndNothingIsWritten) {
  // A link may be made before its target exists, which lets the two point at each other.
  std::filesystem::create_symlink("B.RR", dir_ / "A.RR");
  std::filesystem::create_symlink("A.RR", dir_ / "B.RR");
  const auto run = shuffleTo("A.RR");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Randomizing IN.RR\nError writing file A.RR\n");
  EXPECT_EQ(run.err, "carshufl: A.RR: Too many levels of symbolic links\n");
  EXPECT_EQ(readBytes(dir_ / "IN.RR"), original_);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"A.RR", "B.RR", "IN.RR"}));
}

}  // namespace
