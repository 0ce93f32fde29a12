#include "registry/messages.h"

#include <cstdarg>

namespace {

std::FILE* stream = nullptr;  // none: standard output
std::string prefix;

}  // namespace

std::FILE* messageStream() { return stream != nullptr ? stream : stdout; }

void setMessageStream(std::FILE* to) { stream = to; }

void setMessagePrefix(std::string text) { prefix = std::move(text); }

void printMessage(const char* format, ...) {
  std::FILE* to = messageStream();
  std::fputs(prefix.c_str(), to);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(to, format, arguments);
  va_end(arguments);
}
