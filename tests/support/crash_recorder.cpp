/*
 * Makes each file call for real, logs what it changed in one folder, and later replays the log to
 * work out what a crash could leave. The constructor takes the starting names and bytes; the
 * overrides append to log_ only after the real call has succeeded. Names lead to inodes and inodes
 * to bytes, so a file keeps its contents through links and renames. For a crash after a given
 * number of changes, statesAt finds what no sync has covered and lists the possible outcomes, and
 * stateAt builds the folder for each one. The order of log_ is therefore the order of events that
 * all results rest on.
 */
#include "crash_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "files.h"

namespace fixture {
namespace {

// Up to this many writes not yet flushed at one moment, every mix of their
// fates is tried (3^6 = 729); beyond it, each write lost or halved alone, the
// first few kept, and all or none.
constexpr std::size_t kEveryMixUpTo = 6;

}  // namespace

// Keeping a size and a hash instead of the bytes keeps large sets of states small; two contents
// that agree in both count as the same.
CrashRecorder::Content CrashRecorder::contentOf(const std::vector<std::byte>& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {bytes.size(), std::hash<std::string_view>{}(text)};
}

// The path is made canonical because nameInFolder compares it with canonical parents.
CrashRecorder::CrashRecorder(const std::filesystem::path& folder) : folder_(std::filesystem::canonical(folder)) {
  struct stat info {};
  if (::stat(folder_.c_str(), &info) != 0) throw std::runtime_error("no folder " + folder_.string());
  folderInode_ = static_cast<std::uint64_t>(info.st_ino);
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    // is_regular_file looks through a symbolic link to its target, so links need the second test
    // to be left out.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    const auto inode = static_cast<std::uint64_t>(info.st_ino);
    // Two hard links to one file give two names with the same inode and share one entry in
    // contents_.
    names_[entry.path().filename().string()] = inode;
    contents_[inode] = readBytes(entry.path());
  }
}

// Followed are the files present at the start and those made through mkstemp or an unnamed open in
// the folder. The inode is meaningful to the caller only when the result is true.
bool CrashRecorder::followed(int fd, std::uint64_t& inode) const {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  inode = static_cast<std::uint64_t>(info.st_ino);
  return contents_.contains(inode) || created_.contains(inode);
}

// Only the parent is resolved, not the file itself, so this still works after an unlink or rename
// has taken the name away. A bare name is looked up in the current directory, and a parent that
// cannot be resolved gives the empty string.
std::string CrashRecorder::nameInFolder(const char* path) const {
  const std::filesystem::path given(path);
  std::error_code error;
  const auto parent = std::filesystem::canonical(given.has_parent_path() ? given.parent_path() : ".", error);
  return !error && parent == folder_ ? given.filename().string() : std::string();
}

void CrashRecorder::created(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;
  const auto inode = static_cast<std::uint64_t>(info.st_ino);
  created_.insert(inode);
  // stateAt does nothing with a create entry: a file shows up in a state only once a link or
  // rename gives it a name.
  log_.push_back({Change::Kind::create, inode, 0, {}, {}, {}});
}

void CrashRecorder::wrote(int fd, std::uint64_t inode, std::uint64_t offset, std::size_t size) {
  // Read back from the file, which is what arrived whatever the call was.
  std::vector<std::byte> bytes(size);
  // The descriptor must be open for reading as well as writing; if the read fails, the entry is
  // logged with no bytes.
  const ssize_t got = ::pread(fd, bytes.data(), size, static_cast<off_t>(offset));
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  log_.push_back({Change::Kind::write, inode, offset, std::move(bytes), {}, {}});
}

int CrashRecorder::open(const char* path, int flags, mode_t mode) {
  // O_TMPFILE shares bits with O_DIRECTORY on Linux, so the whole mask is compared; a plain open
  // of a folder must not match.
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
  if (unnamed && withoutUnnamedFiles) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const int fd = FileSystem::open(path, flags, mode);
  // For an unnamed file the path is the folder itself. Adding a made-up last part lets
  // nameInFolder, which looks at the parent, do the check.
  if (fd >= 0 && unnamed && nameInFolder((std::string(path) + "/x").c_str()) == "x") created(fd);
  return fd;
}

int CrashRecorder::mkstemp(char* pathTemplate) {
  const int fd = FileSystem::mkstemp(pathTemplate);
  // This has to follow the real call, which writes the chosen name over the template.
  const std::string name = nameInFolder(pathTemplate);
  if (fd >= 0 && !name.empty()) {
    created(fd);
    // The inode is taken from the entry created() has just added, so nothing else may be logged in
    // between.
    log_.push_back({Change::Kind::link, log_.back().inode, 0, {}, name, {}});
  }
  return fd;
}

