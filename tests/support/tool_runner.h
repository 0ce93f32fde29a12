// Running the built tools for real, in scratch directories.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"

namespace fixture {

// A fresh directory under the system's temporary directory, readable by
// every user, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Names of the entries in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs program with args in directory cwd, with no standard input; a run
// that takes over a minute is killed. With
// asNobody, and only when running as root, the program runs as the
// unprivileged user nobody.
RunResult runTool(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  bool asNobody = false);

bool runningAsRoot();

}  // namespace fixture
