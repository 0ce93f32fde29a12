/*
 * Lists scratch folders through one helper that sorts the names, since a directory gives them in
 * no set order. The tests compare a filled folder, an empty one, a missing path and a plain file.
 */
#include "platform/folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "files.h"
#include "tool_runner.h"

namespace {

using fixture::ScratchDir;

std::vector<std::string> sortedListing(const std::string& folder, platform::SysError& error) {
  // The entry put in beforehand shows that old contents are dropped, on failure too: if they
  // stayed, the empty() checks below would fail.
  std::vector<std::string> names{"left over"};
  error = platform::listFolder(folder, names);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ListFolder, GivesEveryNameAsTheSystemSpellsIt) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "sub" / "inner");
  for (const char* name : {"sub/Mixed.Rr", "sub/lower.rr", "sub/.hidden", "sub/\xc3\xa4pfel.rr"}) {
    fixture::writeBytes(dir / name, {});
  }
  platform::SysError error;
  const auto names = sortedListing(fixture::utf8Name(dir / "sub"), error);
  EXPECT_FALSE(error) << platform::errorText(error);
  // Strings compare as unsigned bytes, so '.' (0x2E) comes first and the name starting with 0xC3
  // last.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Mixed.Rr", "inner", "lower.rr", "\xc3\xa4pfel.rr"}));

  // The folder as typed, with a separator at its end.
  EXPECT_EQ(sortedListing(fixture::utf8Name(dir / "sub") + "/", error), names);
  EXPECT_FALSE(error);

  EXPECT_TRUE(sortedListing(fixture::utf8Name(dir / "sub" / "inner"), error).empty());
  EXPECT_FALSE(error);
}

TEST(ListFolder, AFolderThatIsMissingOrNoFolderFails) {
  ScratchDir dir;
  fixture::writeBytes(dir / "file", {});
  platform::SysError error;
  EXPECT_TRUE(sortedListing(fixture::utf8Name(dir / "none"), error).empty());
  EXPECT_TRUE(error);
  EXPECT_TRUE(platform::isMissingName(error)) << platform::errorText(error);

  // Here the name exists, so only failure is required, not isMissingName.
  EXPECT_TRUE(sortedListing(fixture::utf8Name(dir / "file"), error).empty());
  EXPECT_TRUE(error);
}

TEST(ListFolder, OnlyAMissingNameIsMissing) {
  EXPECT_FALSE(platform::isMissingName({}));
  EXPECT_FALSE(platform::isMissingName(platform::outOfMemory()));
}

}  // namespace
