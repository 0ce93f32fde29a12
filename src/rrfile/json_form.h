// What a value of the JSON form must be, for a reader that turns the JSON
// back into a record: its shape, the range of its numbers, and the text of
// each fault a value can have. Every encoding (rrfile/encodings.h) states
// its form once, as a JsonForm; rrfile/fields.h lists a record's members
// with their forms.
//
// The fault texts name the value as the document shows it (shown) and
// follow the place the reader gives, as in "trains[3].cars[7].kind: 300
// does not fit a byte".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class JsonShape : std::uint8_t {
  none,           // not a member of the JSON form
  whole,          // a whole number
  wholes,         // a list of exactly count whole numbers
  byteString,     // a string of exactly count bytes (each character U+0000 to U+00FF)
  countedString,  // a string of at most 255 such bytes, none of them 0
  points,         // a list of [x, y] points, each of the form element
};

struct JsonForm {
  JsonShape shape = JsonShape::none;
  std::size_t count = 1;  // numbers of a list, bytes of a byte string
  // Every whole number, alone or in a list, is from least to most; with
  // eitherEnd it is least or most and nothing between (a flag).
  std::int64_t least = 0;
  std::int64_t most = 0;
  bool eitherEnd = false;
  std::string_view range;   // what a number out of range does not fit: "a byte"
  std::string_view list;    // a list of numbers by its own name, "an [x, y] point"; or
  std::string_view unit;    // its numbers' name, for "a list of 8 bytes"
  const JsonForm* element = nullptr;  // of each point of a list of points

  static constexpr JsonForm whole(std::int64_t least, std::int64_t most, std::string_view range) {
    JsonForm form;
    form.shape = JsonShape::whole;
    form.least = least;
    form.most = most;
    form.range = range;
    return form;
  }
  // 0 or bit.
  static constexpr JsonForm flag(std::int64_t bit) {
    JsonForm form = whole(0, bit, "");
    form.eitherEnd = true;
    return form;
  }
  // count numbers each from least to most; named list, or "a list of count units".
  static constexpr JsonForm wholes(std::size_t count, std::int64_t least, std::int64_t most, std::string_view range,
                                   std::string_view list, std::string_view unit) {
    JsonForm form = whole(least, most, range);
    form.shape = JsonShape::wholes;
    form.count = count;
    form.list = list;
    form.unit = unit;
    return form;
  }
  static constexpr JsonForm string(JsonShape shape, std::size_t count = 0) {
    JsonForm form;
    form.shape = shape;
    form.count = count;
    return form;
  }
  static constexpr JsonForm points(const JsonForm& element) {
    JsonForm form;
    form.shape = JsonShape::points;
    form.element = &element;
    return form;
  }

  constexpr bool accepts(std::int64_t n) const { return eitherEnd ? n == least || n == most : n >= least && n <= most; }

  // "300 does not fit a byte", "3 is not 0 or 4": a whole number that
  // accepts refuses.
  std::string outOfRange(std::string_view shown) const;
  // "true is not a whole number": a value that is not one where one is needed.
  static std::string notWhole(std::string_view shown);
  // What is needed where a value of another shape is given: "an [x, y]
  // point is needed", "a list of 8 bytes is needed", "a string is needed",
  // "a list is needed"; for a whole number, see notWhole.
  std::string needed() const;
  // Where the bytes of a string do not fit it: "a string of 5 bytes is
  // needed", "300 bytes do not fit a counted string (at most 255)", "a
  // counted string cannot hold U+0000"; empty when they fit.
  std::string misfit(std::string_view bytes) const;
};

// Where a string holds a character that is no byte.
inline constexpr std::string_view kNotAByte = "a character above U+00FF is not a byte";
