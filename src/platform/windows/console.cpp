#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "platform/windows/text.h"

namespace platform {

std::vector<std::string> startConsole(int argc, char** argv) {
  // "\n" stays "\n": the messages are the same bytes as elsewhere.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  // Names are printed as UTF-8; a console shows them as such.
  if (::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR) ::SetConsoleOutputCP(CP_UTF8);

  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(utf8Text(std::wstring_view(wide[i], std::wcslen(wide[i]))));
  ::LocalFree(wide);
  return args;
}

}  // namespace platform
