// Every call that a run of carshufl makes to the file system, made to fail in
// turn: the messages, the exit status, the file's bytes and attributes, and
// that no temporary file is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "capture.h"
#include "driver/run.h"
#include "faulty_file_system.h"
#include "platform/posix/linux_calls.h"
#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;

enum class Outcome { saved, notLoaded, notCreated, notWritten, changed, folderNotFlushed };

struct Step {
  const char* call;
  Outcome outcome;
};

constexpr const char* kAttribute = "user.carshufl";

// The calls of a run that loads, shuffles and saves a file with one extended
// attribute, in order, and what becomes of the run when each fails. Where the
// build uses the calls only Linux offers, the new file is unnamed until just
// before the rename, and reading is hinted.
const std::vector<Step>& stepsWithUnnamedFile() {
  static const std::vector<Step> steps = {
    {"realpath", Outcome::notLoaded},  // the name resolved
    {"open", Outcome::notLoaded},      //
    {"fstat", Outcome::notLoaded},     //
    {"flock", Outcome::notLoaded},     //
    {"realpath", Outcome::saved},      // does the name still lead to the locked file?
    {"stat", Outcome::saved},          // (when it seems not, the file is opened again)
    {"fstat", Outcome::notLoaded},     // the file's size
    {"mmap", Outcome::notLoaded},      // the file mapped whole
#if CARSHUFL_LINUX_CALLS
    {"madvise", Outcome::saved},  // read ahead: a hint
#endif
    {"fstat", Outcome::notWritten},  // the attributes of the loaded file
#if CARSHUFL_LINUX_CALLS
    {"stat", Outcome::saved},          // can an unnamed file be named later?
    {"open unnamed", Outcome::saved},  // (if not, a named one is made instead)
#else
    {"mkstemp", Outcome::notCreated},  //
#endif
    {"write", Outcome::notWritten},         //
    {"pwrite", Outcome::notWritten},        // the header
    {"fchmod", Outcome::notWritten},        //
    {"flistxattr", Outcome::notWritten},    // how long the list of names is
    {"flistxattr", Outcome::notWritten},    //
    {"fgetxattr", Outcome::notWritten},     // how long the value is
    {"fgetxattr", Outcome::notWritten},     //
    {"fsetxattr", Outcome::notWritten},     //
    {"fremovexattr", Outcome::notWritten},  // an access control list taken over from the folder
    {"fsync", Outcome::notWritten},         //
#if CARSHUFL_LINUX_CALLS
    {"linkat", Outcome::notWritten},  // the unnamed file gets its temporary name
#endif
    {"close", Outcome::notWritten},   //
    {"realpath", Outcome::changed},   // the name given still leads to the loaded file
    {"stat", Outcome::changed},       //
    {"fstat", Outcome::notWritten},   // the loaded file is as it was read
    {"rename", Outcome::notWritten},  //
    {"open folder", Outcome::folderNotFlushed},
    {"fsync", Outcome::folderNotFlushed},
    {"close", Outcome::folderNotFlushed},
    {"munmap", Outcome::saved},  // the loaded file's bytes
    {"close", Outcome::saved},   // the loaded file, which ends the lock
  };
  return steps;
}

// The same where the system cannot make unnamed files.
const std::vector<Step>& stepsWithNamedFile() {
  static const std::vector<Step> steps = [] {
    std::vector<Step> named;
    for (const Step& step : stepsWithUnnamedFile()) {
      const std::string call = step.call;
      if (call == "open unnamed") {
        named.push_back({"mkstemp", Outcome::notCreated});
      } else if (call != "linkat") {
        named.push_back(step);
      }
    }
    return named;
  }();
  return steps;
}

// The place of the first call of that name among the steps, counted from 1.
std::size_t stepOf(const std::string& call) {
  const auto& steps = stepsWithUnnamedFile();
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (steps[k].call == call) return k + 1;
  }
  return 0;
}

mode_t modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string attributeOf(const std::string& path) {
  char value[64] = {};
  const ssize_t size = ::getxattr(path.c_str(), kAttribute, value, sizeof value);
  return size < 0 ? "" : std::string(value, static_cast<std::size_t>(size));
}

class SaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_ / "F.RR").string();
    original_ = fixture::writeRr(fixture::sampleSpec());
    prepare();
    if (::setxattr(path_.c_str(), kAttribute, "kept", 4, 0) != 0) GTEST_SKIP() << "no extended attributes here";
    // The same run with nothing failing gives the bytes a save writes.
    fixture::FaultyFileSystem clean;
    run(clean);
    saved_ = readBytes(path_);
    ASSERT_NE(saved_, original_);
  }
  void TearDown() override { fixture::resetState(false); }

  void prepare() {
    fixture::writeBytes(path_, original_);
    ::chmod(path_.c_str(), 0640);
    ::setxattr(path_.c_str(), kAttribute, "kept", 4, 0);
  }

  struct Run {
    int status = -1;
    fixture::Printed printed;
  };
  Run run(fixture::FaultyFileSystem& fs) {
    fixture::resetState(false);
    const std::vector<std::string> args{"carshufl", "--seed", "3", path_};
    Run result;
    result.printed = fixture::captureOutput([&] { result.status = runCarshufl(args, fs); });
    return result;
  }

  void expectOutcome(const Run& got, Outcome outcome, const std::string& reason) {
    const std::string name = path_;
    const std::string cause = "carshufl: " + name + ": " + reason + "\n";
    switch (outcome) {
      case Outcome::saved:
        EXPECT_EQ(got.printed.out, "Randomizing " + name + "\n");
        EXPECT_EQ(got.printed.err, "");
        break;
      case Outcome::notLoaded:
        EXPECT_EQ(got.printed.out, "Cannot open file " + name + "\nCannot open input file " + name + "\n");
        EXPECT_EQ(got.printed.err, cause);
        break;
      case Outcome::notCreated:
        EXPECT_EQ(got.printed.out, "Randomizing " + name + "\nCannot open file " + name + "\n");
        EXPECT_EQ(got.printed.err, cause);
        break;
      case Outcome::notWritten:
        EXPECT_EQ(got.printed.out, "Randomizing " + name + "\nError writing file " + name + "\n");
        EXPECT_EQ(got.printed.err, cause);
        break;
      case Outcome::changed:
        EXPECT_EQ(got.printed.out, "Randomizing " + name + "\nError writing file " + name + "\n");
        EXPECT_EQ(got.printed.err, "carshufl: " + name +
                                       ": another file took its place while this run worked on it; "
                                       "nothing was written\n");
        break;
      case Outcome::folderNotFlushed:
        EXPECT_EQ(got.printed.out, "Randomizing " + name + "\nError writing file " + name + "\n");
        EXPECT_EQ(got.printed.err, "carshufl: " + name +
                                       ": the file was replaced, but its folder could not be "
                                       "flushed (" +
                                       reason + "), so the change may not survive a crash\n");
        break;
    }
    const bool replaced = outcome == Outcome::saved || outcome == Outcome::folderNotFlushed;
    EXPECT_EQ(got.status, outcome == Outcome::saved ? 0 : 1);
    EXPECT_EQ(readBytes(path_), replaced ? saved_ : original_);
    EXPECT_EQ(modeOf(path_), 0640u);
    EXPECT_EQ(attributeOf(path_), "kept");
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"F.RR"});
  }

  void failEachStep(const std::vector<Step>& steps, bool withoutUnnamedFiles) {
    std::vector<std::string> expectedCalls;
    for (const Step& step : steps) expectedCalls.emplace_back(step.call);
    prepare();
    fixture::FaultyFileSystem clean;
    clean.withoutUnnamedFiles = withoutUnnamedFiles;
    run(clean);
    ASSERT_EQ(clean.calls, expectedCalls);

    for (std::size_t k = 1; k <= steps.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "call " << k << ": " << steps[k - 1].call);
      prepare();
      fixture::FaultyFileSystem failing(k, EIO);
      failing.withoutUnnamedFiles = withoutUnnamedFiles;
      expectOutcome(run(failing), steps[k - 1].outcome, "Input/output error");
    }
  }

  fixture::ScratchDir dir_;
  std::string path_;
  std::vector<std::byte> original_;
  std::vector<std::byte> saved_;
};

