// How a name is shown in a message: plain names as typed, every other one
// quoted as GNU's ls --quoting-style=shell-escape and coreutils' messages
// show it.
#include "cli/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cli::Quotes;
using cli::shownName;

TEST(ShownName, APlainNameIsShownAsTypedOrBetweenQuotes) {
  const std::string plain[] = {
      "TEST.RR",
      "sub/dir/LAYOUT.RR",
      "a b.rr",
      "-x",
      "C:\\games\\TEST.RR",
      "~/x$y*.rr",
      "Z\xC3\x9CG.RR",
      "\xE5\x88\x97\xE8\xBB\x8A.RR",
      "\xF0\x9F\x9A\x82.rr",
  };
  for (const std::string& name : plain) {
    SCOPED_TRACE(name);
    EXPECT_EQ(shownName(name), name);
    EXPECT_EQ(shownName(name, Quotes::always), "'" + name + "'");
  }
}

TEST(ShownName, AnyOtherNameIsQuotedSoThatNothingReachesTheTerminalRaw) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"a\x1b[31mb", "'a'$'\\033''[31mb'"},
      {"\x1b", "''$'\\033'"},
      {"\a.rr", "''$'\\a''.rr'"},
      {"x\ny", "'x'$'\\n''y'"},
      {"tab\there", "'tab'$'\\t''here'"},
      {"\r\v\f\b", "''$'\\r\\v\\f\\b'"},
      {"\x7f", "''$'\\177'"},
      {std::string("a\0b", 3), "'a'$'\\000''b'"},
      // A C1 control character, and bytes that are not UTF-8: a stray
      // continuation, a character cut short, a surrogate, an overlong form.
      {"\xC2\x9B", "''$'\\302\\233'"},
      {"\xFF.rr", "''$'\\377''.rr'"},
      {"\xE2\x82", "''$'\\342\\202'"},
      {"ok\xED\xA0\x80", "'ok'$'\\355\\240\\200'"},
      {"\xC0\xAF", "''$'\\300\\257'"},
      // Quote characters.
      {"it's", "\"it's\""},
      {"\xC3\xA9's", "\"\xC3\xA9's\""},
      {"#it's", "\"#it's\""},
      {"a#it's", "'a#it'\\''s'"},
      {"it's~", "'it'\\''s~'"},
      {"it's!", "'it'\\''s!'"},
      {"it's\\x", "'it'\\''s\\x'"},
      {"a\"b", "'a\"b'"},
      {"a'b\"c", "'a'\\''b\"c'"},
      {"it's\x1b", "'it'\\''s'$'\\033'"},
      {"\x1b'", "''$'\\033'\\'''"},
      {"", "''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shownName(c.name), c.shown);
    EXPECT_EQ(shownName(c.name, Quotes::always), c.shown);
  }
}

}  // namespace
