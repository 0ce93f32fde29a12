/*
 * Turns the outcome of a load or a save into lines that go out through platform::printCause, each
 * under the program and a file name. The reports only read the results handed to them and return
 * nothing. reportLoad prints at most three lines: the cause, the damage and the lock note.
 * reportSave words the replace's outcome, then adds notes that hold only once the new content is
 * in place.
 */
#include "rrfile/causes.h"

#include "cli/shown_name.h"
#include "platform/console.h"
#include "platform/paths.h"

namespace {

void noteNoLock(std::string_view program, const std::string& name, platform::SysError refused) {
  platform::printCause(program, name,
                       "the file system keeps no locks (" + platform::errorText(refused) +
                           "): going on without one, so another run at the same time could undo this one");
}

}  // namespace

void reportLoad(std::string_view program, const std::string& name, const LoadResult& result,
                const platform::InputFile& file) {
  if (result.cause) platform::printCause(program, name, result.cause);
  reportDamage(program, name, result);
  // An open file without a lock and without a lock error gets no note; only a refused lock does.
  if (file.isOpen() && !file.locked() && file.lockError()) noteNoLock(program, name, file.lockError());
}

void reportDamage(std::string_view program, const std::string& name, const LoadResult& result) {
  if (result.damage) platform::printCause(program, name, result.damage->describe());
}

// The parts are independent, so one save can print several lines: a refused lock,
// folderNotFlushed, a dropped set-ID bit and other links give four, in that order.
void reportSave(std::string_view program, const std::string& name, const SaveResult& result,
                const std::string& loadedName) {
  using Outcome = platform::ReplaceResult::Outcome;
  const platform::ReplaceResult& replace = result.replace;
  if (replace.lockRefused) noteNoLock(program, name, replace.lockRefused);
  switch (replace.outcome) {
    case Outcome::replaced:
      break;
    case Outcome::cannotCreate:
    case Outcome::writeFailed:
      // cannotCreate takes the plain cause below even when a backup path is set, since the text
      // here is true only after a rename that failed.
      if (!replace.backup.empty() && replace.outcome == Outcome::writeFailed) {
        // The backup was made, then the rename failed: the old file is under
        // both names, and an older backup is gone.
        const std::string backup = cli::shownName(platform::userPath(replace.backup));
        platform::printCause(program, name,
                             "the file was not replaced (" + platform::errorText(replace.error) + "), but its backup " +
                                 backup + " was made just before: both hold the file as it was, and what " + backup +
                                 " held before is gone");
      } else if (replace.error) {
        // Without an error there is no reason to give, and the failure prints nothing here.
        platform::printCause(program, name, replace.error);
      }
      break;
    case Outcome::changedMeanwhile:
      platform::printCause(program, name,
                           "another file took its place while this run worked on it; nothing was written");
      break;
    case Outcome::createdMeanwhile:
      platform::printCause(program, name,
                           "another file was made under this name while this run worked on it; nothing was written");
      break;
    case Outcome::modifiedMeanwhile:
      if (loadedName.empty() || loadedName == name) {
        platform::printCause(program, name,
                             "the file was changed by another program while it was read; it was not replaced");
      } else {
        // The line goes under the file that changed, not the one being saved: loading a and saving
        // to b reports on a and says that b was not written.
        platform::printCause(
            program, loadedName,
            "the file was changed by another program while it was read; " + cli::shownName(name) + " was not written");
      }
      break;
    case Outcome::backupFailed:
      platform::printCause(program, name,
                           "the backup " + cli::shownName(platform::userPath(replace.backup)) + " could not be made (" +
                               platform::errorText(replace.error) + "); nothing was replaced");
      break;
    case Outcome::folderNotFlushed:
      platform::printCause(program, name,
                           "the file was replaced, but its folder could not be flushed (" +
                               platform::errorText(replace.error) + "), so the change may not survive a crash");
      break;
  }
  // folderNotFlushed counts too, as the new content already stands under the name. After the other
  // outcomes the notes below would be false.
  const bool inPlace = replace.outcome == Outcome::replaced || replace.outcome == Outcome::folderNotFlushed;
  if (inPlace && (replace.setUserIdDropped || replace.setGroupIdDropped)) {
    // At least one bit was dropped here, so ruling out one leaves the other. The verb is part of
    // each text to agree in number.
    const char* bits = !replace.setGroupIdDropped  ? "set-user-ID bit was"
                       : !replace.setUserIdDropped ? "set-group-ID bit was"
                                                   : "set-user-ID and set-group-ID bits were";
    platform::printCause(program, name,
                         std::string("note: the owner and group could not be kept, so the ") + bits + " dropped");
  }
  if (replace.otherLinks > 0 && inPlace) {
    const std::string count = std::to_string(replace.otherLinks);
    platform::printCause(program, name,
                         "the file had " + count +
                             (replace.otherLinks == 1 ? " other name (a hard link), which keeps the old content"
                                                      : " other names (hard links), which keep the old content"));
  }
}
