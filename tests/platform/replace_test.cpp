/*
 * Saves over real files in scratch folders on a POSIX system and checks what is left on disk:
 * contents, mode, owner, attributes, links and the exact list of names in the folder. Small
 * helpers build recognisable bytes and call platform::replaceFile in one of two ways, with a path
 * alone or with an InputFile that was opened and locked beforehand. Tests about other programs
 * step in at a fixed point: between load and save, from a forked process that holds a lock, or
 * from a hook run just before the new file gets its name. Helpers that return a value use EXPECT,
 * so a failure in them is recorded and the test goes on.
 */
#include "platform/replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "faulty_file_system.h"
#include "platform/posix/file_system.h"
#include "platform/posix/linux_calls.h"
#include "sanitized.h"
#include "tool_runner.h"

namespace {

using platform::FileSystem;
using platform::InputFile;
using platform::ReplaceResult;
using Outcome = platform::ReplaceResult::Outcome;

using fixture::readBytes;
using fixture::ScratchDir;
using fixture::writeBytes;

// The factor 31 is odd, so the bytes run through all 256 values before they repeat, and two seeds
// less than 256 apart differ at every position. For example pattern(3, 2) is 2, 33, 64 and
// pattern(3, 1) is 1, 32, 63, so old and new contents cannot be mistaken for each other.
std::vector<std::byte> pattern(std::size_t size, int seed) {
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::byte>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF);
  return bytes;
}

// Saves with no input loaded: the null pointer means that replaceFile has only the path to find
// the old file by. A test can pass another FileSystem to step into the system calls.
Outcome replace(const std::string& path, const std::vector<std::byte>& data,
                FileSystem& fs = platform::systemFileSystem()) {
  return platform::replaceFile(
             path, nullptr, platform::Overwrite::pathTarget, [&data](ByteSink& sink) { return sink.append(data); }, fs)
      .outcome;
}

TEST(ReplaceFile, ReplacesTheContentsAndKeepsThePermissionBits) {
  ScratchDir dir;
  const auto file = dir / "DATA.RR";
  writeBytes(file, pattern(100, 1));
  ::chmod(file.c_str(), 0640);
  const auto data = pattern(5000, 2);
  EXPECT_EQ(replace(file.string(), data), Outcome::replaced);
  EXPECT_EQ(readBytes(file), data);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask 07777 drops the file type from st_mode and keeps the permission, set-ID and sticky
  // bits. A file newly made under the common umask 022 would show 0644, so 0640 has to come from
  // the old file.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The whole list of names is compared, so a temporary file left in the folder fails the test as
  // well.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"DATA.RR"});
}

TEST(ReplaceFile, KeepsOwnerAndGroupWherePrivilegeAllows) {
  if (!fixture::runningAsRoot()) GTEST_SKIP() << "needs root to hand a file to another owner";
  ScratchDir dir;
  const auto file = dir / "OWNED.RR";
  writeBytes(file, pattern(10, 1));
  // Only a privileged process can give a file away, hence the skip above. The owner and group
  // differ from those of the running process, so a new file that merely kept its maker's would be
  // noticed.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  EXPECT_EQ(replace(file.string(), pattern(20, 2)), Outcome::replaced);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

TEST(ReplaceFile, ASymbolicLinkStaysALinkToTheRewrittenFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  const auto target = dir / "real" / "TARGET.RR";
  writeBytes(target, pattern(10, 1));
  // The target lies in another folder than the link. A save that renamed its new file over the
  // name it was given would turn LINK.RR into a regular file and leave the target with its old
  // bytes.
  std::filesystem::create_symlink(target, dir / "LINK.RR");
  const auto data = pattern(30, 3);
  EXPECT_EQ(replace((dir / "LINK.RR").string(), data), Outcome::replaced);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINK.RR"));
  EXPECT_EQ(readBytes(target), data);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"LINK.RR", "real"}));
}

TEST(ReplaceFile, AFileReplacedByADirectoryIsLeftAlone) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "NOW.DIR");
  // The old file is looked up at the time of the save, as nothing was loaded. A folder at the name
  // has to end in writeFailed, with no temporary file beside it.
  EXPECT_EQ(replace((dir / "NOW.DIR").string(), pattern(10, 1)), Outcome::writeFailed);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "NOW.DIR"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"NOW.DIR"});
}

// A POSIX access control list as the kernel stores it in
// system.posix_acl_access: a version, then (tag, permissions, id) entries
// sorted by tag.
std::vector<char> accessList(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
  std::vector<char> blob;
  // Writes the lowest byte first, whatever the byte order of the machine: 65534 in 4 bytes becomes
  // FE FF 00 00.
  const auto put = [&blob](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) blob.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  // The version takes 4 bytes and each entry 2 + 2 + 4 = 8, so the five entries used in the tests
  // make 4 + 5 * 8 = 44 bytes.
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return blob;
}