ssize_t CrashRecorder::write(int fd, const void* data, std::size_t size) {
  std::uint64_t inode = 0;
  const bool tracked = followed(fd, inode);
  // The position is read before the write, which moves it on.
  const off_t at = tracked ? ::lseek(fd, 0, SEEK_CUR) : 0;
  const ssize_t written = FileSystem::write(fd, data, size);
  if (tracked && written > 0) wrote(fd, inode, static_cast<std::uint64_t>(at), static_cast<std::size_t>(written));
  return written;
}

ssize_t CrashRecorder::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  std::uint64_t inode = 0;
  const ssize_t written = FileSystem::pwrite(fd, data, size, offset);
  if (written > 0 && followed(fd, inode)) {
    wrote(fd, inode, static_cast<std::uint64_t>(offset), static_cast<std::size_t>(written));
  }
  return written;
}

int CrashRecorder::fsync(int fd) {
  const int result = FileSystem::fsync(fd);
  struct stat info {};
  // A failed fsync is not logged, so the writes before it still count as unflushed.
  if (result == 0 && ::fstat(fd, &info) == 0) {
    std::uint64_t inode = 0;
    if (S_ISDIR(info.st_mode) && static_cast<std::uint64_t>(info.st_ino) == folderInode_) {
      log_.push_back({Change::Kind::syncFolder, 0, 0, {}, {}, {}});
    } else if (followed(fd, inode)) {
      log_.push_back({Change::Kind::syncFile, inode, 0, {}, {}, {}});
    }
  }
  return result;
}

int CrashRecorder::linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  // Giving an unnamed file its name through /proc/self/fd uses AT_SYMLINK_FOLLOW, and that stays
  // possible without hard links.
  if (withoutHardLinks && (flags & AT_SYMLINK_FOLLOW) == 0) {
    errno = EPERM;
    return -1;
  }
  const int result = FileSystem::linkat(fromDirectory, from, toDirectory, to, flags);
  const std::string name = nameInFolder(to);
  struct stat info {};
  // The inode is looked up under the new name, which works whatever kind of path the source was.
  if (result == 0 && !name.empty() && ::lstat(to, &info) == 0) {
    log_.push_back({Change::Kind::link, static_cast<std::uint64_t>(info.st_ino), 0, {}, name, {}});
  }
  return result;
}

int CrashRecorder::rename(const char* from, const char* to) {
  const int result = FileSystem::rename(from, to);
  const std::string fromName = nameInFolder(from);
  const std::string toName = nameInFolder(to);
  if (result == 0 && !fromName.empty() && !toName.empty()) {
    log_.push_back({Change::Kind::rename, 0, 0, {}, fromName, toName});
  }
  return result;
}

// The rename that replaces nothing is, when it goes through, a rename.
int CrashRecorder::renameNoReplace(const char* from, const char* to) {
  const int result = FileSystem::renameNoReplace(from, to);
  const std::string fromName = nameInFolder(from);
  const std::string toName = nameInFolder(to);
  if (result == 0 && !fromName.empty() && !toName.empty()) {
    log_.push_back({Change::Kind::rename, 0, 0, {}, fromName, toName});
  }
  return result;
}

int CrashRecorder::unlink(const char* path) {
  const int result = FileSystem::unlink(path);
  const std::string name = nameInFolder(path);
  if (result == 0 && !name.empty()) log_.push_back({Change::Kind::unlink, 0, 0, {}, name, {}});
  return result;
}

// Replays the first end changes over the starting state. A write missing from fates is kept in
// full. Of the folder changes after the last folder sync, only the first folderChangesKept are
// applied: with link, syncFolder, rename, unlink and a value of 1, the link and the rename happen
// and the unlink does not.
CrashRecorder::State CrashRecorder::stateAt(std::size_t end, std::size_t folderChangesKept,
                                            const std::map<std::size_t, Fate>& fates) const {
  using Kind = Change::Kind;
  std::map<std::string, std::uint64_t> names = names_;
  std::map<std::uint64_t, std::vector<std::byte>> contents = contents_;
  std::size_t lastFolderSync = 0;  // changes before it are kept
  for (std::size_t i = 0; i < end; ++i) {
    if (log_[i].kind == Kind::syncFolder) lastFolderSync = i + 1;
  }
  std::size_t pendingSeen = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const Change& change = log_[i];
    if (changesFolder(change.kind)) {
      // pendingSeen is raised only for changes after the sync, because the left side of the && is
      // tested first.
      if (i >= lastFolderSync && pendingSeen++ >= folderChangesKept) continue;
      if (change.kind == Kind::link) {
        names[change.name] = change.inode;
      } else if (change.kind == Kind::rename) {
        // The target may already exist; its name then leads to the renamed file's inode. A source
        // name unknown to this state changes nothing.
        if (const auto found = names.find(change.name); found != names.end()) {
          names[change.to] = found->second;
          names.erase(change.name);
        }
      } else {
        names.erase(change.name);
      }
    } else if (change.kind == Kind::write) {
      const auto fate = fates.find(i);
      // Half rounds down: 2 of 5 bytes, and none of a single byte.
      const std::size_t size = fate == fates.end() || fate->second == Fate::kept ? change.bytes.size()
                               : fate->second == Fate::half                      ? change.bytes.size() / 2
                                                                                 : 0;
      std::vector<std::byte>& bytes = contents[change.inode];
      if (size == 0) continue;
      // Growing the file fills with zeros. If a write of 4096 bytes at 0 is lost and the next one
      // at 4096 is kept, the file has 8192 bytes, the first half zero.
      if (bytes.size() < change.offset + size) bytes.resize(change.offset + size);
      std::copy(change.bytes.begin(), change.bytes.begin() + static_cast<std::ptrdiff_t>(size),
                bytes.begin() + static_cast<std::ptrdiff_t>(change.offset));
    }
  }
  State state;
  // A file whose name survived but none of its writes gets an empty entry here, so it appears with
  // size 0.
  for (const auto& [name, inode] : names) state[name] = contentOf(contents[inode]);
  return state;
}

