/*
 * One table ties each charset to its command line name and its title, and the lookups in both
 * directions search it, so a new charset needs a row here.
 */
#include "rrfile/code_pages.h"

namespace {

struct Named {
  Charset charset;
  std::string_view name;
  std::string_view title;
};

constexpr std::array<Named, 3> kNamed{{
    {Charset::cp437, "cp437", "code page 437"},
    {Charset::latin1, "latin1", "Latin-1"},
    {Charset::escapes, "escapes", "ASCII"},
}};

const Named& namedOf(Charset charset) {
  for (const Named& named : kNamed) {
    if (named.charset == charset) return named;
  }
  // A value without a row is named as the last one, escapes.
  return kNamed.back();
}

}  // namespace

std::string_view charsetName(Charset charset) { return namedOf(charset).name; }

std::string_view charsetTitle(Charset charset) { return namedOf(charset).title; }

std::optional<Charset> charsetNamed(std::string_view name) {
  for (const Named& named : kNamed) {
    if (named.name == name) return named.charset;
  }
  return std::nullopt;
}
