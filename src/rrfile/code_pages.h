// The character sets that the tools can show the bytes of a text in. A text
// of an RR file (a name, a label) is a string of bytes: the DOS systems that
// wrote these files meant them in the IBM PC's code page 437, but nothing in
// the file says so. A charset says which printable character, if any, each
// byte stands for when it is shown:
//
//   cp437    IBM PC code page 437: 0x20 to 0x7E as in ASCII, 0x80 to 0xFF its
//            accented letters, Greek letters, box drawing and symbols (0xFF
//            is the no-break space)
//   latin1   ISO 8859-1: 0x20 to 0x7E as in ASCII, 0xA0 to 0xFF the
//            characters of the same code points
//   escapes  only 0x20 to 0x7E, as in ASCII
//
// A byte that stands for no printable character is shown as an escape
// (rrfile/quoting.h): the C0 controls 0x00 to 0x1F and DEL (0x7F) in every
// charset (code page 437's pictures for them are not used: on a screen they
// were the controls as often as not), and in latin1 also the C1 controls 0x80
// to 0x9F and the soft hyphen 0xAD, which no text shows. Each charset gives
// every byte a character of its own, so that a text shown in it can be read
// back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

enum class Charset : std::uint8_t { escapes, cp437, latin1 };

// Every charset, in the order the help lists them.
inline constexpr std::array<Charset, 3> kCharsets{Charset::cp437, Charset::latin1, Charset::escapes};

// The charset's name on the command line: "cp437", "latin1" or "escapes".
std::string_view charsetName(Charset charset);
// The charset of that name; none for any other.
std::optional<Charset> charsetNamed(std::string_view name);
// What a legend calls it: "code page 437", "Latin-1", "ASCII".
std::string_view charsetTitle(Charset charset);

// IBM code page 437's characters for the bytes 0x80 to 0xFF, as Unicode
// code points.
inline constexpr std::array<char16_t, 128> kCodePage437High{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// The printable character that byte b stands for in charset, as its code
// point; 0 where it stands for none and is shown as an escape (see above).
constexpr char32_t printableCodePoint(Charset charset, unsigned char b) {
  if (b >= 0x20 && b <= 0x7E) return b;
  switch (charset) {
    case Charset::cp437:
      return b >= 0x80 ? kCodePage437High[b - 0x80u] : 0;
    case Charset::latin1:
      return b >= 0xA0 && b != 0xAD ? b : 0;
    case Charset::escapes:
      break;
  }
  return 0;
}
