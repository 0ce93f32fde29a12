/*
 * Builds the line that names a failure's cause and writes it to stderr; the SysError overload
 * fetches the system's text first.
 */
#include "platform/console.h"

#include <cstdio>

#include "cli/shown_name.h"

namespace platform {

std::string causeLine(std::string_view program, std::string_view name, std::string_view text) {
  std::string line;
  line.append(program).append(": ").append(cli::shownName(name)).append(": ").append(text).append("\n");
  return line;
}

void printCause(std::string_view program, std::string_view name, std::string_view text) {
  const std::string line = causeLine(program, name, text);
  // Output still buffered for stdout goes out first, so it precedes the message where both streams
  // share a terminal.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void printCause(std::string_view program, std::string_view name, SysError error) {
  printCause(program, name, errorText(error));
}

}  // namespace platform
