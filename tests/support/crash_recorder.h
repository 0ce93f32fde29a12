// A file system that records what a save does to the files of one folder
// and tells every state a power loss at any moment of it may leave there, on
// a file system that keeps no promise beyond the ones POSIX makes:
// - a write that no fsync of its file has yet covered may be lost, kept, or
//   kept only in part (its first half);
// - a change to the folder (a name made, renamed or removed) that no fsync of
//   the folder has yet covered may be lost, but such changes survive only in
//   the order they were made: the ones kept are the first few.
// The calls are made for real as well, so the save runs as it would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/file_system.h"

namespace fixture {

class CrashRecorder final : public platform::FileSystem {
 public:
  // Takes the regular files of folder as they are now as the state before
  // the save; links and sub-folders are left out.
  explicit CrashRecorder(const std::filesystem::path& folder);

  // Every open with O_TMPFILE is refused, as on a system without it.
  bool withoutUnnamedFiles = false;
  // A named file cannot be given a second name (EPERM), as on a file system
  // without hard links.
  bool withoutHardLinks = false;

  int open(const char* path, int flags, mode_t mode) override;
  int mkstemp(char* pathTemplate) override;
  ssize_t write(int fd, const void* data, std::size_t size) override;
  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override;
  int fsync(int fd) override;
  int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) override;
  int rename(const char* from, const char* to) override;
  int renameNoReplace(const char* from, const char* to) override;
  int unlink(const char* path) override;

  // What a file holds, told apart by its size and a hash of its bytes.
  struct Content {
    std::size_t size = 0;
    std::size_t hash = 0;
    auto operator<=>(const Content&) const = default;
  };
  static Content contentOf(const std::vector<std::byte>& bytes);

  // A state of the folder: each name and what the file it leads to holds.
  using State = std::map<std::string, Content>;

  // Every state a crash may leave: before the first recorded change, after
  // each, and after the last; each counted once however many ways lead to it
  // (tried, if given, counts the ways).
  std::set<State> crashStates(std::size_t* tried = nullptr) const;

  // The states a crash may leave once the save has returned: what a save that
  // says it succeeded must hold to.
  std::set<State> statesAfterTheLastChange() const;

  // The state with every change kept, which should be what the folder holds.
  State finalState() const;

  // The changes recorded, for the record of a test.
  std::size_t changes() const { return log_.size(); }

 private:
  struct Change {
    enum class Kind { create, write, syncFile, syncFolder, link, rename, unlink };
    Kind kind;
    std::uint64_t inode = 0;
    std::uint64_t offset = 0;
    std::vector<std::byte> bytes;
    std::string name;
    std::string to;
  };
  enum class Fate { lost, kept, half };
  static bool changesFolder(Change::Kind kind) {
    return kind == Change::Kind::link || kind == Change::Kind::rename || kind == Change::Kind::unlink;
  }

  // The file's inode when it is a regular file this recorder follows.
  bool followed(int fd, std::uint64_t& inode) const;
  // The name within the folder, or empty for a path elsewhere.
  std::string nameInFolder(const char* path) const;
  void created(int fd);
  void wrote(int fd, std::uint64_t inode, std::uint64_t offset, std::size_t size);
  // The states a crash just after the first end changes may leave, with the
  // number of ways tried added to tried.
  void statesAt(std::size_t end, std::set<State>& states, std::size_t& tried) const;
  State stateAt(std::size_t end, std::size_t folderChangesKept, const std::map<std::size_t, Fate>& fates) const;

  std::filesystem::path folder_;
  std::uint64_t folderInode_ = 0;
  std::map<std::string, std::uint64_t> names_;
  std::map<std::uint64_t, std::vector<std::byte>> contents_;
  std::set<std::uint64_t> created_;
  std::vector<Change> log_;
};

}  // namespace fixture
