#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// A standard stream that the program was started without is opened on
// /dev/null the wrong way round, as the GNU tools do: otherwise the next file
// the program opens would take its number, and what it prints would go into
// that file. Reads of standard input and writes to standard output and error
// still fail, as they would have.
void openMissingStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

}  // namespace

std::vector<std::string> startConsole(int argc, char** argv) {
  openMissingStandardStreams();
  return {argv, argv + argc};
}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

}  // namespace platform