TEST_F(SaveFaults, EachCallFailingInTurnWithAnUnnamedNewFile) {
#if !CARSHUFL_LINUX_CALLS
  GTEST_SKIP() << "this build makes no unnamed files";
#endif
  failEachStep(stepsWithUnnamedFile(), false);
}

TEST_F(SaveFaults, EachCallFailingInTurnWithANamedNewFile) { failEachStep(stepsWithNamedFile(), true); }

TEST_F(SaveFaults, AFileSystemWithoutLocksIsUsedWithANote) {
  prepare();
  fixture::FaultyFileSystem noLocks(stepOf("flock"), ENOLCK);
  const Run got = run(noLocks);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.printed.out, "Randomizing " + path_ + "\n");
  EXPECT_EQ(got.printed.err, "carshufl: " + path_ +
                                 ": the file system keeps no locks (No locks available): going on without one, "
                                 "so another run at the same time could undo this one\n");
  EXPECT_EQ(readBytes(path_), saved_);
}

TEST_F(SaveFaults, AnAttributeThatMayNotBeSetIsSkippedSilently) {
  prepare();
  fixture::FaultyFileSystem refused(stepOf("fsetxattr"), EPERM);
  const Run got = run(refused);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.printed.err, "");
  EXPECT_EQ(readBytes(path_), saved_);
  EXPECT_EQ(modeOf(path_), 0640u);
  EXPECT_EQ(attributeOf(path_), "");
}

}  // namespace

namespace {

TEST_F(SaveFaults, AFileSystemThatCannotMapFilesIsReadInstead) {
  prepare();
  fixture::FaultyFileSystem unmappable(stepOf("mmap"), ENODEV);
  const Run got = run(unmappable);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.printed.err, "");
  EXPECT_EQ(readBytes(path_), saved_);
  EXPECT_NE(std::find(unmappable.calls.begin(), unmappable.calls.end(), "pread"), unmappable.calls.end());
}

}  // namespace

namespace {

// Another program writes into the file, without the lock, at a chosen call of
// the run: after the load has read and checked the bytes, and before or
// while the save puts them into the new file.
void writeAsAnotherProgram(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "\x7F\x7F\x7F", 3, 50), 3);
  ::close(fd);
}

TEST_F(SaveFaults, AWriteByAnotherProgramAfterTheLoadIsNeverSaved) {
  // The moments, each named by the call it comes just before.
  const std::pair<const char*, int> moments[] = {
      {CARSHUFL_LINUX_CALLS ? "open unnamed" : "mkstemp", 1},  // before the new file is made
      {"write", 1},                                            // before the first bytes go into it
      {"fchmod", 1},                                           // once they all are there
      {"realpath", 3},                                         // at the last look before the rename
  };
  for (const auto& [call, nth] : moments) {
    SCOPED_TRACE(call);
    prepare();
    fixture::FaultyFileSystem fs;
    std::vector<std::byte> leftByOther;
    int seen = 0;
    fs.beforeCall = [&, call = std::string(call), nth = nth](const std::string& name) {
      if (name != call || ++seen != nth) return;
      writeAsAnotherProgram(path_);
      leftByOther = readBytes(path_);
    };
    const Run got = run(fs);
    ASSERT_FALSE(leftByOther.empty());
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.printed.out, "Randomizing " + path_ + "\nError writing file " + path_ + "\n");
    EXPECT_EQ(got.printed.err, "carshufl: " + path_ +
                                   ": the file was changed by another program while it was read; it was not "
                                   "replaced\n");
    EXPECT_EQ(readBytes(path_), leftByOther);
    EXPECT_EQ(modeOf(path_), 0640u);
    EXPECT_EQ(attributeOf(path_), "kept");
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"F.RR"});
  }
}

