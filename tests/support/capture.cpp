#include "capture.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "rrfile/lists.h"
#include "registry/registry.h"

namespace fixture {

namespace {

// Sends what is written to the descriptor fd into a temporary file while it
// lives, and gives back what was written.
class Diversion {
 public:
  Diversion(std::FILE* stream, int fd) : stream_(stream), fd_(fd), sink_(std::tmpfile()) {
    if (sink_ == nullptr) throw std::runtime_error("tmpfile failed");
    std::fflush(stream_);
    saved_ = ::dup(fd_);
    ::dup2(::fileno(sink_), fd_);
  }
  Diversion(const Diversion&) = delete;
  Diversion& operator=(const Diversion&) = delete;
  ~Diversion() {
    if (sink_ != nullptr) end();
  }

  std::string end() {
    std::fflush(stream_);
    ::dup2(saved_, fd_);
    ::close(saved_);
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

std::string captureStdout(const std::function<void()>& action) {
  Diversion out(stdout, 1);
  action();
  return out.end();
}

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
