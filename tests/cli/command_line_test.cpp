// The shared dialect's contract on a tool of its own: the layout of the
// help, values and their checks, operands in order.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Returns no text for a sound value, otherwise the mistake, which the parser reports word for
// word: "ab" has 2 characters and passes, "abc" has 3 and is refused.
std::string checkEven(const std::string& value) {
  return value.size() % 2 == 0 ? "" : "'" + value + "' has an odd length";
}

// An empty long name or a '\0' letter marks the form an option lacks. The second name is too wide
// for the help's first column, so its text must start on the next line, with both of its lines
// indented alike.
constexpr cli::Option kOptions[] = {
    {'q', "", "", "say less"},
    {'\0', "a-rather-long-option-name", "VALUE", "first line\nsecond line", checkEven},
};

constexpr cli::Tool kTool{"tool", "IN OUT", "One line on the tool,\nand another.\n", kOptions, 7};

TEST(SharedDialect, TheHelpListsEveryOptionInItsColumns) {
  EXPECT_EQ(cli::helpText(kTool),
            "Usage: tool [OPTION]... IN OUT\n"
            "One line on the tool,\n"
            "and another.\n"
            "\n"
            "  -h, --help         print this help and exit\n"
            "      --version      print the version and exit\n"
            "  -q                 say less\n"
            "      --a-rather-long-option-name VALUE\n"
            "                     first line\n"
            "                     second line\n"
            "      --             end of the options: what follows is not an option\n");
}

TEST(SharedDialect, ValuesAreCheckedAndOperandsKeptInOrder) {
  using Action = cli::Arguments::Action;
  // The first "--" ends the options and is dropped, so the "-q" after it stays an operand; a lone
  // "-" is an operand even before it.
  const std::vector<std::string> args = {"in", "-q", "--a-rather-long-option-name=ab", "-", "--", "-q"};
  const cli::Arguments sound = cli::parseArguments(kTool, args);
  EXPECT_EQ(sound.action, Action::run);
  EXPECT_EQ(sound.operands, (std::vector<std::string>{"in", "-", "-q"}));
  EXPECT_TRUE(sound.has(kOptions[0]));
  // Fatal, because the next line dereferences the pointer.
  ASSERT_NE(sound.valueOf(kOptions[1]), nullptr);
  EXPECT_EQ(*sound.valueOf(kOptions[1]), "ab");

  // An option with only a letter has no long form and takes no "=", so "--q" and "-q=1" are
  // reported whole as unknown.
  const struct {
    std::vector<std::string> args;
    std::string mistake;
  } wrong[] = {
      {{"--a-rather-long-option-name", "abc"}, "'abc' has an odd length"},
      {{"--a-rather-long-option-name"}, "option '--a-rather-long-option-name' needs a value"},
      {{"-q=1"}, "unknown option '-q=1'"},
      {{"--q"}, "unknown option '--q'"},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(c.args.front());
    const cli::Arguments parsed = cli::parseArguments(kTool, c.args);
    EXPECT_EQ(parsed.action, Action::mistake);
    EXPECT_EQ(parsed.mistake, c.mistake);
  }
}

}  // namespace