TEST_F(SaveFaults, AWriteByAnotherProgramIntoTheInputIsNotSavedToTheOutputEither) {
  prepare();
  const std::string out = (dir_ / "OUT.RR").string();
  fixture::FaultyFileSystem fs;
  bool written = false;
  fs.beforeCall = [&](const std::string& name) {
    if (name != "fchmod" || written) return;
    writeAsAnotherProgram(path_);
    written = true;
  };
  fixture::resetState(false);
  const std::vector<std::string> args{"carshufl", "--seed", "3", "-o", out, path_};
  int status = -1;
  const fixture::Printed printed = fixture::captureOutput([&] { status = runCarshufl(args, fs); });
  ASSERT_TRUE(written);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed.out, "Randomizing " + path_ + "\nError writing file " + out + "\n");
  EXPECT_EQ(printed.err, "carshufl: " + path_ + ": the file was changed by another program while it was read; " + out +
                             " was not written\n");
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"F.RR"});
}

}  // namespace

namespace {

TEST_F(SaveFaults, ALinkRepointedDuringTheRunIsNotFollowedToTheOldFile) {
  prepare();
  const std::string link = (dir_ / "LINK.RR").string();
  const std::string other = (dir_ / "OTHER.RR").string();
  fixture::writeBytes(other, original_);
  std::filesystem::create_symlink("F.RR", link);
  fixture::FaultyFileSystem fs;
  bool repointed = false;
  fs.beforeCall = [&](const std::string& name) {
    if (name != "fchmod" || repointed) return;
    std::filesystem::remove(link);
    std::filesystem::create_symlink("OTHER.RR", link);
    repointed = true;
  };
  fixture::resetState(false);
  const std::vector<std::string> args{"carshufl", "--seed", "3", link};
  int status = -1;
  const fixture::Printed printed = fixture::captureOutput([&] { status = runCarshufl(args, fs); });
  ASSERT_TRUE(repointed);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed.out, "Randomizing " + link + "\nError writing file " + link + "\n");
  EXPECT_EQ(printed.err,
            "carshufl: " + link + ": another file took its place while this run worked on it; nothing was written\n");
  EXPECT_EQ(readBytes(path_), original_);
  EXPECT_EQ(readBytes(other), original_);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"F.RR", "LINK.RR", "OTHER.RR"}));
}

}  // namespace

namespace {

// The calls a run with -b makes beyond those of a run without it: the
// backup's, all just before the rename.
class BackupFaults : public SaveFaults {
 protected:
  Run runWithBackup(fixture::FaultyFileSystem& fs) {
    fixture::resetState(false);
    const std::vector<std::string> args{"carshufl", "--seed", "3", "-b", path_};
    Run result;
    result.printed = fixture::captureOutput([&] { result.status = runCarshufl(args, fs); });
    return result;
  }

  // Where the backup's calls begin (from 1) and what they are.
  std::pair<std::size_t, std::vector<std::string>> backupCalls(bool withoutHardLinks) {
    prepare();
    fixture::FaultyFileSystem plain;
    run(plain);
    prepare();
    fixture::FaultyFileSystem backed;
    backed.withoutHardLinks = withoutHardLinks;
    runWithBackup(backed);
    std::filesystem::remove(path_ + "~");
    std::size_t start = 0;
    while (start < plain.calls.size() && plain.calls[start] == backed.calls[start]) ++start;
    const std::size_t extra = backed.calls.size() - plain.calls.size();
    return {start + 1,
            {backed.calls.begin() + static_cast<std::ptrdiff_t>(start),
             backed.calls.begin() + static_cast<std::ptrdiff_t>(start + extra)}};
  }

