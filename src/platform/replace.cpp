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

ReplaceResult failed(Outcome outcome, SysError error) { return {outcome, error, 0, {}}; }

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
// name that starts with prefix; on failure nothing is left.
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
  const std::unique_ptr<ReplaceSteps> steps = systemReplaceSteps(fs);
  const ReplaceSteps::Target& target = steps->target();
  const bool replacesLoaded = loaded != nullptr && overwrite == Overwrite::loadedFile;
  if (const SysError error = replacesLoaded ? steps->useOpenFile(*loaded) : steps->lookUp(path)) {
    return failed(Outcome::writeFailed, error);
  }

  const NewFile file = NewFile::replacement;
  if (const SysError error = steps->create(file, folderPrefix(target.path) + kTempPrefix)) {
    return failed(Outcome::cannotCreate, error);
  }
  if (!produce(steps->sink(file))) return failed(Outcome::writeFailed, steps->sinkError(file));
  if (const SysError error = steps->giveAttributes(file)) return failed(Outcome::writeFailed, error);
  if (const SysError error = steps->flush(file)) return failed(Outcome::writeFailed, error);
  if (const SysError error = steps->finishWriting(file)) return failed(Outcome::writeFailed, error);

  // The last look before the rename: the name given still leads to the file
  // to be replaced, and the loaded file, whose bytes the new one may hold, is
  // as it was read.
  if (target.exists && !steps->stillLeadsTo(path)) return failed(Outcome::changedMeanwhile, {});
  if (loaded != nullptr) {
    ContentStamp now;
    if (const SysError error = loaded->currentStamp(now)) return failed(Outcome::writeFailed, error);
    if (now != loaded->loadedStamp()) return failed(Outcome::modifiedMeanwhile, {});
  }
  ReplaceResult result;
  if (!backupSuffix.empty() && target.exists) {
    result.backup = target.path + backupSuffix;
    if (const SysError error = keepBackup(*steps, result.backup)) {
      result.outcome = Outcome::backupFailed;
      result.error = error;
      return result;
    }
  }
  // The loaded file is held open where it is the file replaced (also by
  // another of its names).
  InputFile* open = loaded != nullptr && target.exists && target.identity == loaded->identity() ? loaded : nullptr;
  if (const SysError error = steps->putInPlace(open)) return failed(Outcome::writeFailed, error);
  result.otherLinks = target.exists && target.links > 1 ? target.links - 1 : 0;
  if (const SysError error = steps->flushFolder()) {
    result.outcome = Outcome::folderNotFlushed;
    result.error = error;
  }
  return result;
}

}  // namespace platform
