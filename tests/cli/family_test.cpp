// The command-line dialect that carshufl, rrdump and rrpack share, run for
// real: help, version and mistakes, "-" for the standard streams, the causes
// on standard error, and standard output that cannot be written.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "rr_writer.h"
#include "samples.h"
#include "system_texts.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// One row per tool, holding what the shared dialect leaves different between them.
// EveryToolSpeaksTheSameDialect runs one table of command lines over these rows, so a new tool
// needs only a new row here.
struct ToolUnderTest {
  std::string program;
  std::string path;
  // The exit status of a command line the tool rejects. It is 2 for rrdump and rrpack, which keep
  // 1 for runs that fail later, while carshufl answers 1 to both.
  int mistakeStatus;
  std::string usage;                 // the first line of its help
  // Each text is matched exactly, spacing included. An option without a short form starts with
  // four more spaces, so that "--seed" lines up under the long name in "-v, --verbose".
  std::vector<std::string> options;  // how its help lists each of its options, after two spaces
};

const ToolUnderTest kTools[] = {
    {"carshufl",
     CARSHUFL_PATH,
     1,
     "Usage: carshufl [OPTION]... FILE",
     {"    --seed N", "-v, --verbose", "-n, --dry-run", "-o, --output OUT"}},
    {"rrdump", RRDUMP_PATH, 2, "Usage: rrdump [OPTION]... FILE", {"    --json", "    --svg"}},
    {"rrpack", RRPACK_PATH, 2, "Usage: rrpack [OPTION]... FILE.json OUT", {"-b, --backup", "-S, --suffix SUF"}},
};

// std::getline drops the line ends, and a final newline adds no empty line: "a\n\nb\n" gives "a",
// "" and "b". An empty text gives no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line that follows the message about a rejected command line. It takes the tool's bare name,
// not the path the tool was started by.
std::string hint(const std::string& program) { return "Try '" + program + " --help'.\n"; }

// What every tool's help holds: the usage, two lines on the tool, an empty
// line, then every option on lines of at most 79 columns.
void expectHelp(const ToolUnderTest& tool, const std::string& help) {
  const std::vector<std::string> lines = linesOf(help);
  // Guards the indexing below: four lines of head and at least one line for each of the three
  // options all tools share. A failed ASSERT leaves only this function, so the calling test goes
  // on with its next case.
  ASSERT_GE(lines.size(), 7u) << help;
  EXPECT_EQ(lines[0], tool.usage);
  EXPECT_FALSE(lines[1].empty());
  EXPECT_FALSE(lines[2].empty());
  EXPECT_EQ(lines[3], "");
  // The length is counted in bytes, without the line end.
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
  std::vector<std::string> listed = {"-h, --help", "    --version", "    --"};
  listed.insert(listed.end(), tool.options.begin(), tool.options.end());
  for (const std::string& option : listed) {
    // The newline in front ties the option to the start of a line, and the space behind it ends
    // the name. Without that space, "    --" would already be found in the line for "--version".
    EXPECT_NE(help.find("\n  " + option + " "), std::string::npos) << option << " in\n" << help;
  }
}