  void expectBackup(const Run& got) {
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.printed.err, "");
    EXPECT_EQ(readBytes(path_), saved_);
    EXPECT_EQ(readBytes(path_ + "~"), original_);
    EXPECT_EQ(modeOf(path_ + "~"), 0640u);
    EXPECT_EQ(attributeOf(path_ + "~"), "kept");
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"F.RR", "F.RR~"}));
  }

  // Fails each of the backup's calls in turn: only those whose failure
  // leaves the backup unmade fail the save, and then nothing is replaced.
  void failEachBackupCall(bool withoutHardLinks, const std::vector<std::pair<std::string, bool>>& expected) {
    const auto [start, calls] = backupCalls(withoutHardLinks);
    std::vector<std::string> names;
    for (const auto& [call, fails] : expected) names.push_back(call);
    ASSERT_EQ(calls, names);
    for (std::size_t k = 0; k < calls.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "backup call " << k + 1 << ": " << calls[k]);
      prepare();
      fixture::FaultyFileSystem failing(start + k, EIO);
      failing.withoutHardLinks = withoutHardLinks;
      const Run got = runWithBackup(failing);
      if (!expected[k].second) {
        expectBackup(got);
        std::filesystem::remove(path_ + "~");
        continue;
      }
      EXPECT_EQ(got.status, 1);
      EXPECT_EQ(got.printed.out, "Randomizing " + path_ + "\nError writing file " + path_ + "\n");
      EXPECT_EQ(got.printed.err, "carshufl: " + path_ + ": the backup " + path_ +
                                     "~ could not be made (Input/output error); nothing was replaced\n");
      EXPECT_EQ(readBytes(path_), original_);
      EXPECT_EQ(dir_.entries(), std::vector<std::string>{"F.RR"});
    }
  }
};

TEST_F(BackupFaults, ABackupIsASecondNameForTheOldFile) {
  prepare();
  fixture::FaultyFileSystem fs;
  expectBackup(runWithBackup(fs));
  failEachBackupCall(false, {{"linkat", true}, {"rename", true}, {"stat", false}});
}

TEST_F(BackupFaults, WithoutHardLinksABackupIsAFlushedCopyWithTheAttributes) {
  prepare();
  fixture::FaultyFileSystem fs;
  fs.withoutHardLinks = true;
  expectBackup(runWithBackup(fs));
  failEachBackupCall(true, {{"mkstemp", true},
                            {"open", true},
                            {"pread", true},
                            {"write", true},
                            {"pread", true},
                            {"close", false},  // the old file, only read
                            {"fchmod", true},
                            {"flistxattr", true},
                            {"flistxattr", true},
                            {"fgetxattr", true},
                            {"fgetxattr", true},
                            {"fsetxattr", true},
                            {"fremovexattr", true},
                            {"fsync", true},
                            {"close", true},
                            {"rename", true},
                            {"stat", false}});
}

}  // namespace

namespace {

// A backup that must be copied is read to the old file's size: reads that
// give less than asked for go on, and one that gives nothing before the size
// is a failure, never the end of the copy.
TEST_F(BackupFaults, ACopyIsReadToTheFilesSizeWhateverEachReadGives) {
  prepare();
  fixture::FaultyFileSystem shortReads;
  shortReads.withoutHardLinks = true;
  shortReads.preadAtMost = 50;
  expectBackup(runWithBackup(shortReads));
  EXPECT_GT(std::count(shortReads.calls.begin(), shortReads.calls.end(), "pread"), 10);
  std::filesystem::remove(path_ + "~");

  prepare();
  fixture::FaultyFileSystem endsEarly;
  endsEarly.withoutHardLinks = true;
  endsEarly.preadEndsAt = original_.size() / 2;
  const Run got = runWithBackup(endsEarly);
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.printed.out, "Randomizing " + path_ + "\nError writing file " + path_ + "\n");
  EXPECT_EQ(got.printed.err, "carshufl: " + path_ + ": the backup " + path_ +
                                 "~ could not be made (the file ended before all of it was read); nothing was "
                                 "replaced\n");
  EXPECT_EQ(readBytes(path_), original_);
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"F.RR"});
}

// Once the backup is made, only the rename is left to fail: the file is then
// under both names, as it was, and the message says so.
TEST_F(BackupFaults, ARenameThatFailsOnceTheBackupIsMadeSaysWhereTheFileIs) {
  for (const bool withoutHardLinks : {false, true}) {
    SCOPED_TRACE(withoutHardLinks ? "copied" : "linked");
    const auto [start, calls] = backupCalls(withoutHardLinks);
    prepare();
    fixture::writeBytes(path_ + "~", fixture::writeRr(fixture::everyVarietySpec(true)));
    fixture::FaultyFileSystem failing(start + calls.size(), EIO);
    failing.withoutHardLinks = withoutHardLinks;
    const Run got = runWithBackup(failing);
    ASSERT_EQ(failing.calls[start + calls.size() - 1], "rename");
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.printed.out, "Randomizing " + path_ + "\nError writing file " + path_ + "\n");
    EXPECT_EQ(got.printed.err, "carshufl: " + path_ + ": the file was not replaced (Input/output error), but its backup " +
                                   path_ + "~ was made just before: both hold the file as it was, and what " + path_ +
                                   "~ held before is gone\n");
    EXPECT_EQ(readBytes(path_), original_);
    EXPECT_EQ(readBytes(path_ + "~"), original_);
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"F.RR", "F.RR~"}));
  }
}

