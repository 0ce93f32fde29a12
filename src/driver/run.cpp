#include "driver/run.h"

#include <cstdio>
#include <new>

#include "cli/command_line.h"
#include "cli/shown_name.h"
#include "driver/file_name.h"
#include "driver/options.h"
#include "driver/shuffle.h"
#include "platform/console.h"
#include "platform/folder.h"
#include "platform/write_stream.h"
#include "registry/messages.h"
#include "rrfile/causes.h"
#include "rrfile/container.h"
#include "rrfile/lists.h"

namespace {

constexpr const char* kProgram = "carshufl";

using cli::Quotes;
using cli::shownName;

// Where the run's name leads to nothing, but its folder holds the name in
// another case (as typed, or as found there), standard error says that the
// name was upper-cased on purpose and which name exists.
void noteOtherCase(const std::string& typed, const std::string& name) {
  std::vector<std::string> entries;
  if (platform::listFolder(std::string(folderOf(typed)), entries)) return;
  const std::optional<std::string> meant = otherCaseName(typed, entries);
  if (!meant) return;
  platform::printCause(kProgram, "note",
                       "the file name is upper-cased; " + shownName(*meant, Quotes::always) + " exists, " +
                           shownName(name, Quotes::always) + " does not");
}

// One line of the run's own on lines: text and its line end.
void printLine(std::FILE* lines, const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), lines);
}

// The bytes a file holds after its trailer are not part of it: the save
// ends with the trailer, and standard error says how many it leaves out.
void noteBytesAfterTrailer(const std::string& name, const platform::InputFile& file) {
  const std::size_t end = rrLoadLayout().trailerEnd;
  const std::size_t size = file.contents().size();
  if (size <= end) return;
  const std::size_t left = size - end;
  platform::printCause(kProgram, name,
                       "note: " + std::to_string(left) + (left == 1 ? " byte" : " bytes") + " after the trailer " +
                           (left == 1 ? "is" : "are") + " left out");
}

// The shuffled file written to a stream instead of a file that is replaced;
// bytes of the loaded file that are no longer those it read stop it.
bool writeToStream(platform::WriteStream& stream, const std::string& target, const std::string& name,
                   const platform::InputFile& loaded) {
  const platform::SysError error = platform::writeToStream(stream, writeRrImage);
  if (!error && !loaded.changedMeanwhile()) return true;
  printMessage("Error writing file " + shownName(target) + "\n");
  if (loaded.changedMeanwhile()) {
    platform::printCause(
        kProgram, name,
        "the file was changed by another program while it was read; " + shownName(target) + " was not written");
  } else {
    platform::printCause(kProgram, target, error);
  }
  return false;
}

}  // namespace

int runCarshufl(std::span<const std::string> args, platform::FileSystem& fs) {
  const cli::Tool& tool = carshuflTool();
  const cli::Arguments arguments = cli::parseArguments(tool, args.subspan(args.empty() ? 0 : 1));
  if (const std::optional<int> status = cli::answer(tool, arguments)) return *status;
  if (arguments.operands.empty()) {
    std::fputs("\nUsage:    CARSHUFL <filename>\n\n", stdout);
    return 1;
  }
  const RunOptions run = runOptions(arguments);
  for (const std::string& extra : run.ignored) {
    platform::printCause(kProgram, extra, "ignored: one file is shuffled per run");
  }

  // A result that goes to a stream ("-", a pipe, a device) is written
  // straight; opened first, as the shell opens what a command's output is
  // redirected to, so that a terminal is refused before anything is done.
  // The run's own lines then keep out of the way of the bytes.
  platform::WriteStream stream;
  setMessageStream(nullptr);
  if (run.output) {
    if (const platform::SysError error = platform::openWriteStream(*run.output, stream, fs)) {
      printMessage("Cannot open file " + shownName(*run.output) + "\n");
      platform::printCause(kProgram, *run.output, error);
      return 1;
    }
    if (stream.terminal) {
      platform::closeWriteStream(stream);
      return cli::refuseTerminal(tool);
    }
  }
  std::FILE* const lines = stream.standardOutput ? stderr : stdout;
  setMessageStream(lines);

  const std::string name = runFileName(run.file);
  createLists();
  // The file is read only when the result goes elsewhere; a dry run lets
  // other runs read it meanwhile, but not write it.
  platform::InputFile file;
  const LoadResult loaded =
      loadRrFile(name, run.output ? platform::Access::read : platform::Access::update,
                 run.dryRun ? platform::Lock::shared : platform::Lock::exclusive, file, CarStorage::inPlace, fs);
  reportLoad(kProgram, name, loaded, file);
  if (!loaded.loaded) {
    if (platform::isMissingName(loaded.cause)) noteOtherCase(run.file, name);
    printLine(lines, "Cannot open input file " + shownName(name));
    platform::closeWriteStream(stream);
    return 1;
  }

  printLine(lines, "Randomizing " + shownName(name));
  // A train left in the file is decoded when an exchange touches it, or when
  // the save must write it anew; memory can run out there. Nothing has then
  // been replaced: the new file, if begun, is discarded.
  try {
    const std::uint16_t seed = run.seed.value_or(clockSeed());
    ClockGenerator generator(seed);
    const std::vector<Exchange> exchanges = shuffleCars(generator, run.verbose ? CarNames::noted : CarNames::skipped);
    if (run.verbose) {
      printLine(lines, "seed " + std::to_string(seed));
      for (const Exchange& exchange : exchanges) {
        printLine(lines, exchangeLine(exchange));
      }
    }
    noteBytesAfterTrailer(name, file);
    if (run.dryRun) {
      platform::closeWriteStream(stream);
      return 0;
    }
    if (stream.file != nullptr) return writeToStream(stream, *run.output, name, file) ? 0 : 1;

    // With -o the name is taken as it is now: another name of the input, a
    // link, or a new file.
    const std::string& target = run.output ? *run.output : name;
    const SaveResult saved =
        saveRrFile(target, &file, run.output ? platform::Overwrite::pathTarget : platform::Overwrite::loadedFile, fs,
                   run.backupSuffix.value_or(""));
    reportSave(kProgram, target, saved, name);
    return saved.saved ? 0 : 1;
  } catch (const std::bad_alloc&) {
    platform::closeWriteStream(stream);
    platform::printCause(kProgram, name, platform::outOfMemory());
    return 1;
  }
}