// Runs each command line through each of the three tools. The first argument that settles the
// matter wins: "file --help --frob" prints the help and never complains of "--frob", while "--frob
// --help" is a mistake.
TEST(Family, EveryToolSpeaksTheSameDialect) {
  struct Case {
    std::vector<std::string> args;
    std::string err;  // after "PROGRAM: "; empty when the command line is sound
    bool help = false;
    bool version = false;
  };
  // A case with neither flag set is a mistake, and its err is the message without the program's
  // name. "--version -h" expects the version alone, since the option that comes first decides.
  const Case cases[] = {
      {{"--help"}, "", true},
      {{"-h"}, "", true},
      {{"file", "--help", "--frob"}, "", true},
      {{"--version"}, "", false, true},
      {{"--version", "-h"}, "", false, true},
      {{"--frob", "file"}, "unknown option '--frob'"},
      {{"-Z"}, "unknown option '-Z'"},
      {{"--frob", "--help"}, "unknown option '--frob'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--version=2"}, "option '--version' takes no value"},
      {{"---"}, "unknown option '---'"},
  };
  for (const ToolUnderTest& tool : kTools) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tool.program + " " + c.args.front());
      // A new folder for each run, so that a file left behind can be blamed on that one command
      // line.
      ScratchDir dir;
      const auto result = runTool(tool.path, c.args, dir.path());
      if (c.help) {
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        expectHelp(tool, result.out);
      } else if (c.version) {
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        // CARSHUFL_VERSION is joined to the literals around it, so it must be a string literal
        // itself. All three tools report this same version, each under its own name.
        EXPECT_EQ(result.out, tool.program + " " CARSHUFL_VERSION "\n");
      } else {
        EXPECT_EQ(result.exitCode, tool.mistakeStatus);
        EXPECT_EQ(result.out, "");
        // For rrdump and "-Z" this expects "rrdump: unknown option '-Z'", a line end, then "Try
        // 'rrdump --help'." and nothing more.
        EXPECT_EQ(result.err, tool.program + ": " + c.err + "\n" + hint(tool.program));
      }
      EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
  }
}

// Covers the rules on file names that differ between the two tools, and "--", which lets a name
// begin with a dash. Names such as a.rr and B.RR are never created: status 2 shows that the
// command line is judged before a file is looked for.
TEST(Family, RrdumpAndRrpackTakeTheirNamesAsTheDialectSays) {
  ScratchDir dir;
  // The name is chosen to look like an option: given bare it is rejected as "unknown option
  // '-S.RR'", and after "--" it is read as a file.
  writeBytes(dir / "-S.RR", fixture::writeRr(fixture::sampleSpec()));
  const auto dump = runTool(RRDUMP_PATH, {"--json", "--", "-S.RR"}, dir.path());
  // The dump becomes the JSON input of the last case, so there is no point in going on without it.
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  fixture::writeText(dir / "-s.json", dump.out);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string err;  // empty: the run succeeds
  };
  const Case cases[] = {
      {RRDUMP_PATH, {}, "rrdump: missing the file name"},
      {RRDUMP_PATH, {"a.rr", "b.rr"}, "rrdump: extra argument 'b.rr': one file at a time"},
      {RRDUMP_PATH, {"--json", "--svg", "a.rr"}, "rrdump: options '--json' and '--svg' do not go together"},
      {RRDUMP_PATH, {"--svg", "a.rr", "--json"}, "rrdump: options '--json' and '--svg' do not go together"},
      {RRDUMP_PATH, {"--json=yes", "a.rr"}, "rrdump: option '--json' takes no value"},
      {RRDUMP_PATH, {"--", "-S.RR"}, ""},
      {RRDUMP_PATH, {"-S.RR"}, "rrdump: unknown option '-S.RR'"},
      {RRPACK_PATH, {}, "rrpack: missing the JSON document and the RR file to write"},
      {RRPACK_PATH, {"a.json"}, "rrpack: missing the RR file to write after 'a.json'"},
      {RRPACK_PATH, {"a.json", "B.RR", "c"}, "rrpack: extra argument 'c'"},
      {RRPACK_PATH, {"--", "-s.json", "-NEW.RR"}, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The arguments are shown in brackets because two cases have none, where front() on the empty
    // list would be undefined.
    for (const auto& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const auto result = runTool(c.program, c.args, dir.path());
    // A successful run is not checked for its standard output here, because rrdump prints its
    // whole dump there. What rrpack wrote is compared after the loop.
    if (c.err.empty()) {
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.exitCode, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, c.err + "\n" + hint(c.program == RRDUMP_PATH ? "rrdump" : "rrpack"));
    }
  }
  // The full circle from RR file to JSON and back must give the same bytes. The last case wrote
  // -NEW.RR, so this has to come after the loop.
  EXPECT_EQ(readBytes(dir / "-NEW.RR"), readBytes(dir / "-S.RR"));
  // The list is complete, so it also proves that the rejected runs created nothing, B.RR included.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"-NEW.RR", "-S.RR", "-s.json"}));
}