// -o onto a name that has no file yet: a file that another program makes
// there during the run is left as it is, and the run says so.
TEST_F(SaveFaults, ANewOutputThatAnotherProgramMakesMeanwhileIsNotReplaced) {
  prepare();
  const std::string out = (dir_ / "NEW.RR").string();
  const std::vector<std::byte> theirs = fixture::writeRr(fixture::everyVarietySpec(true));
  // The call that puts the new file in place: the rename that replaces
  // nothing, or where the build has none, the second name made for it.
  const std::string putInPlace = CARSHUFL_LINUX_CALLS ? "renameNoReplace" : "linkat";
  fixture::FaultyFileSystem fs;
  bool made = false;
  fs.beforeCall = [&](const std::string& name) {
    if (name != putInPlace || made) return;
    fixture::writeBytes(out, theirs);
    made = true;
  };
  fixture::resetState(false);
  const std::vector<std::string> args{"carshufl", "--seed", "3", "-o", out, path_};
  int status = -1;
  const fixture::Printed printed = fixture::captureOutput([&] { status = runCarshufl(args, fs); });
  ASSERT_TRUE(made);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(printed.out, "Randomizing " + path_ + "\nError writing file " + out + "\n");
  EXPECT_EQ(printed.err, "carshufl: " + out +
                             ": another file was made under this name while this run worked on it; nothing was "
                             "written\n");
  EXPECT_EQ(readBytes(out), theirs);
  EXPECT_EQ(readBytes(path_), original_);
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"F.RR", "NEW.RR"}));
}

// An owner that cannot be kept takes the set-user-ID and set-group-ID bits
// with it, as cp -p has it; one that can be kept keeps them.
TEST_F(SaveFaults, AnOwnerThatCannotBeKeptTakesTheSetIdBitsWithIt) {
  if (!fixture::runningAsRoot()) GTEST_SKIP() << "needs root to hand the file to another owner";
  struct Case {
    const char* name;
    bool ownerRefused;
    mode_t mode;
    mode_t after;
    const char* note;
  };
  const Case cases[] = {
      {"both bits, the owner kept", false, 06775, 06775, ""},
      {"both bits, the owner refused", true, 06775, 0775, "set-user-ID and set-group-ID bits were"},
      {"set-user-ID, the owner refused", true, 04755, 0755, "set-user-ID bit was"},
      {"set-group-ID, the owner refused", true, 02775, 0775, "set-group-ID bit was"},
      {"no such bits, the owner refused", true, 0664, 0664, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare();
    ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path_.c_str(), c.mode), 0);
    std::size_t chownAt = 0;
    {
      fixture::FaultyFileSystem probe;
      run(probe);
      chownAt = static_cast<std::size_t>(std::find(probe.calls.begin(), probe.calls.end(), "fchown") -
                                         probe.calls.begin()) + 1;
      ASSERT_LE(chownAt, probe.calls.size());
      prepare();
      ASSERT_EQ(::chown(path_.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(path_.c_str(), c.mode), 0);
    }
    fixture::FaultyFileSystem fs(c.ownerRefused ? chownAt : 0, EPERM);
    const Run got = run(fs);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.printed.out, "Randomizing " + path_ + "\n");
    const std::string note = *c.note == '\0' ? std::string()
                                             : "carshufl: " + path_ + ": note: the owner and group could not be kept, "
                                                                      "so the " + c.note + " dropped\n";
    EXPECT_EQ(got.printed.err, note);
    EXPECT_EQ(readBytes(path_), saved_);
    EXPECT_EQ(modeOf(path_), c.after);
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.ownerRefused ? 0u : 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
}

}  // namespace
