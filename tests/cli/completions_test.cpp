// The shell completions that the build writes from the tools' own option
// tables: what bash offers at each place of each tool's command line, that
// it offers every option the built tool's help lists, and that zsh and fish
// read their scripts (and what fish offers), where those shells are here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "tool_runner.h"

namespace {

using fixture::runTool;
using fixture::ScratchDir;

const std::string kDir = COMPLETIONS_DIR;

std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A folder with files of every ending the tools take, in both cases, and
// others; a folder, and a folder whose name ends as an RR file's does.
class Completions : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.rr", "B.RR", "c.Rr", "d.json", "E.JSON", "f.txt", "grr", "-x.rr"}) {
      fixture::writeText(dir_ / name, "");
    }
    std::filesystem::create_directories(dir_ / "sub");
    std::filesystem::create_directories(dir_ / "old.rr");
    fixture::writeText(dir_ / "sub" / "in.rr", "");
    fixture::writeText(dir_ / "sub" / "in.json", "");
  }

  // What bash's completion function of tool offers for the last of words
  // (the command line up to the cursor, split as bash splits it).
  std::vector<std::string> bashOffers(const std::string& tool, const std::vector<std::string>& words) const {
    std::vector<std::string> args = {"-c",
                                     "source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _" +
                                         tool + "; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                     kDir + "/bash/" + tool};
    args.insert(args.end(), words.begin(), words.end());
    const auto result = runTool("/bin/bash", args, dir_.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return sortedLines(result.out);
  }

  ScratchDir dir_;
};

TEST_F(Completions, BashOffersOptionsValuesAndTheFilesEachOperandTakes) {
  // A name that begins with "-" is offered as no option.
  const std::vector<std::string> rr = {"./-x.rr", "B.RR", "a.rr", "c.Rr", "old.rr", "sub"};
  const std::vector<std::string> json = {"E.JSON", "d.json", "old.rr", "sub"};
  const std::vector<std::string> none;
  struct Case {
    std::string tool;
    std::vector<std::string> words;
    std::vector<std::string> offered;
  };
  const Case cases[] = {
      {"carshufl", {"carshufl", ""}, rr},
      {"carshufl", {"carshufl", "--seed", "5", "-v", ""}, rr},
      {"carshufl", {"carshufl", "--seed", "=", "5", ""}, rr},
      {"carshufl", {"carshufl", "-o", ""}, rr},
      {"carshufl", {"carshufl", "--output", "=", ""}, rr},
      {"carshufl", {"carshufl", "a.rr", "-o", "s"}, {"sub"}},
      {"carshufl", {"carshufl", "sub/"}, {"sub/in.rr"}},
      {"carshufl", {"carshufl", "--seed", ""}, none},
      {"carshufl", {"carshufl", "-S", ""}, none},
      // Further operands are ignored by the tool: nothing to offer.
      {"carshufl", {"carshufl", "a.rr", ""}, none},
      {"carshufl", {"carshufl", "--s"}, {"--seed", "--suffix"}},
      {"carshufl", {"carshufl", "--", "-"}, {"./-x.rr"}},
      {"rrdump", {"rrdump", ""}, rr},
      {"rrdump", {"rrdump", "--json", ""}, rr},
      {"rrdump", {"rrdump", "--"}, {"--", "--charset", "--compare", "--help", "--html", "--json", "--jsonl", "--svg", "--version"}},
      {"rrdump", {"rrdump", "--charset", "cp437", ""}, rr},
      {"rrdump", {"rrdump", "--charset=latin1", ""}, rr},
      {"rrdump", {"rrdump", "--j"}, {"--json", "--jsonl"}},
      {"rrdump", {"rrdump", "a.rr", ""}, none},
      {"rrpack", {"rrpack", ""}, json},
      {"rrpack", {"rrpack", "d.json", ""}, rr},
      {"rrpack", {"rrpack", "-S", ".bak", ""}, json},
      {"rrpack", {"rrpack", "-b", "d.json", "-S", ".old", ""}, rr},
      {"rrpack", {"rrpack", "d.json", "B.RR", ""}, none},
      {"rrpack", {"rrpack", "-"}, {"--", "--backup", "--help", "--jsonl", "--suffix", "--version", "-S", "-b", "-h"}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += "[" + word + "] ";
    SCOPED_TRACE(shown);
    std::vector<std::string> offered = c.offered;
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(bashOffers(c.tool, c.words), offered);
  }
}

// Every option the built tool's help lists, and "--", is offered after "-":
// the help and the completions come from one table.
TEST_F(Completions, BashOffersEveryOptionTheHelpLists) {
  const std::pair<std::string, std::string> tools[] = {
      {"carshufl", CARSHUFL_PATH}, {"rrdump", RRDUMP_PATH}, {"rrpack", RRPACK_PATH}};
  // "  -h, --help ...", "      --version ...", "  -q ...", "      -- ...".
  const std::regex listed(R"(^  (?:(-\w)|    )(?:, )?(--[\w-]*)?(?: |$))");
  for (const auto& [tool, path] : tools) {
    SCOPED_TRACE(tool);
    const auto help = runTool(path, {"--help"}, dir_.path());
    ASSERT_EQ(help.exitCode, 0);
    std::vector<std::string> options;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      std::smatch words;
      if (!std::regex_search(line, words, listed)) continue;
      if (words[1].matched) options.push_back(words[1]);
      if (words[2].matched) options.push_back(words[2]);
    }
    std::sort(options.begin(), options.end());
    EXPECT_GE(options.size(), 4u) << help.out;
    EXPECT_EQ(bashOffers(tool, {tool, "-"}), options);
  }
}

bool shellHere(const std::string& shell) {
  return runTool("/bin/sh", {"-c", "command -v " + shell}, std::filesystem::temp_directory_path()).exitCode == 0;
}

TEST_F(Completions, ZshReadsItsScripts) {
  if (!shellHere("zsh")) GTEST_SKIP() << "zsh is not installed here: its scripts are not checked";
  for (const char* tool : {"carshufl", "rrdump", "rrpack"}) {
    SCOPED_TRACE(tool);
    const std::string script = kDir + "/zsh/_" + tool;
    const auto parsed = runTool("/bin/sh", {"-c", "zsh -n \"$0\"", script}, dir_.path());
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(fixture::readBytes(script).empty(), false);
  }
}

TEST_F(Completions, FishReadsItsScriptsAndOffersWhatBashDoes) {
  if (!shellHere("fish")) GTEST_SKIP() << "fish is not installed here: its scripts are not checked";
  for (const char* tool : {"carshufl", "rrdump", "rrpack"}) {
    SCOPED_TRACE(tool);
    const auto parsed =
        runTool("/bin/sh", {"-c", "fish --no-config -n \"$0\"", kDir + "/fish/" + tool + ".fish"}, dir_.path());
    EXPECT_EQ(parsed.exitCode, 0);
    EXPECT_EQ(parsed.err, "");
  }
  // fish shows folders with their slash, and names that begin with "-"
  // only for a word that begins with "./" (which ./-x.rr is offered for).
  const struct {
    std::string tool;
    std::string line;
    std::vector<std::string> offered;
  } cases[] = {
      {"carshufl", "carshufl ", {"B.RR", "a.rr", "c.Rr", "old.rr/", "sub/"}},
      {"carshufl", "carshufl ./", {"./-x.rr", "./B.RR", "./a.rr", "./c.Rr", "./old.rr/", "./sub/"}},
      {"carshufl", "carshufl a.rr ", {}},
      {"rrpack", "rrpack ", {"E.JSON", "d.json", "old.rr/", "sub/"}},
      {"rrpack", "rrpack -S x d.json ", {"B.RR", "a.rr", "c.Rr", "old.rr/", "sub/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto result = runTool("/bin/sh",
                                {"-c", "fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \"$0\" \"$1\"",
                                 kDir + "/fish/" + c.tool + ".fish", c.line},
                                dir_.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(sortedLines(result.out), c.offered);
  }
}

}  // namespace
