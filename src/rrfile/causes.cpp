#include "rrfile/causes.h"

#include "platform/console.h"

void reportLoad(std::string_view program, const std::string& name, const LoadResult& result,
                const platform::InputFile& file) {
  if (result.cause) platform::printCause(program, name, result.cause);
  reportDamage(program, name, result);
  if (file.isOpen() && !file.locked() && file.lockError()) {
    platform::printCause(program, name,
                         "the file system keeps no locks (" + platform::errorText(file.lockError()) +
                             "): going on without one, so another run at the same time could undo this one");
  }
}

void reportDamage(std::string_view program, const std::string& name, const LoadResult& result) {
  if (result.damage) platform::printCause(program, name, result.damage->describe());
}

void reportSave(std::string_view program, const std::string& name, const SaveResult& result,
                const std::string& loadedName) {
  using Outcome = platform::ReplaceResult::Outcome;
  const platform::ReplaceResult& replace = result.replace;
  switch (replace.outcome) {
    case Outcome::replaced:
      break;
    case Outcome::cannotCreate:
    case Outcome::writeFailed:
      if (replace.error) platform::printCause(program, name, replace.error);
      break;
    case Outcome::changedMeanwhile:
      platform::printCause(program, name,
                           "another file took its place while this run worked on it; nothing was written");
      break;
    case Outcome::modifiedMeanwhile:
      if (loadedName.empty() || loadedName == name) {
        platform::printCause(program, name,
                             "the file was changed by another program while it was read; it was not replaced");
      } else {
        platform::printCause(program, loadedName,
                             "the file was changed by another program while it was read; " + name + " was not written");
      }
      break;
    case Outcome::backupFailed:
      platform::printCause(program, name,
                           "the backup " + replace.backup + " could not be made (" +
                               platform::errorText(replace.error) + "); nothing was replaced");
      break;
    case Outcome::folderNotFlushed:
      platform::printCause(program, name,
                           "the file was replaced, but its folder could not be flushed (" +
                               platform::errorText(replace.error) + "), so the change may not survive a crash");
      break;
  }
  if (replace.otherLinks > 0 && (replace.outcome == Outcome::replaced || replace.outcome == Outcome::folderNotFlushed)) {
    const std::string count = std::to_string(replace.otherLinks);
    platform::printCause(program, name,
                         "the file had " + count + (replace.otherLinks == 1 ? " other name" : " other names") +
                             " (hard links), which keep the old content");
  }
}
