// rrpack: turns the JSON that rrdump --json prints back into an RR file.
//   rrpack FILE.json OUT.RR     (FILE.json "-": standard input)
// OUT is written by the same safe replacement as carshufl's save, and only
// when the whole document is sound. Problems are reported on standard error
// (exit 1); a wrong command line is exit 2.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <span>
#include <string>

#include "pack/json_image.h"
#include "platform/console.h"
#include "registry/messages.h"
#include "rrfile/causes.h"
#include "rrfile/container.h"
#include "rrfile/lists.h"

namespace {

constexpr const char* kProgram = "rrpack";

// The image of the document read from name, a piece at a time; false when
// it cannot be read (the cause is printed).
bool readImage(const std::string& name, JsonImage& image) {
  std::FILE* in = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (in == nullptr) {
    platform::printCause(kProgram, name, platform::lastSysError());
    return false;
  }
  platform::SysError cause;
  bool failed = false;
  image = rrImageFromJson([&](std::span<char> buffer) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got < buffer.size() && std::ferror(in) != 0 && !failed) {
      failed = true;
      cause = platform::lastSysError();
    }
    return got;
  });
  if (in != stdin) std::fclose(in);
  if (failed) platform::printCause(kProgram, name, cause);
  return !failed;
}

int run(const std::vector<std::string>& args) {
  CLI::App app("Turn the JSON that rrdump --json prints back into an RR file, written safely.", kProgram);
  std::string input;
  std::string output;
  app.add_option("FILE.json", input, "the JSON document (- for standard input)")->required();
  app.add_option("OUT", output, "the RR file to write (as typed)")->required();
  try {
    // CLI11 takes the arguments after the program's name, last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    if (!reversed.empty()) reversed.pop_back();
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "rrpack: %s\n%s", error.what(), app.help().c_str());
    return 2;
  }

  JsonImage image;
  if (!readImage(input, image)) return 1;
  if (!image.error.empty()) {
    for (const std::string& fault : image.faults) platform::printCause(kProgram, input, fault);
    const std::string summary = faultSummary(image);
    if (!summary.empty()) platform::printCause(kProgram, input, summary);
    return 1;
  }

  // The image is loaded as any file is, so every capacity of the program
  // holds, and then saved as carshufl saves.
  setMessageStream(stderr);
  createLists();
  const LoadResult loaded = loadRrImage(image.bytes, output, CarStorage::inPlace);
  if (!loaded.loaded) {
    if (loaded.cause) {
      platform::printCause(kProgram, input, loaded.cause);
    } else {
      platform::printCause(kProgram, input, "the file it describes goes beyond a capacity of the program (above)");
    }
    return 1;
  }
  const SaveResult saved = saveRrFile(output);
  reportSave(kProgram, output, saved);
  return saved.saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(platform::startConsole(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rrpack: %s\n", error.what());
    return 1;
  }
}