// The sample, its text dump and its JSON, and what rrpack writes for that.
class StandardStreams : public testing::Test {
 protected:
  // Makes the reference results by running the tools on named files, which the tests then compare
  // with runs over streams. A failed ASSERT in SetUp keeps the test body from running on half-made
  // references.
  void SetUp() override {
    writeBytes(dir_ / "S.RR", fixture::writeRr(fixture::sampleSpec()));
    const auto text = runTool(RRDUMP_PATH, {"S.RR"}, dir_.path());
    const auto json = runTool(RRDUMP_PATH, {"--json", "S.RR"}, dir_.path());
    ASSERT_EQ(text.exitCode, 0) << text.err;
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // rfind with position 0 looks only at the start of the text, so this asks whether the dump
    // begins with that line. The next statement relies on it when it cuts the first line off.
    ASSERT_EQ(text.out.rfind("file name=\"S.RR\"\n", 0), 0u);
    // The dump names its input in the first line, and that is the only difference expected when
    // the same bytes come from standard input. So the line for "S.RR" is swapped for one with "-"
    // and the rest is kept.
    textOfStdin_ = "file name=\"-\"\n" + text.out.substr(text.out.find('\n') + 1);
    fixture::writeText(dir_ / "s.json", json.out);
    const auto packed = runTool(RRPACK_PATH, {"s.json", "PACKED.RR"}, dir_.path());
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    packed_ = readBytes(dir_ / "PACKED.RR");
    // Two empty results would compare equal, so an empty reference must stop the test here.
    ASSERT_FALSE(packed_.empty());
  }

  // The size is passed along because RR data may hold zero bytes, at which a plain C string would
  // end.
  std::string packedText() const { return {reinterpret_cast<const char*>(packed_.data()), packed_.size()}; }

  ScratchDir dir_;
  std::string textOfStdin_;  // rrdump's text of the sample, read as "-"
  std::vector<std::byte> packed_;
};

TEST_F(StandardStreams, RrdumpReadsStandardInputRedirectedFromAFile) {
  const auto dumped = runTool(RRDUMP_PATH, {"-"}, dir_.path(), {.input = dir_ / "S.RR"});
  EXPECT_EQ(dumped.exitCode, 0);
  EXPECT_EQ(dumped.err, "");
  EXPECT_EQ(dumped.out, textOfStdin_);

  // Empty, it is as short as any file of fewer than 44 bytes.
  const auto empty = runTool(RRDUMP_PATH, {"-"}, dir_.path());
  // Status 1 and no hint: the command line is sound, only the data is not.
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "rrdump: -: Error reading file -\nrrdump: -: the data ends at byte 0, in .header\n");
}

// The position decides what "-" means to rrpack: as the first name it is standard input, as the
// second standard output. Each is tried alone and then both together, against the bytes rrpack
// wrote into PACKED.RR.
TEST_F(StandardStreams, RrpackReadsStandardInputAndWritesStandardOutput) {
  const auto toOut = runTool(RRPACK_PATH, {"s.json", "-"}, dir_.path());
  EXPECT_EQ(toOut.exitCode, 0);
  EXPECT_EQ(toOut.err, "");
  EXPECT_EQ(toOut.out, packedText());
  const auto fromIn = runTool(RRPACK_PATH, {"-", "IN.RR"}, dir_.path(), {.input = dir_ / "s.json"});
  EXPECT_EQ(fromIn.exitCode, 0) << fromIn.err;
  EXPECT_EQ(readBytes(dir_ / "IN.RR"), packed_);
  const auto both = runTool(RRPACK_PATH, {"-", "-"}, dir_.path(), {.input = dir_ / "s.json"});
  EXPECT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(both.out, packedText());
  // A stream is no file: nothing named "-" is made.
  EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"IN.RR", "PACKED.RR", "S.RR", "s.json"}));

  // A document that does not load writes nothing to standard output.
  const auto bad = runTool(RRPACK_PATH, {"-", "-"}, dir_.path(), {.input = dir_ / "S.RR"});
  // S.RR is an RR file and no JSON, so loading fails. The empty output shows that rrpack sends
  // nothing ahead of a document it has yet to accept.
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  // Only the start is compared, which leaves the wording of the cause open. It is printed if the
  // check fails.
  EXPECT_EQ(bad.err.rfind("rrpack: -: ", 0), 0u) << bad.err;
}

