// How the three tools show a name in what they print: a file's name, or an
// argument as it was typed. A name is a string of bytes that may hold
// anything a file name can: an escape character that moves the cursor, a
// newline that forges a line of its own, bytes that are not UTF-8. Shown as
// GNU's tools show names (gnulib's quotearg, in its shell-escape style), none
// of that reaches a terminal, and what is shown can be pasted into a shell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

enum class Quotes : std::uint8_t {
  whenNeeded,  // a plain name as typed: "Randomizing NAME", "PROGRAM: NAME: cause"
  always,      // between quotes in any case: "unknown option '-x'"
};

// A name is plain when it is printable UTF-8 that holds no quote character
// (' or "): no byte 0x00 to 0x1F, no DEL, no C1 control character (U+0080
// to U+009F), no byte that is not part of a valid UTF-8 character.
//
// A plain name is shown as typed (with Quotes::always, between single
// quotes). Any other name stands between single quotes, a single quote in
// it written '\'', and every byte that is not part of a printable character
// written in $'...' as its escape: \a \b \t \n \v \f \r by their letters,
// any other byte as three octal digits, so that ESC followed by "x" is
// ''$'\033''x'. A name whose only quote characters are single quotes, and
// that has nothing else a shell would read between double quotes or at its
// start, stands between double quotes instead: "it's". An empty name is ''.
std::string shownName(std::string_view name, Quotes quotes = Quotes::whenNeeded);

}  // namespace cli
