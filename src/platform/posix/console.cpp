#include "platform/console.h"

namespace platform {

std::vector<std::string> startConsole(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace platform
