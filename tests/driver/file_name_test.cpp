/*
 * Checks the pure string rules that turn a typed name into the one a run opens, with tables of
 * input and expected result. runFileName upper-cases what follows the last separator, and folderOf
 * gives the part before it, separator included. otherCaseName works the other way: from the typed
 * name and a list of folder entries it picks the file the user probably meant. No test touches the
 * disk, as the entries are passed in.
 */
#include "driver/file_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

TEST(RunFileName, OnlyTheFileNameIsUpperCased) {
  const std::pair<std::string, std::string> cases[] = {
      {"test.rr", "TEST.RR"},
      {"MiXeD.Rr", "MIXED.RR"},
      {"sub/test.rr", "sub/TEST.RR"},
      {"~/games/rr/test.rr", "~/games/rr/TEST.RR"},
      {"/home/user/rr/test.rr", "/home/user/rr/TEST.RR"},
      {"./test.rr", "./TEST.RR"},
      {"../up/layout.v2.rr", "../up/LAYOUT.V2.RR"},
      {".hidden.rr", ".HIDDEN.RR"},
      {"z\xe9\xfc.rr", "Z\xe9\xfc.RR"},  // bytes of 128 and above stay as they are
      {"\xc3\xa4pfel.rr", "\xc3\xa4PFEL.RR"},
      {"sub/", "sub/"},
      {"a/b/", "a/b/"},
      {"/", "/"},
      {"", ""},
      {"0-9_[]{}.rr", "0-9_[]{}.RR"},
  };
  for (const auto& [typed, used] : cases) EXPECT_EQ(runFileName(typed), used) << typed;
}

// The separator stays on the folder, so folder and file name can be joined without adding one; a
// bare name gives an empty folder.
TEST(RunFileName, TheFolderIsEverythingUpToTheLastSeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {"test.rr", ""},
      {"sub/test.rr", "sub/"},
      {"/test.rr", "/"},
      {"a/b/", "a/b/"},
      {"", ""},
#ifdef _WIN32
      {"c:test.rr", "c:"},
      {"a\\b/c\\test.rr", "a\\b/c\\"},
#endif
  };
  for (const auto& [name, folder] : cases) EXPECT_EQ(folderOf(name), folder) << name;
}

TEST(RunFileName, TheNameMeantIsOneInAnotherCaseThatTheUpperCasingMisses) {
  struct Case {
    std::string typed;
    std::vector<std::string> entries;
    // Holds the folder as typed plus the entry's own spelling, or nullopt where no other case
    // explains the failure.
    std::optional<std::string> meant;
  };
  const Case cases[] = {
      {"test.rr", {"other.rr", "test.rr"}, "test.rr"},
      {"sub/Test.rr", {"test.rr"}, "sub/test.rr"},
      {"TEST.RR", {"test.rr"}, "test.rr"},
      // The name as typed first, else the first in byte order.
      {"tEST.rr", {"test.rr", "Test.RR", "tEST.rr"}, "tEST.rr"},
      {"test.rr", {"test.rR", "Test.RR", "tEST.rr"}, "Test.RR"},
      {"/abs/olute/x.rr", {"X.rr"}, "/abs/olute/X.rr"},
      // The upper-cased name exists: something else went wrong.
      {"test.rr", {"test.rr", "TEST.RR"}, std::nullopt},
      // No name upper-cases to it.
      {"test.rr", {}, std::nullopt},
      {"test.rr", {"test.rr2", "tes.rr", "TEST.RR~", "test_rr"}, std::nullopt},
      {"\xc3\xa4.rr", {"\xc3\x84.rr"}, std::nullopt},
      {"sub/", {"sub", "SUB"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(otherCaseName(c.typed, c.entries), c.meant) << c.typed;
}

}  // namespace
