#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>

#include "platform/windows/text.h"

namespace platform {
namespace {

// What the program writes to a stream that is a console reaches it as
// UTF-16 through WriteConsoleW, which shows every character whatever the
// console's code page: the stream's descriptor is turned into a pipe, and a
// thread of its own hands what comes through it on to the console, whole
// characters at a time. Standard output and error, both on the console,
// share one pipe, so that their lines keep the order they were written in.
// Pipes and files take the bytes as they are.
struct ConsoleRelay {
  HANDLE console = INVALID_HANDLE_VALUE;
  HANDLE pipe = INVALID_HANDLE_VALUE;  // the end the thread reads
  HANDLE thread = nullptr;
  int descriptors[2] = {-1, -1};  // the program's descriptors that lead into the pipe
};

ConsoleRelay relays[2];

// Set when a console event (Ctrl+C and the like) ends the process: its
// threads are then stopped wherever they are, perhaps holding a stream's
// lock, and nothing may be flushed any more.
std::atomic<bool> endedByConsoleEvent{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
  (void)event;
  endedByConsoleEvent = true;
  return FALSE;  // the other handlers, in the end the system's, go on
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE;
}

// The length of the longest start of bytes that ends with a whole UTF-8
// character (the rest waits for the bytes that complete it).
std::size_t wholeCharacters(const char* bytes, std::size_t size) {
  std::size_t start = size;
  while (start > 0 && size - start < 3 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return size;
  const auto lead = static_cast<unsigned char>(bytes[start - 1]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return size - (start - 1) < length ? start - 1 : size;
}

void writeToConsole(HANDLE console, const char* bytes, std::size_t size) {
  const std::wstring text = wideText(std::string_view(bytes, size));
  const wchar_t* rest = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!::WriteConsoleW(console, rest, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
    rest += written;
    left -= written;
  }
}

DWORD WINAPI relayToConsole(void* parameter) {
  const auto& relay = *static_cast<const ConsoleRelay*>(parameter);
  char buffer[4096];
  std::size_t kept = 0;  // the start of a character from the last read
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(relay.pipe, buffer + kept, static_cast<DWORD>(sizeof buffer - kept), &got, nullptr) || got == 0) {
      break;
    }
    const std::size_t size = kept + got;
    const std::size_t whole = wholeCharacters(buffer, size);
    writeToConsole(relay.console, buffer, whole);
    kept = size - whole;
    for (std::size_t i = 0; i < kept; ++i) buffer[i] = buffer[whole + i];
  }
  writeToConsole(relay.console, buffer, kept);
  return 0;
}

// Once the program is done: what is still buffered goes through, the pipes
// close, and the threads write the last of it.
void finishRelays() {
  if (endedByConsoleEvent) return;
  std::fflush(stdout);
  std::fflush(stderr);
  for (auto& relay : relays) {
    for (int& descriptor : relay.descriptors) {
      if (descriptor >= 0) ::_close(descriptor);
      descriptor = -1;
    }
  }
  for (auto& relay : relays) {
    if (relay.thread == nullptr) continue;
    ::WaitForSingleObject(relay.thread, 10'000);
    ::CloseHandle(relay.thread);
    relay.thread = nullptr;
  }
}

// Leads the descriptors into a new pipe whose other end a thread relays to
// console; false (nothing changed) where that cannot be done.
bool startRelay(ConsoleRelay& relay, HANDLE console, std::initializer_list<int> descriptors) {
  // The descriptor's own handle goes when the pipe takes its place.
  HANDLE own = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), console, ::GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    ::CloseHandle(own);
    return false;
  }
  const int written = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(writeEnd), _O_BINARY);
  if (written < 0) {
    ::CloseHandle(own);
    ::CloseHandle(readEnd);
    ::CloseHandle(writeEnd);
    return false;
  }
  relay.console = own;
  relay.pipe = readEnd;
  relay.thread = ::CreateThread(nullptr, 0, relayToConsole, &relay, 0, nullptr);
  if (relay.thread == nullptr) {
    ::_close(written);
    ::CloseHandle(readEnd);
    ::CloseHandle(own);
    return false;
  }
  int slot = 0;
  for (const int descriptor : descriptors) {
    if (::_dup2(written, descriptor) == 0) relay.descriptors[slot++] = descriptor;
  }
  ::_close(written);
  return true;
}

void relayConsoleStreams() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  const bool outIsConsole = isConsole(out);
  const bool errIsConsole = isConsole(err);
  bool started = false;
  if (outIsConsole && errIsConsole) {
    started = startRelay(relays[0], out, {::_fileno(stdout), ::_fileno(stderr)});
  } else if (outIsConsole) {
    started = startRelay(relays[0], out, {::_fileno(stdout)});
  } else if (errIsConsole) {
    started = startRelay(relays[1], err, {::_fileno(stderr)});
  }
  if (!started) return;
  // Unbuffered, as on a console: every write reaches it in the order made.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  std::atexit(finishRelays);
}

}  // namespace

bool isTerminal(std::FILE* stream) {
  const int descriptor = ::_fileno(stream);
  for (const auto& relay : relays) {
    for (const int relayed : relay.descriptors) {
      if (relayed >= 0 && relayed == descriptor) return true;
    }
  }
  return descriptor >= 0 && isConsole(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)));
}

std::vector<std::string> startConsole(int argc, char** argv) {
  relayConsoleStreams();
  // "\n" stays "\n": the messages are the same bytes as elsewhere.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);

  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(utf8Text(std::wstring_view(wide[i], std::wcslen(wide[i]))));
  ::LocalFree(wide);
  return args;
}

}  // namespace platform
