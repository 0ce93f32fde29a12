// rrpack: turns the JSON that rrdump --json or --jsonl prints back into an RR
// file.
//   rrpack [-b] [-S SUF] [--jsonl] FILE.json OUT   (FILE.json "-": standard
//                                                   input; OUT "-": standard output)
// OUT is written by the same safe replacement as carshufl's save, and only
// when the whole document is sound; a stream (standard output, a pipe, a
// device) is written straight. Problems are reported on standard error
// (exit 1); a wrong command line is exit 2.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/shown_name.h"
#include "pack/json_image.h"
#include "pack/rrpack_options.h"
#include "platform/console.h"
#include "platform/read_stream.h"
#include "platform/write_stream.h"
#include "registry/messages.h"
#include "registry/registry.h"
#include "rrfile/causes.h"
#include "rrfile/container.h"
#include "rrfile/lists.h"

namespace {

constexpr const char* kProgram = "rrpack";

// The image of the document read from name (standard input for "-"), a
// piece at a time; false when it cannot be read (the cause is printed).
bool readImage(const std::string& name, InputForm form, JsonImage& image) {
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
  }, form);
  platform::closeReadStream(in);
  if (failed) platform::printCause(kProgram, name, cause);
  return !failed;
}

// The messages of the load and the save are lines "rrpack: NAME: message"
// on standard error, NAME the file they concern.
void messagesConcern(const std::string& name) {
  setMessageStream(stderr);
  setMessagePrefix(std::string(kProgram) + ": " + cli::shownName(name) + ": ");
}

int run(std::span<const std::string> args) {
  const cli::Tool& tool = rrpackTool();
  const cli::Arguments arguments = cli::parseArguments(tool, args.subspan(args.empty() ? 0 : 1));
  if (const std::optional<int> status = cli::answer(tool, arguments)) return *status;
  const std::vector<std::string>& names = arguments.operands;
  if (names.empty()) return cli::reportMistake(tool, "missing the JSON document and the RR file to write");
  if (names.size() == 1) {
    return cli::reportMistake(tool,
                              "missing the RR file to write after " + cli::shownName(names[0], cli::Quotes::always));
  }
  if (names.size() > 2) {
    return cli::reportMistake(tool, "extra argument " + cli::shownName(names[2], cli::Quotes::always));
  }
  const std::string& input = names[0];
  const std::string& output = names[1];

  // A stream is opened first, as the shell opens what a command's output is
  // redirected to, so that a terminal is refused before anything is read.
  platform::WriteStream stream;
  if (const platform::SysError error = platform::openWriteStream(output, stream)) {
    platform::printCause(kProgram, output, error);
    return 1;
  }
  if (stream.terminal) {
    platform::closeWriteStream(stream);
    return cli::refuseTerminal(tool);
  }

  JsonImage image;
  if (!readImage(input, rrpackReadsLines(arguments) ? InputForm::lines : InputForm::byFirstMember, image)) return 1;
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
  if (stream.file != nullptr) {
    // A stream is no file to replace: the bytes go as they are.
    const platform::SysError error = platform::writeToStream(stream, writeRrImage);
    if (!error) return 0;
    messagesConcern(output);
    printMessage("Error writing file " + cli::shownName(output) + "\n");
    platform::printCause(kProgram, output, error);
    return 1;
  }
  messagesConcern(output);
  const SaveResult saved = saveRrFile(output, nullptr, platform::Overwrite::pathTarget, platform::systemFileSystem(),
                                      rrpackBackupSuffix(arguments).value_or(""));
  reportSave(kProgram, output, saved);
  return saved.saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return cli::runMain(kProgram, run, argc, argv); }
