// UTF-8 as rrpack's reader checks it. The reader copies the bytes of a JSON
// string as they are, so it checks them itself; well-formed means RFC 3629:
// no overlong form, no surrogate, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace utf8 {

// True when all of text is well-formed UTF-8.
bool wellFormed(std::string_view text);

// How many bytes from the start of text are whole, well-formed characters.
// broken tells what stops them: true for an ill-formed sequence, false for
// the end of text, which may cut a character short that could still be
// well-formed.
std::size_t wholeCharacters(std::string_view text, bool& broken);

// The length of the longest start of text of at most most bytes that does
// not end inside a character (the bytes that continue one, 10xxxxxx, are
// not its start).
std::size_t cutBefore(std::string_view text, std::size_t most);

}  // namespace utf8
