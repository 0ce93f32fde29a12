// A Windows command line from its arguments, as CommandLineToArgvW and the C
// runtime read it back.
#pragma once

#include <string>
#include <vector>

namespace fixture {

inline std::wstring quotedArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

inline std::wstring commandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const auto& arg : args) line += (line.empty() ? L"" : L" ") + quotedArgument(arg);
  return line;
}

}  // namespace fixture
