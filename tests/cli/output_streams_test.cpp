// Where carshufl and rrpack write the RR file when it is no file to replace:
// "-" is standard output, as is a name that leads to it (/dev/stdout); a
// pipe, a FIFO or a device is written straight; a terminal is refused, as
// gzip refuses it. Run for real, on pipes, FIFOs, devices and terminals.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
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

std::string textOf(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The sample, what a seeded verbose run saves of it into a file and prints
// there, its JSON and what rrpack makes of that.
class OutputStreams : public testing::Test {
 protected:
  void SetUp() override {
    sample_ = fixture::writeRr(fixture::sampleSpec());
    writeBytes(dir_ / "S.RR", sample_);
    const auto saved = runTool(CARSHUFL_PATH, {"--seed", "7", "-v", "s.rr", "-o", "REF.RR"}, dir_.path());
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    ASSERT_EQ(saved.err, "");
    lines_ = saved.out;
    ASSERT_EQ(lines_.rfind("Randomizing S.RR\nseed 7\nswap ", 0), 0u) << lines_;
    shuffled_ = textOf(readBytes(dir_ / "REF.RR"));
    std::filesystem::remove(dir_ / "REF.RR");
    const auto json = runTool(RRDUMP_PATH, {"--json", "S.RR"}, dir_.path());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    fixture::writeText(dir_ / "s.json", json.out);
    ASSERT_EQ(runTool(RRPACK_PATH, {"s.json", "PACKED.RR"}, dir_.path()).exitCode, 0);
    packed_ = textOf(readBytes(dir_ / "PACKED.RR"));
    std::filesystem::remove(dir_ / "PACKED.RR");
  }

  // Nothing but the files the fixture made, the input as it was.
  void expectOnlyTheInputs(const std::vector<std::string>& more = {}) {
    std::vector<std::string> expected = {"S.RR", "s.json"};
    expected.insert(expected.end(), more.begin(), more.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir_.entries(), expected);
    EXPECT_EQ(readBytes(dir_ / "S.RR"), sample_);
  }

  ScratchDir dir_;
  std::vector<std::byte> sample_;
  std::string lines_;     // what the seeded verbose run prints
  std::string shuffled_;  // what it saves
  std::string packed_;    // what rrpack writes for the sample's JSON
};

// On every system: standard output takes the bytes, standard error the
// run's own lines, and no file is made or touched.
TEST_F(OutputStreams, DashIsStandardOutputAndTheLinesGoToStandardError) {
  const auto shuffled = runTool(CARSHUFL_PATH, {"--seed", "7", "-v", "-o", "-", "s.rr"}, dir_.path());
  EXPECT_EQ(shuffled.exitCode, 0);
  EXPECT_EQ(shuffled.out, shuffled_);
  EXPECT_EQ(shuffled.err, lines_);
  // A stream is not replaced, so it has no backup.
  const auto backedUp = runTool(CARSHUFL_PATH, {"--seed", "7", "-b", "--output=-", "s.rr"}, dir_.path());
  EXPECT_EQ(backedUp.exitCode, 0);
  EXPECT_EQ(backedUp.out, shuffled_);
  EXPECT_EQ(backedUp.err, "Randomizing S.RR\n");
  // A dry run writes nothing, and says what the run would.
  const auto dry = runTool(CARSHUFL_PATH, {"--seed", "7", "-v", "-n", "-o", "-", "s.rr"}, dir_.path());
  EXPECT_EQ(dry.exitCode, 0);
  EXPECT_EQ(dry.out, "");
  EXPECT_EQ(dry.err, lines_);
  // A file that does not load writes nothing to standard output.
  const auto missing = runTool(CARSHUFL_PATH, {"-o", "-", "none.rr"}, dir_.path());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("Cannot open file NONE.RR\ncarshufl: NONE.RR: ", 0), 0u) << missing.err;
  EXPECT_NE(missing.err.find("\nCannot open input file NONE.RR\n"), std::string::npos) << missing.err;

  const auto packed = runTool(RRPACK_PATH, {"-b", "s.json", "-"}, dir_.path());
  EXPECT_EQ(packed.exitCode, 0);
  EXPECT_EQ(packed.out, packed_);
  EXPECT_EQ(packed.err, "");
  expectOnlyTheInputs();
}