void CrashRecorder::statesAt(std::size_t end, std::set<State>& states, std::size_t& tried) const {
  using Kind = Change::Kind;
  // The folder changes and writes that nothing has flushed by then.
  std::size_t lastFolderSync = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (log_[i].kind == Kind::syncFolder) lastFolderSync = i + 1;
  }
  std::size_t pendingFolderChanges = 0;
  std::vector<std::size_t> pendingWrites;
  for (std::size_t i = 0; i < end; ++i) {
    const Kind kind = log_[i].kind;
    if (changesFolder(kind) && i >= lastFolderSync) ++pendingFolderChanges;
    if (kind != Kind::write) continue;
    bool flushed = false;
    // Only a sync of the same inode that comes after the write and before the crash covers it.
    for (std::size_t j = i + 1; j < end && !flushed; ++j) {
      flushed = log_[j].kind == Kind::syncFile && log_[j].inode == log_[i].inode;
    }
    if (!flushed) pendingWrites.push_back(i);
  }

  std::vector<std::map<std::size_t, Fate>> mixes;
  const std::size_t n = pendingWrites.size();
  if (n <= kEveryMixUpTo) {
    std::size_t count = 1;
    for (std::size_t i = 0; i < n; ++i) count *= 3;
    // Each mix is a number in base 3 with one digit per write, cast to Fate, so Fate must keep
    // exactly three values numbered from 0. With two writes, mix 5 has the digits 2 and 1: the
    // first is half, the second kept. With no writes the count is 1, giving one empty map.
    for (std::size_t mix = 0; mix < count; ++mix) {
      std::map<std::size_t, Fate> fates;
      std::size_t digits = mix;
      for (const std::size_t write : pendingWrites) {
        fates[write] = static_cast<Fate>(digits % 3);
        digits /= 3;
      }
      mixes.push_back(std::move(fates));
    }
  } else {
    // For 7 writes this gives 8 mixes that keep the first few and 14 with one write lost or
    // halved, 22 in place of 2187.
    for (std::size_t kept = 0; kept <= n; ++kept) {
      std::map<std::size_t, Fate> fates;
      for (std::size_t i = 0; i < n; ++i) fates[pendingWrites[i]] = i < kept ? Fate::kept : Fate::lost;
      mixes.push_back(std::move(fates));
    }
    for (std::size_t alone = 0; alone < n; ++alone) {
      for (const Fate fate : {Fate::lost, Fate::half}) {
        std::map<std::size_t, Fate> fates;
        for (std::size_t i = 0; i < n; ++i) fates[pendingWrites[i]] = i == alone ? fate : Fate::kept;
        mixes.push_back(std::move(fates));
      }
    }
  }
  // The bound is inclusive, since keeping none and keeping all both count. Two pending folder
  // changes and two pending writes make 3 * 9 = 27 ways, of which the set keeps the distinct
  // states.
  for (std::size_t kept = 0; kept <= pendingFolderChanges; ++kept) {
    for (const auto& fates : mixes) states.insert(stateAt(end, kept, fates));
    tried += mixes.size();
  }
}

std::set<CrashRecorder::State> CrashRecorder::crashStates(std::size_t* tried) const {
  std::set<State> states;
  std::size_t ways = 0;
  // Starting with end at 0 brings in the untouched folder, and ending at log_.size() the crash
  // after the last change.
  for (std::size_t end = 0; end <= log_.size(); ++end) statesAt(end, states, ways);
  if (tried != nullptr) *tried = ways;
  return states;
}

std::set<CrashRecorder::State> CrashRecorder::statesAfterTheLastChange() const {
  std::set<State> states;
  std::size_t ways = 0;
  statesAt(log_.size(), states, ways);
  return states;
}

// log_.size() is at least the number of pending folder changes, and an empty map means every write
// is kept.
CrashRecorder::State CrashRecorder::finalState() const { return stateAt(log_.size(), log_.size(), {}); }

}  // namespace fixture