// The tags rise in the order in which the tests list their entries, which is the order the kernel
// wants; a new entry has to be put in its place by tag. Entries other than kUser name nobody in
// particular and carry kNoId.
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

std::vector<char> attribute(const std::filesystem::path& path, const char* name) {
  // A call with no buffer only asks for the size. A missing attribute comes back as an empty
  // vector, just like one with an empty value, and the test of a folder's default list relies on
  // that.
  const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
  if (size < 0) return {};
  std::vector<char> value(static_cast<std::size_t>(size));
  ::getxattr(path.c_str(), name, value.data(), value.size());
  return value;
}

// Loads path as a run does, exclusively.
InputFile opened(const std::filesystem::path& path) {
  // An open that worked returns an error object that tests as false, hence EXPECT_FALSE. ASSERT
  // cannot be used in a function that returns a value, so after a failure the caller gets a file
  // that is not open.
  InputFile file;
  EXPECT_FALSE(InputFile::open(path.string(), platform::Access::update, platform::Lock::exclusive, file));
  return file;
}

// Saves under the path found at the opening, with links already followed. replaceByName below
// passes the name as the user would give it instead.
ReplaceResult replaceLoaded(InputFile& file, const std::vector<std::byte>& data) {
  return platform::replaceFile(file.resolvedPath(), &file, platform::Overwrite::loadedFile,
                               [&data](ByteSink& sink) { return sink.append(data); });
}

TEST(ReplaceFile, ExtendedAttributesAndTheAccessControlListAreKeptExactly) {
  ScratchDir dir;
  const auto file = dir / "ACL.RR";
  writeBytes(file, pattern(100, 1));
  ::chmod(file.c_str(), 0640);
  // group::r-- with mask::rw-: the owning group may only read.
  const auto acl = accessList({{kUserObj, 6, kNoId}, {kUser, 6, 65534}, {kGroupObj, 4, kNoId}, {kMask, 6, kNoId},
                               {kOther, 0, kNoId}});
  // With a mask in the list, the group bits of st_mode show the mask and not the owning group's
  // entry. This list therefore reads as mode 0660 although the group may only read, and a save
  // that copied the mode alone would let the group write.
  if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no access control lists here";
  }
  // The size 8 counts the characters of "layout 7" without the closing null, which is why the
  // value read back below has eight elements.
  ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "layout 7", 8, 0), 0);
  // The list is read back from the kernel, so both sides of the later comparison come from the
  // same call.
  const auto aclBefore = attribute(file, "system.posix_acl_access");
  struct stat before {};
  ::stat(file.c_str(), &before);

  InputFile loaded = opened(file);
  const auto data = pattern(300, 2);
  EXPECT_EQ(replaceLoaded(loaded, data).outcome, Outcome::replaced);
  EXPECT_EQ(readBytes(file), data);
  EXPECT_EQ(attribute(file, "system.posix_acl_access"), aclBefore);
  EXPECT_EQ(attribute(file, "user.origin"), (std::vector<char>{'l', 'a', 'y', 'o', 'u', 't', ' ', '7'}));
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"ACL.RR"});
}

