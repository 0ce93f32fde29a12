#include "platform/replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/posix/file_system.h"
#include "tool_runner.h"

namespace {

using platform::FileSystem;
using platform::InputFile;
using platform::ReplaceResult;
using Outcome = platform::ReplaceResult::Outcome;

using fixture::readBytes;
using fixture::ScratchDir;
using fixture::writeBytes;

std::vector<std::byte> pattern(std::size_t size, int seed) {
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::byte>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF);
  return bytes;
}

Outcome replace(const std::string& path, const std::vector<std::byte>& data,
                FileSystem& fs = platform::systemFileSystem()) {
  return platform::replaceFile(
             path, nullptr, [&data](ByteSink& sink) { return sink.append(data); }, fs)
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
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"DATA.RR"});
}

TEST(ReplaceFile, KeepsOwnerAndGroupWherePrivilegeAllows) {
  if (!fixture::runningAsRoot()) GTEST_SKIP() << "needs root to hand a file to another owner";
  ScratchDir dir;
  const auto file = dir / "OWNED.RR";
  writeBytes(file, pattern(10, 1));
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
  EXPECT_EQ(replace((dir / "NOW.DIR").string(), pattern(10, 1)), Outcome::writeFailed);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "NOW.DIR"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"NOW.DIR"});
}

// A POSIX access control list as the kernel stores it in
// system.posix_acl_access: a version, then (tag, permissions, id) entries
// sorted by tag.
std::vector<char> accessList(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
  std::vector<char> blob;
  const auto put = [&blob](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) blob.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return blob;
}

constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

std::vector<char> attribute(const std::filesystem::path& path, const char* name) {
  const ssize_t size = ::getxattr(path.c_str(), name, nullptr, 0);
  if (size < 0) return {};
  std::vector<char> value(static_cast<std::size_t>(size));
  ::getxattr(path.c_str(), name, value.data(), value.size());
  return value;
}

// Loads path as a run does, exclusively.
InputFile opened(const std::filesystem::path& path) {
  InputFile file;
  EXPECT_FALSE(InputFile::open(path.string(), platform::Access::update, platform::Lock::exclusive, file));
  return file;
}

ReplaceResult replaceLoaded(const InputFile& file, const std::vector<std::byte>& data) {
  return platform::replaceFile(file.resolvedPath(), &file, [&data](ByteSink& sink) { return sink.append(data); });
}

TEST(ReplaceFile, ExtendedAttributesAndTheAccessControlListAreKeptExactly) {
  ScratchDir dir;
  const auto file = dir / "ACL.RR";
  writeBytes(file, pattern(100, 1));
  ::chmod(file.c_str(), 0640);
  // group::r-- with mask::rw-: the owning group may only read.
  const auto acl = accessList({{kUserObj, 6, kNoId}, {kUser, 6, 65534}, {kGroupObj, 4, kNoId}, {kMask, 6, kNoId},
                               {kOther, 0, kNoId}});
  if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no access control lists here";
  }
  ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "layout 7", 8, 0), 0);
  const auto aclBefore = attribute(file, "system.posix_acl_access");
  struct stat before {};
  ::stat(file.c_str(), &before);

  const InputFile loaded = opened(file);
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
  writeBytes(file, pattern(10, 1));
  ::removexattr(file.c_str(), "system.posix_acl_access");  // the file itself has none
  ::chmod(file.c_str(), 0600);
  const InputFile loaded = opened(file);
  EXPECT_EQ(replaceLoaded(loaded, pattern(20, 2)).outcome, Outcome::replaced);
  EXPECT_TRUE(attribute(file, "system.posix_acl_access").empty());
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ReplaceFile, TheFileThatWasLoadedIsTheFileReplaced) {
  ScratchDir dir;
  const auto first = dir / "FIRST.RR";
  const auto second = dir / "SECOND.RR";
  writeBytes(first, pattern(10, 1));
  writeBytes(second, pattern(10, 2));
  std::filesystem::create_symlink(first, dir / "LINK.RR");
  InputFile loaded;
  ASSERT_FALSE(InputFile::open((dir / "LINK.RR").string(), platform::Access::update, platform::Lock::exclusive, loaded));
  // The link points elsewhere before the save: the loaded file is replaced.
  std::filesystem::remove(dir / "LINK.RR");
  std::filesystem::create_symlink(second, dir / "LINK.RR");
  EXPECT_EQ(replaceLoaded(loaded, pattern(30, 3)).outcome, Outcome::replaced);
  EXPECT_EQ(readBytes(first), pattern(30, 3));
  EXPECT_EQ(readBytes(second), pattern(10, 2));

  // Another file put in the loaded one's place fails the save and is kept.
  const InputFile again = opened(first);
  writeBytes(dir / "OTHER.RR", pattern(40, 4));
  std::filesystem::rename(dir / "OTHER.RR", first);
  EXPECT_EQ(replaceLoaded(again, pattern(50, 5)).outcome, Outcome::changedMeanwhile);
  EXPECT_EQ(readBytes(first), pattern(40, 4));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FIRST.RR", "LINK.RR", "SECOND.RR"}));
}

TEST(ReplaceFile, OtherHardLinksKeepTheOldContentAndAreCounted) {
  ScratchDir dir;
  const auto file = dir / "MAIN.RR";
  writeBytes(file, pattern(10, 1));
  std::filesystem::create_hard_link(file, dir / "ALIAS.RR");
  const InputFile loaded = opened(file);
  const ReplaceResult result = replaceLoaded(loaded, pattern(20, 2));
  EXPECT_EQ(result.outcome, Outcome::replaced);
  EXPECT_EQ(result.otherLinks, 1u);
  EXPECT_EQ(readBytes(file), pattern(20, 2));
  EXPECT_EQ(readBytes(dir / "ALIAS.RR"), pattern(10, 1));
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
  const std::pair<std::string, int> refused[] = {{"MISSING.RR", ENOENT}, {".", EISDIR}, {"FIFO", EINVAL}};
  for (const auto& [name, code] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(InputFile::open((dir / name).string(), platform::Access::read, platform::Lock::shared, file).code, code);
    EXPECT_FALSE(file.isOpen());
  }
}

}  // namespace