// Written as it comes, the stream holds the very bytes the save writes into
// a file, for every kind of record and every way a train is saved: moved as
// it is, encoded anew from its stored bytes (a name that a zero byte ends),
// or from its exchanged cars.
TEST(OutputStreamBytes, AreTheBytesASaveWrites) {
  fixture::RrSpec zeros = fixture::largeSpec(40, 30);
  for (std::size_t t = 0; t < zeros.trains.size(); t += 3) zeros.trains[t].cars.front().name = std::string("a\0b", 3);
  const std::vector<std::byte> files[] = {
      fixture::writeRr(fixture::everyVarietySpec(true)),
      fixture::writeRr(fixture::largeSpec(300, 200)),
      fixture::writeRr(zeros),
  };
  for (std::size_t f = 0; f < std::size(files); ++f) {
    SCOPED_TRACE(f);
    ScratchDir dir;
    writeBytes(dir / "F.RR", files[f]);
    const auto saved = runTool(CARSHUFL_PATH, {"--seed", "11", "-o", "SAVED.RR", "f.rr"}, dir.path());
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const auto streamed = runTool(CARSHUFL_PATH, {"--seed", "11", "-o", "-", "f.rr"}, dir.path());
    EXPECT_EQ(streamed.exitCode, 0);
    EXPECT_EQ(streamed.out, textOf(readBytes(dir / "SAVED.RR")));
    EXPECT_NE(streamed.out, textOf(files[f]));
    EXPECT_EQ(readBytes(dir / "F.RR"), files[f]);
  }
}

