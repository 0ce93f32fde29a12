// rrpack: turns the JSON that rrdump --json prints back into an RR file.
//   rrpack FILE.json OUT     (FILE.json "-": standard input; OUT "-":
//                             standard output)
// OUT is written by the same safe replacement as carshufl's save, and only
// when the whole document is sound. Problems are reported on standard error
// (exit 1); a wrong command line is exit 2.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "pack/json_image.h"
#include "platform/console.h"
#include "platform/read_stream.h"
#include "registry/messages.h"
#include "registry/registry.h"
#include "rrfile/causes.h"
#include "rrfile/container.h"
#include "rrfile/lists.h"

namespace {

constexpr const char* kProgram = "rrpack";

constexpr cli::Tool kTool{kProgram,
                          "FILE.json OUT",
                          "Turn the JSON that rrdump --json prints back into the RR file OUT, written\n"
                          "safely; FILE.json - reads standard input, OUT - writes to standard output.\n",
                          {},
                          2};

// The image of the document read from name (standard input for "-"), a
// piece at a time; false when it cannot be read (the cause is printed).
bool readImage(const std::string& name, JsonImage& image) {
  std::FILE* in = nullptr;
  if (const platform::SysError error = platform::openReadStream(name, in)) {
    platform::printCause(kProgram, name, error);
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
  platform::closeReadStream(in);
  if (failed) platform::printCause(kProgram, name, cause);
  return !failed;
}

// The messages of the load and the save are lines "rrpack: NAME: message"
// on standard error, NAME the file they concern.
void messagesConcern(const std::string& name) {
  setMessageStream(stderr);
  setMessagePrefix(std::string(kProgram) + ": " + name + ": ");
}

int run(std::span<const std::string> args) {
  const cli::Arguments arguments = cli::parseArguments(kTool, args.subspan(args.empty() ? 0 : 1));
  if (const std::optional<int> status = cli::answer(kTool, arguments)) return *status;
  const std::vector<std::string>& names = arguments.operands;
  if (names.empty()) return cli::reportMistake(kTool, "missing the JSON document and the RR file to write");
  if (names.size() == 1) return cli::reportMistake(kTool, "missing the RR file to write after '" + names[0] + "'");
  if (names.size() > 2) return cli::reportMistake(kTool, "extra argument '" + names[2] + "'");
  const std::string& input = names[0];
  const std::string& output = names[1];

  JsonImage image;
  if (!readImage(input, image)) return 1;
  if (!image.error.empty()) {
    for (const std::string& fault : image.faults) platform::printCause(kProgram, input, fault);
    const std::string summary = faultSummary(image);
    if (!summary.empty()) platform::printCause(kProgram, input, summary);
    return 1;
  }

  // The image is loaded as any file is, so every check of the loader and
  // every capacity of the program holds, and then saved as carshufl saves.
  messagesConcern(input);
  createLists();
  clearRegistryFailure();
  const LoadResult loaded = loadRrImage(image.bytes, input, CarStorage::inPlace);
  if (!loaded.loaded) {
    reportDamage(kProgram, input, loaded);
    if (loaded.cause) {
      platform::printCause(kProgram, input, loaded.cause);
    } else if (registryLastFailure() == RegistryFailure::limit) {
      platform::printCause(kProgram, input, "the file it describes goes beyond a capacity of the program (above)");
    }
    return 1;
  }
  if (output == "-") {
    // A stream is no file to replace: the bytes go as they are.
    const std::vector<std::byte> bytes = saveRrImage();
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
  }
  messagesConcern(output);
  const SaveResult saved = saveRrFile(output);
  reportSave(kProgram, output, saved);
  return saved.saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 1;
  try {
    status = run(platform::startConsole(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
  }
  return cli::finishOutput(kProgram, status);
}