#ifndef _WIN32
// A pipe cannot be rewound, nor does it tell its length in advance, unlike the redirected files of
// the tests above. The tools must therefore take the data strictly in the order it comes.
TEST_F(StandardStreams, PipesWorkWhereAToolReadsAStream) {
  const std::string rrdump = RRDUMP_PATH;
  const std::string rrpack = RRPACK_PATH;
  const auto dumped = runTool("/bin/sh", {"-c", "cat S.RR | " + rrdump + " -"}, dir_.path());
  EXPECT_EQ(dumped.exitCode, 0);
  EXPECT_EQ(dumped.err, "");
  EXPECT_EQ(dumped.out, textOfStdin_);
  // The shell returns the status of the last command in a pipeline, here rrpack's. Trouble in
  // rrdump would show in the shared standard error or in the bytes that come out.
  const auto roundTrip = runTool("/bin/sh", {"-c", rrdump + " --json - < S.RR | " + rrpack + " - -"}, dir_.path());
  EXPECT_EQ(roundTrip.exitCode, 0);
  EXPECT_EQ(roundTrip.err, "");
  EXPECT_EQ(roundTrip.out, packedText());
  // rrpack reads a FIFO as the stream it is.
  ASSERT_EQ(::mkfifo((dir_ / "FIFO").c_str(), 0600), 0);
  // Opening a FIFO waits until its other end is opened too, so cat has to run in the background.
  // In the foreground it would block before rrpack was started.
  const auto fromFifo = runTool("/bin/sh", {"-c", "cat s.json > FIFO & " + rrpack + " FIFO F.RR; wait"}, dir_.path());
  EXPECT_EQ(fromFifo.exitCode, 0) << fromFifo.err;
  EXPECT_EQ(readBytes(dir_ / "F.RR"), packed_);
}
#endif