TEST(ReplaceFile, ANewFileDoesNotKeepAListItsFolderWouldGiveIt) {
  ScratchDir dir;
  const auto folder = dir / "shared";
  std::filesystem::create_directory(folder);
  const auto defaults = accessList({{kUserObj, 7, kNoId}, {kUser, 7, 65534}, {kGroupObj, 7, kNoId},
                                    {kMask, 7, kNoId}, {kOther, 7, kNoId}});
  if (::setxattr(folder.c_str(), "system.posix_acl_default", defaults.data(), defaults.size(), 0) != 0) {
    GTEST_SKIP() << "no access control lists here";
  }
  const auto file = folder / "PLAIN.RR";
  // Made inside the folder, the file itself takes on the default list, so the list is removed and
  // the mode set before the save. The save's temporary file is made in the same folder and
  // inherits the list again; it has to be gone from the result.
  writeBytes(file, pattern(10, 1));
  ::removexattr(file.c_str(), "system.posix_acl_access");  // the file itself has none
  ::chmod(file.c_str(), 0600);
  InputFile loaded = opened(file);
  EXPECT_EQ(replaceLoaded(loaded, pattern(20, 2)).outcome, Outcome::replaced);
  EXPECT_TRUE(attribute(file, "system.posix_acl_access").empty());
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The name is followed again at the save, and it has to lead to the file that was loaded. If it
// does not, the outcome is changedMeanwhile.
ReplaceResult replaceByName(const std::filesystem::path& name, InputFile& file, const std::vector<std::byte>& data) {
  return platform::replaceFile(name.string(), &file, platform::Overwrite::loadedFile,
                               [&data](ByteSink& sink) { return sink.append(data); });
}

TEST(ReplaceFile, TheFileThatWasLoadedIsTheFileReplacedByTheNameGiven) {
  ScratchDir dir;
  const auto first = dir / "FIRST.RR";
  const auto second = dir / "SECOND.RR";
  writeBytes(first, pattern(10, 1));
  writeBytes(second, pattern(10, 2));
  // Each block below has its own InputFile, closed at the end of the block. The last two lock the
  // same file, so the second of them could not get its exclusive lock while the first still held
  // it.
  std::filesystem::create_symlink(first, dir / "LINK.RR");
  {
    // Through the link, the loaded file is replaced and the link stays.
    InputFile loaded = opened(dir / "LINK.RR");
    EXPECT_EQ(replaceByName(dir / "LINK.RR", loaded, pattern(20, 3)).outcome, Outcome::replaced);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINK.RR"));
    EXPECT_EQ(readBytes(first), pattern(20, 3));
  }
  {
    // The link points elsewhere before the save: nothing is written.
    InputFile loaded = opened(dir / "LINK.RR");
    std::filesystem::remove(dir / "LINK.RR");
    std::filesystem::create_symlink(second, dir / "LINK.RR");
    EXPECT_EQ(replaceByName(dir / "LINK.RR", loaded, pattern(30, 4)).outcome, Outcome::changedMeanwhile);
    EXPECT_EQ(readBytes(first), pattern(20, 3));
    EXPECT_EQ(readBytes(second), pattern(10, 2));
  }
  {
    // Another file put in the loaded one's place fails the save and is kept.
    InputFile loaded = opened(first);
    writeBytes(dir / "OTHER.RR", pattern(40, 5));
    // The rename puts a different file under the name while the loaded one stays open without a
    // name. The name and path are the same as before, so only the identity of the file tells them
    // apart.
    std::filesystem::rename(dir / "OTHER.RR", first);
    EXPECT_EQ(replaceByName(first, loaded, pattern(50, 6)).outcome, Outcome::changedMeanwhile);
    EXPECT_EQ(readBytes(first), pattern(40, 5));
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FIRST.RR", "LINK.RR", "SECOND.RR"}));
}

TEST(ReplaceFile, OtherHardLinksKeepTheOldContentAndAreCounted) {
  ScratchDir dir;
  const auto file = dir / "MAIN.RR";
  writeBytes(file, pattern(10, 1));
  std::filesystem::create_hard_link(file, dir / "ALIAS.RR");
  InputFile loaded = opened(file);
  const ReplaceResult result = replaceLoaded(loaded, pattern(20, 2));
  EXPECT_EQ(result.outcome, Outcome::replaced);
  // The file had two names, and the count leaves out the one being replaced: 2 - 1 = 1. The new
  // file is another file under MAIN.RR, so ALIAS.RR goes on naming the old one.
  EXPECT_EQ(result.otherLinks, 1u);
  EXPECT_EQ(readBytes(file), pattern(20, 2));
  EXPECT_EQ(readBytes(dir / "ALIAS.RR"), pattern(10, 1));
}

// Another process that holds an exclusive lock on a file until it lets go.
class LockedElsewhere {
 public:
  explicit LockedElsewhere(const std::filesystem::path& path) {
    // Two pipes join the processes: on ready the child reports once whether it has the lock, and
    // on release it waits for the end of the input, which comes when the parent closes its end.
    int ready[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("no pipe");
    pid_ = ::fork();
    // The child closes its copy of the writing end of release. If it kept it, its own read would
    // never see the end of the pipe, and letGo would wait for the child forever.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDONLY);
      char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) == 1) (void)!::read(release[0], &byte, 1);  // until the test lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char byte = 'n';
    // A child that dies before it reports closes the pipe, the read returns 0, and locked_ stays
    // false. Tests assert locked() before they rely on the lock.
    locked_ = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
    release_ = release[1];
  }
  ~LockedElsewhere() { letGo(); }
  LockedElsewhere(const LockedElsewhere&) = delete;
  LockedElsewhere& operator=(const LockedElsewhere&) = delete;

  bool locked() const { return locked_; }
  void letGo() {
    // A second call does nothing, so a test may let go early and leave the destructor to run
    // later. Waiting for the child to end means that the lock is gone when this returns.
    if (release_ < 0) return;
    ::close(release_);
    release_ = -1;
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Whether another open of path could lock it exclusively now.
bool lockable(const std::filesystem::path& path) {
  // A lock of flock belongs to one opening of the file, so this new opening clashes even with a
  // lock held by this same process. LOCK_NB gives an answer at once, and closing drops a lock that
  // was won. A file that cannot be opened counts as not lockable.
  const int fd = ::open(path.c_str(), O_RDONLY);
  const bool got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return got;
}

// A save onto a name whose file another process holds locked (a run of any
// of the tools) waits until it lets go, for rrpack (nothing loaded) as for
// carshufl -o (an input loaded); while it waits, the input's lock is let go
// of, so that two runs that each write the other's input do not wait for
// each other forever.
TEST(ReplaceFile, AFileAtTheNameIsLockedAndAnotherProcesssLockIsWaitedFor) {
  for (const bool withInput : {false, true}) {
    SCOPED_TRACE(withInput ? "an input loaded" : "nothing loaded");
    ScratchDir dir;
    const auto out = dir / "OUT.RR";
    writeBytes(out, pattern(10, 1));
    writeBytes(dir / "IN.RR", pattern(20, 2));
    InputFile input;
    if (withInput) input = opened(dir / "IN.RR");
    // Checks the starting point: the input is locked exactly when it was loaded. Without this, the
    // later check that its lock was let go of would prove nothing.
    ASSERT_EQ(lockable(dir / "IN.RR"), !withInput);
    // The child is forked after the input was opened and so shares that opening. Closing the input
    // in this process alone would leave its lock in place; it has to be unlocked explicitly to be
    // found free below.
    LockedElsewhere other(out);
    ASSERT_TRUE(other.locked());
    // The flag is read while the save thread runs and so has to be atomic. The result is read only
    // after join, which makes a plain object enough.
    std::atomic<bool> done{false};
    ReplaceResult result;
    std::thread save([&] {
      result = platform::replaceFile(out.string(), withInput ? &input : nullptr, platform::Overwrite::pathTarget,
                                     [](ByteSink& sink) { return sink.append(pattern(30, 3)); });
      done = true;
    });
    // The save needs time to reach the wait. On a machine so slow that it has not got there, the
    // check that the input is unlocked would fail with an input loaded.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    EXPECT_EQ(readBytes(out), pattern(10, 1));
    EXPECT_TRUE(lockable(dir / "IN.RR"));
    other.letGo();
    save.join();
    EXPECT_EQ(result.outcome, Outcome::replaced);
    EXPECT_EQ(readBytes(out), pattern(30, 3));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"IN.RR", "OUT.RR"}));
  }
}

