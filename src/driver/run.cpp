#include "driver/run.h"

#include <cstdio>
#include <new>

#include "driver/file_name.h"
#include "driver/options.h"
#include "driver/shuffle.h"
#include "platform/console.h"
#include "platform/folder.h"
#include "rrfile/causes.h"
#include "rrfile/container.h"
#include "rrfile/lists.h"

namespace {

constexpr const char* kProgram = "carshufl";

// Answers a command line that asks for no run; none for one that does.
std::optional<int> answerWithoutRun(const CommandLine& line) {
  switch (line.action) {
    case CommandLine::Action::run:
      return std::nullopt;
    case CommandLine::Action::help:
      std::fputs(helpText().c_str(), stdout);
      return 0;
    case CommandLine::Action::version:
      std::printf("carshufl %s\n", cli::version());
      return 0;
    case CommandLine::Action::usage:
      std::printf("\nUsage:    CARSHUFL <filename>\n\n");
      return 1;
    case CommandLine::Action::mistake:
      std::fprintf(stderr, "carshufl: %s\nTry 'carshufl --help'.\n", line.mistake.c_str());
      return 1;
  }
  return 1;
}

// Where the run's name leads to nothing, but its folder holds the name in
// another case (as typed, or as found there), standard error says that the
// name was upper-cased on purpose and which name exists.
void noteOtherCase(const std::string& typed, const std::string& name) {
  std::vector<std::string> entries;
  if (platform::listFolder(std::string(folderOf(typed)), entries)) return;
  const std::optional<std::string> meant = otherCaseName(typed, entries);
  if (!meant) return;
  platform::printCause(kProgram, "note",
                       "the file name is upper-cased; '" + *meant + "' exists, '" + name + "' does not");
}

}  // namespace

int runCarshufl(std::span<const std::string> args, platform::FileSystem& fs) {
  const CommandLine line = parseCommandLine(args.subspan(args.empty() ? 0 : 1));
  if (const std::optional<int> status = answerWithoutRun(line)) return *status;
  for (const std::string& extra : line.ignored) {
    platform::printCause(kProgram, extra, "ignored: one file is shuffled per run");
  }

  const std::string name = runFileName(line.file);
  createLists();
  // The file is read only when the result goes elsewhere; a dry run lets
  // other runs read it meanwhile, but not write it.
  platform::InputFile file;
  const LoadResult loaded = loadRrFile(name, line.output ? platform::Access::read : platform::Access::update,
                                       line.dryRun ? platform::Lock::shared : platform::Lock::exclusive, file,
                                       CarStorage::inPlace, fs);
  reportLoad(kProgram, name, loaded, file);
  if (!loaded.loaded) {
    if (platform::isMissingName(loaded.cause)) noteOtherCase(line.file, name);
    std::printf("Cannot open input file %s\n", name.c_str());
    return 1;
  }

  std::printf("Randomizing %s\n", name.c_str());
  // A train left in the file is decoded when an exchange touches it, or when
  // the save must write it anew; memory can run out there. Nothing has then
  // been replaced: the new file, if begun, is discarded.
  try {
    const std::uint16_t seed = line.seed.value_or(clockSeed());
    ClockGenerator generator(seed);
    const std::vector<Exchange> exchanges = shuffleCars(generator);
    if (line.verbose) {
      std::printf("seed %u\n", unsigned{seed});
      for (const auto& [a, b] : exchanges) {
        std::printf("swap train=%d index=%d with train=%d index=%d\n", a.train, a.index, b.train, b.index);
      }
    }
    if (line.dryRun) return 0;

    // With -o the name is taken as it is now: another name of the input, a
    // link, or a new file.
    const std::string& target = line.output ? *line.output : name;
    const SaveResult saved =
        saveRrFile(target, &file, line.output ? platform::Overwrite::pathTarget : platform::Overwrite::loadedFile, fs,
                   line.backupSuffix.value_or(""));
    reportSave(kProgram, target, saved, name);
    return saved.saved ? 0 : 1;
  } catch (const std::bad_alloc&) {
    platform::printCause(kProgram, name, platform::outOfMemory());
    return 1;
  }
}