// These command lines are sound and fail on the file they name, so each tool exits with 1 and
// prints no hint. The expected text is compared whole, to show that the cause given is the real
// one and not a general failure.
TEST(Family, CausesOnStandardErrorAreTrue) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "DIR.RR");
  fixture::RrSpec old = fixture::sampleSpec();
  old.version = 99;
  writeBytes(dir / "V99.RR", fixture::writeRr(old));
  // The sample's JSON with version 99, as a user may edit it.
  writeBytes(dir / "V101.RR", fixture::writeRr(fixture::sampleSpec()));
  const auto good = runTool(RRDUMP_PATH, {"--json", "V101.RR"}, dir.path());
  ASSERT_EQ(good.exitCode, 0) << good.err;
  std::string edited = good.out;
  // The key and the closing comma make the match cover the whole number: a stored 10 would not be
  // found inside 101.
  const std::string stored = "\"version\":" + std::to_string(fixture::sampleSpec().version) + ",";
  const auto version = edited.find(stored);
  ASSERT_NE(version, std::string::npos) << edited.substr(0, 400);
  // The comma is part of what is replaced, so the new text must bring its own or the JSON would
  // break.
  edited.replace(version, stored.size(), "\"version\":99,");
  fixture::writeText(dir / "v99.json", edited);

  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string folder = fixture::kIsAFolder;
  // carshufl upper-cases the name it is given, so "dir.rr" reaches DIR.RR, and it prints its
  // "Cannot open" lines on standard output. rrdump takes the name as typed and puts both its lines
  // on standard error.
  const Case cases[] = {
      {CARSHUFL_PATH,
       {"dir.rr"},
       "Cannot open file DIR.RR\nCannot open input file DIR.RR\n",
       "carshufl: DIR.RR: " + folder + "\n"},
      {RRDUMP_PATH, {"DIR.RR"}, "", "rrdump: DIR.RR: Cannot open file DIR.RR\nrrdump: DIR.RR: " + folder + "\n"},
      {RRPACK_PATH, {"DIR.RR", "OUT.RR"}, "", "rrpack: DIR.RR: " + folder + "\n"},
      {RRDUMP_PATH, {"V99.RR"}, "", "rrdump: V99.RR: Invalid file version 99\n"},
      {RRPACK_PATH, {"v99.json", "OUT.RR"}, "", "rrpack: v99.json: Invalid file version 99\n"},
#ifdef _WIN32
      // A device is no file on a disk.
      {RRDUMP_PATH,
       {"\\\\.\\NUL"},
       "",
       "rrdump: \\\\.\\NUL: Cannot open file \\\\.\\NUL\nrrdump: \\\\.\\NUL: not a regular file\n"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto result = runTool(c.program, c.args, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  // OUT.RR is absent although two cases name it: rrpack creates no output before its input has
  // loaded.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"DIR.RR", "V101.RR", "V99.RR", "v99.json"}));
}

#ifndef _WIN32
// Under a name, rrdump and carshufl accept regular files only, even where the data behind the name
// is sound, as with S.RR piped to /dev/stdin. For rrdump a stream has to be asked for with "-",
// and then the system's own cause is shown, as for the folder in the last case.
TEST(Family, APipeAFifoOrADeviceIsNotARegularFile) {
  ScratchDir dir;
  writeBytes(dir / "S.RR", fixture::writeRr(fixture::sampleSpec()));
  // Nobody opens the other end of this FIFO. A tool that opened it in the usual blocking way would
  // hang here instead of failing.
  ASSERT_EQ(::mkfifo((dir / "FIFO.RR").c_str(), 0600), 0);
  const std::string rrdump = RRDUMP_PATH;
  const std::string carshufl = CARSHUFL_PATH;
  const std::string notRegular = "not a regular file";
  const std::pair<std::string, std::string> cases[] = {
      {rrdump + " FIFO.RR", "rrdump: FIFO.RR: Cannot open file FIFO.RR\nrrdump: FIFO.RR: " + notRegular},
      {carshufl + " fifo.rr", "carshufl: FIFO.RR: " + notRegular},
      {carshufl + " -n fifo.rr", "carshufl: FIFO.RR: " + notRegular},
      {"cat S.RR | " + rrdump + " /dev/stdin",
       "rrdump: /dev/stdin: Cannot open file /dev/stdin\nrrdump: /dev/stdin: " + notRegular},
      {rrdump + " /dev/null", "rrdump: /dev/null: Cannot open file /dev/null\nrrdump: /dev/null: " + notRegular},
      {rrdump + " - < .", "rrdump: -: Cannot open file -\nrrdump: -: Is a directory"},
  };
  for (const auto& [command, err] : cases) {
    SCOPED_TRACE(command);
    const auto result = runTool("/bin/sh", {"-c", command}, dir.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, err + "\n");
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FIFO.RR", "S.RR"}));
}

// On Linux, /dev/full accepts being opened and then fails each write for lack of space. A tool
// that ignored the result of writing or flushing would exit with 0 here.
TEST(Family, OutputThatCannotBeWrittenFailsEveryTool) {
  ScratchDir dir;
  const auto sample = fixture::writeRr(fixture::sampleSpec());
  writeBytes(dir / "S.RR", sample);
  const auto json = runTool(RRDUMP_PATH, {"--json", "S.RR"}, dir.path());
  ASSERT_EQ(json.exitCode, 0) << json.err;
  fixture::writeText(dir / "s.json", json.out);
  const std::string carshufl = CARSHUFL_PATH;
  const std::string rrdump = RRDUMP_PATH;
  const std::string rrpack = RRPACK_PATH;
  const std::string full = ": write error: No space left on device\n";
  struct Case {
    std::string command;
    int exitCode;
    std::string err;
  };
  // carshufl without arguments also prints to standard output, so it fails with a write error and
  // not with a message on a missing name. A rejected command line writes only to standard error,
  // and the full device does not change its outcome.
  const Case cases[] = {
      {carshufl + " -n -v --seed 3 s.rr > /dev/full", 1, "carshufl" + full},
      {carshufl + " --help > /dev/full", 1, "carshufl" + full},
      {carshufl + " --version > /dev/full", 1, "carshufl" + full},
      {carshufl + " > /dev/full", 1, "carshufl" + full},
      {rrdump + " --help > /dev/full", 1, "rrdump" + full},
      {rrdump + " S.RR > /dev/full", 1, "rrdump" + full},
      {rrdump + " --json S.RR > /dev/full", 1, "rrdump" + full},
      {rrpack + " --version > /dev/full", 1, "rrpack" + full},
      {rrpack + " s.json - > /dev/full", 1, "rrpack" + full},
      // A standard output that is closed takes nothing either.
      {carshufl + " --version >&-", 1, "carshufl: write error: Bad file descriptor\n"},
      // Nothing to write is no failure, and a mistake keeps its status.
      {rrpack + " s.json OUT.RR > /dev/full", 0, ""},
      {rrdump + " --frob > /dev/full", 2, "rrdump: unknown option '--frob'\n" + hint("rrdump")},
      {carshufl + " --frob >&-", 1, "carshufl: unknown option '--frob'\n" + hint("carshufl")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto result = runTool("/bin/sh", {"-c", c.command}, dir.path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.err);
  }
  // The one carshufl run that names s.rr is a dry run, so the file must be as it was. OUT.RR comes
  // from the single case that succeeds.
  EXPECT_EQ(readBytes(dir / "S.RR"), sample);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"OUT.RR", "S.RR", "s.json"}));
}
#endif

// A name that holds an escape character, a bell, a newline or bytes that are
// not UTF-8 reaches no terminal raw: every message of every tool shows it
// quoted, as GNU's tools do; a plain name is shown as typed (the tests above).
TEST(Family, NamesThatAreNotPlainAreQuotedInEveryMessage) {
  ScratchDir dir;
  const auto sample = fixture::writeRr(fixture::sampleSpec());
  // Cut to 20 bytes, less than the 44 an RR file needs at least, so the file opens but cannot be
  // read.
  auto shortFile = sample;
  shortFile.resize(20);
  const std::string kEscape = "A\x1b[31MB.RR";  // as upper-cased from a\x1b[31mb.rr
  // Plain stretches stand in '...' and other bytes in $'...', one directly after the other: A,
  // then the escape byte 0x1B as octal 033, then [31MB.RR. A shell reads the pieces as one word
  // again.
  const std::string kShownEscape = "'A'$'\\033''[31MB.RR'";
  const std::string kNotUtf8 = "\xFF.RR";
  const std::string kShownNotUtf8 = "''$'\\377''.RR'";
#ifndef _WIN32
  // No system but the POSIX ones lets a file's name hold such bytes.
  writeBytes(dir.path() / kEscape, sample);
  writeBytes(dir.path() / kNotUtf8, sample);
  // The name stays in lower case on disk, so carshufl looks for the upper-cased one, misses it and
  // adds its note. Both names in that note must be quoted.
  writeBytes(dir.path() / "l\x1bw.rr", sample);
  writeBytes(dir.path() / "\x1b.rr", shortFile);
  const auto json = runTool(RRDUMP_PATH, {"--json", kEscape}, dir.path());
  ASSERT_EQ(json.exitCode, 0) << json.err;
  fixture::writeText(dir.path() / "s.json", json.out);
  // Sound JSON but not a document rrpack accepts, so the failure comes from the content and the
  // message has to show the name with the bell.
  fixture::writeText(dir.path() / "b\ad.json", "{\"header\": 1}");
#endif
  // carshufl passes over further names with this remark and still exits with 0, whereas rrdump
  // rejects a second name as a mistake.
  const std::string tail = ": ignored: one file is shuffled per run\n";
#ifdef _WIN32
  // Windows takes no control character in a name.
  const std::string missing = ": " + platform::errorText({123}) + "\n";  // ERROR_INVALID_NAME
#else
  const std::string missing = ": " + fixture::kNoSuchFile + "\n";
#endif
  struct Case {
    std::string program;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;  // the start of standard error, up to its last line where that varies by system
  };
  // A newline and a bell are shown as \n and \a, other bytes by three octal digits. A name that
  // begins with such a byte gets an empty '' in front, as in ''$'\a', while one that ends with it
  // gets nothing after. carshufl quotes the upper-cased name: "x\ny.rr" becomes 'X'$'\n''Y.RR'.
  const Case cases[] = {
      {CARSHUFL_PATH,
       {"x\ny.rr"},
       1,
       "Cannot open file 'X'$'\\n''Y.RR'\nCannot open input file 'X'$'\\n''Y.RR'\n",
       "carshufl: 'X'$'\\n''Y.RR'" + missing},
      {CARSHUFL_PATH,
       {"--seed", "\x1b", "x.rr"},
       1,
       "",
       "carshufl: invalid seed ''$'\\033': it must be a decimal number from 0 to 65535\n" + hint("carshufl")},
      {CARSHUFL_PATH, {"-\a"}, 1, "", "carshufl: unknown option '-'$'\\a'\n" + hint("carshufl")},
      {CARSHUFL_PATH,
       {"-S", "/\n", "x.rr"},
       1,
       "",
       "carshufl: invalid suffix '/'$'\\n': it must not name a folder\n" + hint("carshufl")},
      {RRDUMP_PATH,
       {"a\nb"},
       1,
       "",
       "rrdump: 'a'$'\\n''b': Cannot open file 'a'$'\\n''b'\nrrdump: 'a'$'\\n''b'" + missing},
      {RRDUMP_PATH, {"a.rr", "\a"}, 2, "", "rrdump: extra argument ''$'\\a': one file at a time\n" + hint("rrdump")},
      {RRPACK_PATH, {"\x1b.json", "OUT.RR"}, 1, "", "rrpack: ''$'\\033''.json'" + missing},
      {RRPACK_PATH,
       {"a.json", "b.rr", "\x1b]0;x\a"},
       2,
       "",
       "rrpack: extra argument ''$'\\033'']0;x'$'\\a'\n" + hint("rrpack")},
#ifndef _WIN32
      // Bytes that are not UTF-8 come only on a POSIX system's command line.
      {RRPACK_PATH, {"\xFF"}, 2, "", "rrpack: missing the RR file to write after ''$'\\377'\n" + hint("rrpack")},
      {CARSHUFL_PATH,
       {"a\x1b[31mb.rr", "\a", "\xFF"},
       0,
       "Randomizing " + kShownEscape + "\n",
       "carshufl: ''$'\\a'" + tail + "carshufl: ''$'\\377'" + tail},
      {CARSHUFL_PATH, {"-n", "\xff.rr"}, 0, "Randomizing " + kShownNotUtf8 + "\n", ""},
      {CARSHUFL_PATH,
       {"-o", "no\x1b/x.rr", "\xff.rr"},
       1,
       "Randomizing " + kShownNotUtf8 + "\nCannot open file 'no'$'\\033''/x.rr'\n",
       "carshufl: 'no'$'\\033''/x.rr'" + missing},
      {CARSHUFL_PATH,
       {"l\x1bw.rr"},
       1,
       "Cannot open file 'L'$'\\033''W.RR'\nCannot open input file 'L'$'\\033''W.RR'\n",
       "carshufl: 'L'$'\\033''W.RR'" + missing +
           "carshufl: note: the file name is upper-cased; 'l'$'\\033''w.rr' exists, 'L'$'\\033''W.RR' does not\n"},
      {RRDUMP_PATH, {"\x1b.rr"}, 1, "", "rrdump: ''$'\\033''.rr': Error reading file ''$'\\033''.rr'\n"},
      {RRPACK_PATH, {"b\ad.json", "OUT.RR"}, 1, "", "rrpack: 'b'$'\\a''d.json': "},
      {RRPACK_PATH,
       {"s.json", "no\n/x.rr"},
       1,
       "",
       "rrpack: 'no'$'\\n''/x.rr': Cannot open file 'no'$'\\n''/x.rr'\nrrpack: 'no'$'\\n''/x.rr'" + missing},
#endif
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const auto result = runTool(c.program, c.args, dir.path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
    // Nothing raw: no control byte but the line ends, no byte beyond ASCII.
    for (const char byte : result.out + result.err) {
      // Where char is signed, the byte 0xFF would be negative. The cast makes it 255, and
      // unsigned{b} below prints it as a number and not as a raw character.
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << "byte " << unsigned{b};
    }
  }
}

// On every system: a standard output that refuses writes fails the run
// with the system's reason, whatever the tool printed.
TEST(Family, AStandardOutputThatRefusesWritesFailsEveryTool) {
  ScratchDir dir;
  const auto sample = fixture::writeRr(fixture::sampleSpec());
  writeBytes(dir / "S.RR", sample);
  const struct {
    std::string program;
    std::string name;
    // Kept apart from the path in program, because the messages begin with the bare name.
    std::vector<std::string> args;
  } cases[] = {
      {CARSHUFL_PATH, "carshufl", {"--version"}}, {CARSHUFL_PATH, "carshufl", {"-n", "-v", "s.rr"}},
      {RRDUMP_PATH, "rrdump", {"--help"}},        {RRDUMP_PATH, "rrdump", {"--json", "S.RR"}},
      {RRPACK_PATH, "rrpack", {"--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args.back());
    const auto result = runTool(c.program, c.args, dir.path(), {.unwritableOutput = true});
    // This is 1 for rrdump and rrpack too, although they answer mistakes with 2: the command line
    // was sound and the run failed.
    EXPECT_EQ(result.exitCode, 1);
    const std::string expected = c.name + ": write error: ";
    EXPECT_EQ(result.err.rfind(expected, 0), 0u) << result.err;
    // The reason differs between systems, so only its presence is checked. "rrdump: write error: "
    // has 21 characters and the line end is one more, so anything over 22 holds at least one
    // character of a cause.
    EXPECT_GT(result.err.size(), expected.size() + 1) << "no cause: " << result.err;
    // The first line end must be the last character, so the message is exactly one line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
  EXPECT_EQ(readBytes(dir / "S.RR"), sample);
}

#ifndef _WIN32
TEST(Family, AStandardStreamStartedClosedNeverLeadsIntoAFile) {
  ScratchDir dir;
  const auto sample = fixture::writeRr(fixture::sampleSpec());
  writeBytes(dir / "REF.RR", sample);
  // The same seed on the same bytes must give the same result, so REF.RR, shuffled in place with
  // all streams open, is what F.RR has to become in the cases below.
  const auto reference = runTool(CARSHUFL_PATH, {"--seed", "5", "ref.rr"}, dir.path());
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const std::string carshufl = CARSHUFL_PATH;
  const std::string rrdump = RRDUMP_PATH;
  const std::string note = "carshufl: F.RR: the file had 1 other name (a hard link), which keeps the old content\n";
  struct Case {
    std::string command;
    int exitCode;
    std::string err;
  };
  // The file opened next would otherwise take the closed stream's number:
  // the note on the other name, or the exchanges, would be written into it.
  const Case cases[] = {
      {carshufl + " --seed 5 -v f.rr 2>&-", 0, ""},
      {carshufl + " --seed 5 -v f.rr >&-", 1, note + "carshufl: write error: Bad file descriptor\n"},
      {carshufl + " --seed 5 -v f.rr <&-", 0, note},
      {rrdump + " - <&-", 1, "rrdump: -: Cannot open file -\nrrdump: -: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    writeBytes(dir / "F.RR", sample);
    // create_hard_link throws if the name is taken, so the link of the round before has to go
    // first. In the first round there is none, and remove then just returns false.
    std::filesystem::remove(dir / "OTHER.RR");
    std::filesystem::create_hard_link(dir / "F.RR", dir / "OTHER.RR");
    const auto result = runTool("/bin/sh", {"-c", c.command}, dir.path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err, c.err);
    // Only the carshufl cases change F.RR; the rrdump case never names it.
    if (c.command.rfind(carshufl, 0) == 0) {
      EXPECT_EQ(readBytes(dir / "F.RR"), readBytes(dir / "REF.RR"));
    }
    // Saving gives F.RR new content without writing through the old file, so the other name keeps
    // the original bytes. A stray message or output written into that file would show here as
    // well.
    EXPECT_EQ(readBytes(dir / "OTHER.RR"), sample);
  }
}
#endif

}  // namespace
