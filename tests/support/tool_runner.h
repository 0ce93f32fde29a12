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
  // name is UTF-8.
  std::filesystem::path operator/(const std::string& name) const { return path_ / utf8Path(name); }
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

// How a run is started besides its arguments.
struct RunAs {
  // Only when the tests run as root: the program runs as the unprivileged
  // user nobody (on Windows the program runs as the tests do).
  bool nobody = false;
  // Where not 0: the most address space the program may use, in bytes.
  // POSIX systems only: elsewhere asking for it throws std::runtime_error.
  std::size_t memoryLimit = 0;
  // Where not 0: the largest file the program may write, in bytes. POSIX
  // systems only, as the memory limit.
  std::size_t fileSizeLimit = 0;
  // Where not 0: the most processes the program's user may have; on Linux
  // threads count too, so 1 leaves the program no thread of its own. Never
  // binding on root: with nobody. POSIX systems only, as the memory limit.
  std::size_t processLimit = 0;
  // Where not empty: the file the program reads as its standard input, in
  // place of an empty one.
  std::filesystem::path input = {};
  // The program's standard output refuses every write (it is the null
  // device, opened for reading only); the result's out is then empty.
  bool unwritableOutput = false;
  // Where not empty: the file the program's standard output is written to,
  // opened by the tests (so /dev/full works for any user; under Wine it is
  // Z:\dev\full); the result's out is then empty.
  std::filesystem::path output = {};
  // The program's standard output is a pipe whose reading end is closed
  // before the program starts, as when the program that read it has gone;
  // the result's out is then empty. Windows only: elsewhere asking for it
  // throws std::runtime_error (a POSIX program would get SIGPIPE instead).
  bool closedPipeOutput = false;
};

// A run of program with args in directory cwd, with an empty standard input
// unless as says otherwise, started at once; a run that takes over a minute is killed. On Windows the
// arguments are UTF-8 and reach the program as its UTF-16 command line.
class RunningTool {
 public:
  RunningTool(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd,
              RunAs as = {});
  ~RunningTool();  // a run not waited for is killed
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  RunResult wait();
#ifndef _WIN32
  void signal(int number);
  int termSignal() const { return termSignal_; }  // the signal that ended the run, or 0
#endif

 private:
#ifdef _WIN32
  void* process_ = nullptr;
  void* out_ = nullptr;
  void* err_ = nullptr;
#else
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int termSignal_ = 0;
#endif
};

// Runs program with args in directory cwd to its end.
RunResult runTool(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  RunAs as = {});

bool runningAsRoot();

// Whether a read-only file refuses to be opened for writing here: not where
// the tests run as root, nor under Wine run as root.
bool readOnlyFilesRefuseWrites();

}  // namespace fixture
