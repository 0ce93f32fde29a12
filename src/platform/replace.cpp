// The replacement, the same on every system: its order, its outcomes and
// what each failure leaves. The system's own calls are its steps
// (platform/replace_steps.h).
#include "platform/replace.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <random>
#include <string>

#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/replace_steps.h"

namespace platform {
namespace {

using Outcome = ReplaceResult::Outcome;
using NewFile = ReplaceSteps::NewFile;

// How often a backup's temporary name is tried before the taken names are
// given up on.
constexpr int kNameAttempts = 100;
// A backup that must be copied is read in pieces of this size.
constexpr std::size_t kCopyStep = std::size_t{1} << 20;

// The start of a path beside the file at path: "" or its folder with the
// separator after it.
std::string folderPrefix(const std::string& path) {
  const auto end = path.find_last_of(kPathSeparators);
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

class InterruptionsHeld {
 public:
  explicit InterruptionsHeld(ReplaceSteps& steps) : steps_(steps) { steps_.holdInterruptions(); }
  ~InterruptionsHeld() { steps_.releaseInterruptions(); }
  InterruptionsHeld(const InterruptionsHeld&) = delete;
  InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;

 private:
  ReplaceSteps& steps_;
};

// A copy of the target with its attributes, flushed to disk, under a new
// name that starts with prefix; on failure nothing is left. A read may give
// fewer bytes than asked for; one that gives none before the target's size
// is reached is a failure, not the end.
SysError copyTarget(ReplaceSteps& steps, const std::string& prefix, std::string& copy) {
  if (const SysError error = steps.create(NewFile::backupCopy, prefix)) return error;
  std::intptr_t from = -1;
  SysError error = steps.openTarget(from);
  if (!error) {
    ByteSink& sink = steps.sink(NewFile::backupCopy);
    const auto buffer = platform::uninitializedArray<std::byte>(kCopyStep);
    for (std::uint64_t at = 0;;) {
      std::size_t got = 0;
      error = steps.readAt(from, {buffer.get(), kCopyStep}, at, got);
      if (!error && got == 0 && at < steps.target().size) error = endedEarly();
      if (error || got == 0) break;
      if (!sink.append({buffer.get(), got})) {
        error = steps.sinkError(NewFile::backupCopy);
        break;
      }
      at += got;
    }
    steps.close(from);
  }
  if (!error) error = steps.giveAttributes(NewFile::backupCopy);
  if (!error) error = steps.flush(NewFile::backupCopy);
  if (!error) error = steps.finishWriting(NewFile::backupCopy);
  if (error) {
    steps.discard(NewFile::backupCopy);
    return error;
  }
  copy = steps.release(NewFile::backupCopy);
  return {};
}

// Keeps the target as backup, replacing an older one: a second name for the
// file where the file system allows, otherwise a copy; either is made under
// a temporary name and then renamed, so that backup always holds a whole
// file. An interruption meanwhile waits until the backup is in place, so
// that it never leaves the temporary name behind.
SysError keepBackup(ReplaceSteps& steps, const std::string& backup) {
  const InterruptionsHeld held(steps);
  const std::string& target = steps.target().path;
  const std::string prefix = folderPrefix(target) + kBackupPrefix;
  std::string temporary;
  SysError taken;
  for (int attempt = 0; attempt < kNameAttempts && temporary.empty(); ++attempt) {
    const std::string candidate = prefix + randomLetters();
    const SysError error = steps.link(target, candidate);
    if (!error) {
      temporary = candidate;
    } else if (steps.nameTaken(error)) {
      taken = error;
    } else if (!steps.linksUnsupported(error)) {
      return error;
    } else if (const SysError copyError = copyTarget(steps, prefix, temporary)) {
      return copyError;
    }
  }
  if (temporary.empty()) return taken;
  const SysError error = steps.moveOver(temporary, backup);
  // A rename onto another name of the same file leaves both names: the
  // temporary one goes either way.
  if (error || steps.exists(temporary)) steps.remove(temporary);
  return error;
}

// Opens the file at path and locks it exclusively, waiting for another run
// that holds it. Where it is the loaded file (another name of it, or a link
// to it), that file's lock is the one: held is not locked. Should the lock have
// to be waited for, the loaded file's lock goes first, so that two runs that
// each write the other's input cannot wait for each other forever (the check
// of the loaded file before the rename still sees another run's change). An
// error where there is no file to lock (nothing there, something that is no
// file, a file this process may not open).
SysError lockTarget(const std::string& path, InputFile* loaded, InputFile& held, FileSystem& fs) {
  LockWaiting waiting;
  waiting.lockedHere = loaded;
  if (loaded != nullptr) waiting.beforeWaiting = [loaded] { loaded->unlock(); };
  return InputFile::open(path, Access::read, Lock::exclusive, held, fs, waiting);
}

}  // namespace

std::string randomLetters() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t state = [] {
    auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      seed ^= std::uint64_t{std::random_device{}()} << 32;
    } catch (const std::exception&) {
      // No source of randomness: the clock alone, and a name that is taken is tried again.
    }
    return seed;
  }();
  std::string letters;
  for (int i = 0; i < 6; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    letters += kLetters[(state >> 33) % (sizeof kLetters - 1)];
  }
  return letters;
}