#ifndef _WIN32
TEST_F(OutputStreams, PipesFifosAndDevicesAreWrittenStraight) {
  ASSERT_EQ(::mkfifo((dir_ / "FIFO").c_str(), 0600), 0);
  const std::string carshufl = std::string(CARSHUFL_PATH) + " --seed 7 -v s.rr -o ";
  const std::string rrpack = std::string(RRPACK_PATH) + " s.json ";
  struct Case {
    std::string command;  // its status goes to STATUS, what it writes to GOT
    std::string got;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"{ " + carshufl + "-; echo $? > STATUS; } | cat > GOT", shuffled_, "", lines_},
      {"{ " + carshufl + "/dev/stdout; echo $? > STATUS; } | cat > GOT", shuffled_, "", lines_},
      // Standard output redirected to a file: that file is standard output.
      {carshufl + "/dev/stdout > GOT; echo $? > STATUS", shuffled_, "", lines_},
      {carshufl + "GOT > GOT; echo $? > STATUS", shuffled_, "", lines_},
      // Another stream takes the bytes; standard output keeps the lines.
      {"cat FIFO > GOT & " + carshufl + "FIFO; echo $? > STATUS; wait", shuffled_, lines_, ""},
      {"cat FIFO > GOT & " + carshufl + "$PWD/FIFO; echo $? > STATUS; wait", shuffled_, lines_, ""},
      {carshufl + "/dev/null; echo $? > STATUS; : > GOT", "", lines_, ""},
      {"{ " + rrpack + "-; echo $? > STATUS; } | cat > GOT", packed_, "", ""},
      {"{ " + rrpack + "/dev/stdout; echo $? > STATUS; } | cat > GOT", packed_, "", ""},
      {"cat FIFO > GOT & " + rrpack + "FIFO; echo $? > STATUS; wait", packed_, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = runTool("/bin/sh", {"-c", c.command}, dir_.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(textOf(readBytes(dir_ / "STATUS")), "0\n");
    EXPECT_EQ(textOf(readBytes(dir_ / "GOT")), c.got);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // The FIFO is still one: nothing took its place.
    struct stat info {};
    EXPECT_EQ(::lstat((dir_ / "FIFO").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    std::filesystem::remove(dir_ / "GOT");
    std::filesystem::remove(dir_ / "STATUS");
    expectOnlyTheInputs({"FIFO"});
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(OutputStreams, AStreamThatCannotTakeTheBytesFailsTheRun) {
  const std::string full = "No space left on device";
  const std::string carshufl = std::string(CARSHUFL_PATH) + " --seed 7 -v s.rr -o ";
  const std::string rrpack = std::string(RRPACK_PATH) + " s.json ";
  struct Case {
    std::string command;
    int exitCode;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {carshufl + "/dev/full", 1, lines_ + "Error writing file /dev/full\n", "carshufl: /dev/full: " + full + "\n"},
      {carshufl + "- > /dev/full", 1, "", lines_ + "carshufl: write error: " + full + "\n"},
      {rrpack + "/dev/full", 1, "",
       "rrpack: /dev/full: Error writing file /dev/full\nrrpack: /dev/full: " + full + "\n"},
      {rrpack + "- > /dev/full", 1, "", "rrpack: write error: " + full + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = runTool("/bin/sh", {"-c", c.command}, dir_.path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  expectOnlyTheInputs();
}

struct TerminalRun {
  int exitCode = -1;
  std::string shown;  // what reached the terminal
  std::string err;
};

// Runs program with its standard output on a terminal of its own (a
// pseudo-terminal), standard input empty and standard error into a file.
TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd) {
  TerminalRun run;
  int terminal = -1;
  int shown = -1;
  if (::openpty(&terminal, &shown, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal here";
    return run;
  }
  const std::filesystem::path errPath = cwd / ".err";
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0 || ::setsid() < 0 || ::dup2(in, 0) < 0 || ::dup2(shown, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(cwd.c_str()) != 0) {
      ::_exit(126);
    }
    ::close(terminal);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(shown);
  char buffer[4096];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    run.shown.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.err = textOf(readBytes(errPath));
  std::filesystem::remove(errPath);
  return run;
}

TEST_F(OutputStreams, BinaryDataIsNotWrittenToATerminal) {
  // The terminal works: text reaches it.
  const auto version = runOnTerminal(CARSHUFL_PATH, {"--version"}, dir_.path());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.shown, "carshufl " CARSHUFL_VERSION "\r\n");

  struct Case {
    std::string program;
    std::string name;
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {CARSHUFL_PATH, "carshufl", {"-o", "-", "s.rr"}, 1},
      {CARSHUFL_PATH, "carshufl", {"-v", "-b", "--output=/dev/stdout", "s.rr"}, 1},
      {CARSHUFL_PATH, "carshufl", {"-n", "-o", "-", "s.rr"}, 1},
      {CARSHUFL_PATH, "carshufl", {"-o", "-", "none.rr"}, 1},
      {RRPACK_PATH, "rrpack", {"s.json", "-"}, 2},
      {RRPACK_PATH, "rrpack", {"-b", "s.json", "/dev/stdout"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.front());
    const auto run = runOnTerminal(c.program, c.args, dir_.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.shown, "");
    EXPECT_EQ(run.err, c.name + ": refusing to write binary data to a terminal\nTry '" + c.name + " --help'.\n");
  }
  // Written into a file, the same runs work.
  const auto redirected =
      runTool("/bin/sh", {"-c", std::string(CARSHUFL_PATH) + " --seed 7 -v -o - s.rr > OUT.RR"}, dir_.path());
  EXPECT_EQ(redirected.exitCode, 0) << redirected.err;
  EXPECT_EQ(redirected.err, lines_);
  EXPECT_EQ(textOf(readBytes(dir_ / "OUT.RR")), shuffled_);
  std::filesystem::remove(dir_ / "OUT.RR");
  expectOnlyTheInputs();
}
#endif

}  // namespace
