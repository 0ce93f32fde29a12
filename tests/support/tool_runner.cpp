// What running the tools does alike on every system; the starting of
// processes and the scratch directories are in posix/ and windows/.
#include "tool_runner.h"

#include <algorithm>
#include <fstream>

namespace fixture {

std::vector<std::string> ScratchDir::entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(utf8Name(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

RunResult runTool(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  RunAs as) {
  return RunningTool(program, args, cwd, as).wait();
}

bool readOnlyFilesRefuseWrites() {
  static const bool refuse = [] {
    ScratchDir dir;
    const auto file = dir / "READONLY";
    writeBytes(file, {std::byte{1}});
    makeReadOnly(file);
    return !std::ofstream(file, std::ios::binary | std::ios::app).is_open();
  }();
  return refuse;
}

}  // namespace fixture