ReplaceResult replaceFile(const std::string& path, InputFile* loaded, Overwrite overwrite,
                          const std::function<bool(ByteSink&)>& produce, FileSystem& fs,
                          const std::string& backupSuffix) {
  // A file already at path is locked as a run locks the file it loads, to
  // after the rename, so that no other run of the tools works on it
  // meanwhile; the lock ends with held.
  InputFile held;
  const std::unique_ptr<ReplaceSteps> steps = systemReplaceSteps(fs);
  const ReplaceSteps::Target& target = steps->target();
  SysError found;
  if (loaded != nullptr && overwrite == Overwrite::loadedFile) {
    found = steps->useOpenFile(*loaded, loaded->resolvedPath());
  } else if (!lockTarget(path, loaded, held, fs)) {
    // The loaded file under another of its names is held open by the run.
    const bool isLoaded = loaded != nullptr && held.identity() == loaded->identity();
    found = steps->useOpenFile(isLoaded ? *loaded : held, held.resolvedPath());
    if (isLoaded) held = InputFile();
  } else {
    found = steps->lookUp(path);
  }
  ReplaceResult result;
  const auto fails = [&result](Outcome outcome, SysError error) {
    result.outcome = outcome;
    result.error = error;
    return result;
  };
  if (found) return fails(Outcome::writeFailed, found);
  if (held.isOpen() && !held.locked()) result.lockRefused = held.lockError();

  const NewFile file = NewFile::replacement;
  if (const SysError error = steps->create(file, folderPrefix(target.path) + kTempPrefix)) {
    return fails(Outcome::cannotCreate, error);
  }
  // Bytes taken again from the loaded file that were not those it held
  // when read stop the writing, and so does a sink that refuses them.
  if (!produce(steps->sink(file))) {
    if (loaded != nullptr && loaded->changedMeanwhile()) return fails(Outcome::modifiedMeanwhile, {});
    return fails(Outcome::writeFailed, steps->sinkError(file));
  }
  if (const SysError error = steps->giveAttributes(file)) return fails(Outcome::writeFailed, error);
  if (const SysError error = steps->flush(file)) return fails(Outcome::writeFailed, error);
  if (const SysError error = steps->finishWriting(file)) return fails(Outcome::writeFailed, error);

  // The last look before the rename: the name given still leads to the file
  // to be replaced, and the loaded file, whose bytes the new one may hold, is
  // as it was read.
  if (target.exists && !steps->stillLeadsTo(path)) return fails(Outcome::changedMeanwhile, {});
  if (loaded != nullptr) {
    ContentStamp now;
    if (const SysError error = loaded->currentStamp(now)) return fails(Outcome::writeFailed, error);
    if (now != loaded->loadedStamp() || loaded->changedMeanwhile()) return fails(Outcome::modifiedMeanwhile, {});
  }
  if (!backupSuffix.empty() && target.exists) {
    result.backup = target.path + backupSuffix;
    if (const SysError error = keepBackup(*steps, result.backup)) return fails(Outcome::backupFailed, error);
  }
  // The loaded file is held open where it is the file replaced (also by
  // another of its names), and so is a file locked here.
  InputFile* open = held.isOpen() ? &held : nullptr;
  if (loaded != nullptr && target.exists && target.identity == loaded->identity()) open = loaded;
  if (const SysError error = steps->putInPlace(open)) {
    // A name that had no file has one now, another program's.
    const bool made = !target.exists && steps->nameTaken(error);
    return fails(made ? Outcome::createdMeanwhile : Outcome::writeFailed, made ? SysError{} : error);
  }
  result.setUserIdDropped = steps->dropped().setUserId;
  result.setGroupIdDropped = steps->dropped().setGroupId;
  result.otherLinks = target.exists && target.links > 1 ? target.links - 1 : 0;
  if (const SysError error = steps->flushFolder()) return fails(Outcome::folderNotFlushed, error);
  return result;
}

}  // namespace platform