// A name that has no file when the save begins: a file that another program
// makes there meanwhile is left as it is.
TEST(ReplaceFile, ANewFileDoesNotReplaceOneMadeUnderItsNameMeanwhile) {
  ScratchDir dir;
  const auto out = dir / "NEW.RR";
  fixture::FaultyFileSystem fs;
  bool made = false;
  fs.beforeCall = [&](const std::string& call) {
    // Acts at the call that gives the new file its name, which is a different one with and without
    // the Linux calls. By then the save has already found the name free, so an earlier look cannot
    // protect the other program's file. The flag keeps a second such call from writing again.
    if (made || call != (CARSHUFL_LINUX_CALLS ? "renameNoReplace" : "linkat")) return;
    writeBytes(out, pattern(40, 4));
    made = true;
  };
  const ReplaceResult result = platform::replaceFile(
      out.string(), nullptr, platform::Overwrite::pathTarget,
      [](ByteSink& sink) { return sink.append(pattern(30, 3)); }, fs);
  // Shows that the hook ran. If the save came to use another call for naming, the test would stop
  // here and not blame the outcome.
  ASSERT_TRUE(made);
  EXPECT_EQ(result.outcome, Outcome::createdMeanwhile);
  EXPECT_EQ(readBytes(out), pattern(40, 4));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"NEW.RR"});
}

TEST(InputFile, ReadsWholeRegularFilesOnly) {
  ScratchDir dir;
  const auto data = pattern(70000, 5);
  writeBytes(dir / "A.RR", data);
  ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0600), 0);
  InputFile file;
  ASSERT_FALSE(InputFile::open((dir / "A.RR").string(), platform::Access::update, platform::Lock::exclusive, file));
  ASSERT_FALSE(file.loadContents());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.contents().begin(), file.contents().end()));
  // The name "." leads to the scratch folder itself. Opening a pipe for reading normally waits for
  // a writer, and none exists here, so the test also shows that the refusal comes without waiting.
  const std::pair<std::string, int> refused[] = {{"MISSING.RR", ENOENT}, {".", EISDIR}, {"FIFO", platform::notRegularFile().code}};
  for (const auto& [name, code] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(InputFile::open((dir / name).string(), platform::Access::read, platform::Lock::shared, file).code, code);
    // The object still held A.RR before the first of these attempts. A refused open has to leave
    // it closed, not holding the earlier file.
    EXPECT_FALSE(file.isOpen());
  }
}

}  // namespace
