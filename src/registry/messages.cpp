/*
 * Keeps one stream and one prefix for the whole program and writes messages through them.
 */
#include "registry/messages.h"

namespace {

std::FILE* stream = nullptr;  // none: standard output
std::string linePrefix;

}  // namespace

std::FILE* messageStream() { return stream != nullptr ? stream : stdout; }

void setMessageStream(std::FILE* to) { stream = to; }

void setMessagePrefix(std::string prefix) { linePrefix = std::move(prefix); }

void printMessage(std::string_view text) {
  // Joined first, so that prefix and text go out in a single write.
  std::string line = linePrefix;
  line.append(text);
  std::fwrite(line.data(), 1, line.size(), messageStream());
}
