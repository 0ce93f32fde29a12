#include "capture.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "driver/run.h"
#include "registry/registry.h"
#include "rrfile/container.h"
#include "rrfile/pieces.h"

namespace fixture {

std::string captureStdout(const std::function<void()>& action) {
  std::fflush(stdout);
  std::FILE* sink = std::tmpfile();
  if (sink == nullptr) throw std::runtime_error("tmpfile failed");
  const int saved = ::dup(1);
  ::dup2(::fileno(sink), 1);
  action();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  std::string text;
  std::rewind(sink);
  for (int c; (c = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(sink);
  return text;
}

void resetState(bool withLists) {
  releaseLists();
  registryFreeAll();
  resetRrContainer();
  globalsBlock() = GlobalsBlock{};
  if (withLists) createLists();
}

}  // namespace fixture
