#include "driver/file_name.h"

#include <gtest/gtest.h>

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

}  // namespace
