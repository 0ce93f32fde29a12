#include "capture.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "registry/messages.h"
#include "registry/registry.h"
#include "rrfile/lists.h"

namespace fixture {

#ifdef _WIN32
// The C runtime's tmpfile() makes its file in the root of the current drive,
// which need not be writable: a file in the temporary folder instead, removed
// when it is closed.
std::FILE* scratchFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"cap", 0, name) == 0) return nullptr;
  return ::_wfopen(name, L"w+bD");
}
#else
std::FILE* scratchFile() { return std::tmpfile(); }
#endif

namespace {

#ifdef _WIN32
int duplicate(int fd) { return ::_dup(fd); }
void duplicateTo(int from, int to) {
  ::_dup2(from, to);
  ::_setmode(to, _O_BINARY);  // the bytes as written, as the tools' own output is
}
void closeDescriptor(int fd) { ::_close(fd); }
int descriptorOf(std::FILE* stream) { return ::_fileno(stream); }
#else
int duplicate(int fd) { return ::dup(fd); }
void duplicateTo(int from, int to) { ::dup2(from, to); }
void closeDescriptor(int fd) { ::close(fd); }
int descriptorOf(std::FILE* stream) { return ::fileno(stream); }
#endif

// Sends what is written to the descriptor fd into a temporary file while it
// lives, and gives back what was written.
class Diversion {
 public:
  Diversion(std::FILE* stream, int fd) : stream_(stream), fd_(fd), sink_(scratchFile()) {
    if (sink_ == nullptr) throw std::runtime_error("tmpfile failed");
    std::fflush(stream_);
    saved_ = duplicate(fd_);
    duplicateTo(descriptorOf(sink_), fd_);
  }
  Diversion(const Diversion&) = delete;
  Diversion& operator=(const Diversion&) = delete;
  ~Diversion() {
    if (sink_ != nullptr) end();
  }

  std::string end() {
    std::fflush(stream_);
    duplicateTo(saved_, fd_);
    closeDescriptor(saved_);
    std::string text;
    std::rewind(sink_);
    for (int c; (c = std::fgetc(sink_)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(std::exchange(sink_, nullptr));
    return text;
  }

 private:
  std::FILE* stream_;
  int fd_;
  std::FILE* sink_;
  int saved_ = -1;
};

}  // namespace

#ifdef __EMSCRIPTEN__
// WebAssembly under node writes standard output straight to node's, with no
// descriptor to duplicate: the message stream, where the format and the
// registry print, is diverted into memory instead (a temporary file's name
// there can meet another test program's); that is all the tests built there
// capture (what else reaches standard output is then missing, and such a
// test fails).
std::string captureStdout(const std::function<void()>& action) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* sink = open_memstream(&data, &size);
  if (sink == nullptr) throw std::runtime_error("open_memstream failed");
  std::FILE* const before = messageStream();
  setMessageStream(sink);
  action();
  setMessageStream(before == stdout ? nullptr : before);
  std::fclose(sink);
  std::string text(data, size);
  std::free(data);
  return text;
}
#else
std::string captureStdout(const std::function<void()>& action) {
  Diversion out(stdout, 1);
  action();
  return out.end();
}
#endif

Printed captureOutput(const std::function<void()>& action) {
  Diversion out(stdout, 1);
  Diversion err(stderr, 2);
  action();
  Printed printed;
  printed.err = err.end();
  printed.out = out.end();
  return printed;
}

void resetState(bool withLists) {
  resetLoadedState();
  registryFreeAll();
  if (withLists) createLists();
}

}  // namespace fixture
