/*
 * Words the complaints about values that do not suit a JsonForm. outOfRange, notWhole and needed
 * test nothing: the caller has already found the fault. misfit does its own test, and its empty
 * result means the bytes fit.
 */
#include "rrfile/json_form.h"

std::string JsonForm::outOfRange(std::string_view shown) const {
  // A flag has an empty range, so it must name its two ends instead.
  if (eitherEnd) return std::string(shown) + " is not " + std::to_string(least) + " or " + std::to_string(most);
  return std::string(shown) + " does not fit " + std::string(range);
}

std::string JsonForm::notWhole(std::string_view shown) { return std::string(shown) + " is not a whole number"; }

std::string JsonForm::needed() const {
  switch (shape) {
    case JsonShape::wholes:
      if (!list.empty()) return std::string(list) + " is needed";
      return "a list of " + std::to_string(count) + " " + std::string(unit) + "s is needed";
    case JsonShape::byteString:
    case JsonShape::countedString:
      return "a string is needed";
    case JsonShape::points:
      return "a list is needed";
    case JsonShape::whole:
    case JsonShape::none:
      break;
  }
  return "";
}

std::string JsonForm::misfit(std::string_view bytes) const {
  if (shape == JsonShape::byteString && bytes.size() != count) {
    return "a string of " + std::to_string(count) + " bytes is needed";
  }
  if (shape == JsonShape::countedString) {
    // Length is tested first: 300 bytes with a zero among them are reported as too long.
    if (bytes.size() > 255) return std::to_string(bytes.size()) + " bytes do not fit a counted string (at most 255)";
    if (bytes.find('\0') != std::string_view::npos) return "a counted string cannot hold U+0000";
  }
  return "";
}
