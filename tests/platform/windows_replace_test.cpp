// The Windows replacement: attributes, creation time and access control list
// kept, the lock and the file's identity, and the failures that leave the old
// file as it was and nothing beside it.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/replace.h"
#include "platform/windows/file_system.h"
#include "tool_runner.h"

namespace {

using platform::InputFile;
using platform::ReplaceResult;
using Outcome = platform::ReplaceResult::Outcome;

using fixture::readBytes;
using fixture::ScratchDir;
using fixture::writeBytes;

// Since 31 is odd, contents made from seeds less than 256 apart differ at every position:
// pattern(100, 1) begins 1, 32, 63 and pattern(20, 2) begins 2, 33, 64. One comparison therefore
// tells old contents from new.
std::vector<std::byte> pattern(std::size_t size, int seed) {
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::byte>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF);
  return bytes;
}

// Limits comparisons to these four attributes, so that others the system may set by itself do not
// matter. FILE_ATTRIBUTE_NORMAL is not among them and counts as none of the four.
constexpr DWORD kKept =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// For a path that cannot be read the system returns a value with all bits set, which after masking
// with kKept looks like a file that has all four attributes.
DWORD attributesOf(const std::filesystem::path& path) { return ::GetFileAttributesW(path.c_str()); }

// Loads path as a run does, exclusively.
InputFile opened(const std::filesystem::path& path, platform::FileSystem& fs = platform::systemFileSystem()) {
  InputFile file;
  // An open that worked returns an error object that tests as false. The check is an EXPECT
  // because ASSERT cannot be used in a function that returns a value, so after a failure the
  // caller goes on with a file that is not open.
  EXPECT_FALSE(InputFile::open(fixture::utf8Name(path), platform::Access::update, platform::Lock::exclusive, file, fs));
  return file;
}

// Saves under the path found at the opening. Tests that make calls fail hand the same file system
// to opened and to this function, so that the load and the save both go through it.
ReplaceResult replaceLoaded(InputFile& file, const std::vector<std::byte>& data,
                            platform::FileSystem& fs = platform::systemFileSystem()) {
  return platform::replaceFile(
      file.resolvedPath(), &file, platform::Overwrite::loadedFile,
      [&data](ByteSink& sink) { return sink.append(data); }, fs);
}

TEST(WindowsReplace, HiddenSystemAndArchiveAttributesAreKept) {
  const DWORD cases[] = {
      FILE_ATTRIBUTE_HIDDEN,
      FILE_ATTRIBUTE_SYSTEM,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
      FILE_ATTRIBUTE_ARCHIVE,
      FILE_ATTRIBUTE_NORMAL,
  };
  for (const DWORD attributes : cases) {
    SCOPED_TRACE(attributes);
    ScratchDir dir;
    const auto file = dir / "ATTR.RR";
    writeBytes(file, pattern(100, 1));
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), attributes));
    // (Wine marks every file as to be archived.)
    const DWORD before = attributesOf(file) & kKept;
    // Makes sure that the file system took the attributes before the save is judged by them. For
    // FILE_ATTRIBUTE_NORMAL both sides are 0, and the case then checks that the save adds none of
    // the four.
    ASSERT_EQ(before & attributes, attributes & kKept) << "the attributes cannot be set here";
    {
      // The inner scope closes the input before the checks, so they see the file as a finished run
      // leaves it.
      InputFile loaded = opened(file);
      EXPECT_EQ(replaceLoaded(loaded, pattern(5000, 2)).outcome, Outcome::replaced);
    }
    EXPECT_EQ(readBytes(file), pattern(5000, 2));
    EXPECT_EQ(attributesOf(file) & kKept, before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"ATTR.RR"});
  }
}

TEST(WindowsReplace, AReadOnlyFileIsReadButNotOpenedForRewriting) {
  if (!fixture::readOnlyFilesRefuseWrites()) GTEST_SKIP() << "read-only files can be written here (Wine run as root)";
  ScratchDir dir;
  const auto file = dir / "RO.RR";
  writeBytes(file, pattern(10, 1));
  fixture::makeReadOnly(file);
  InputFile input;
  // Opening for update asks for the right to write, which a read-only file refuses. The refusal
  // thus comes at the load, before any work is done for a save.
  EXPECT_EQ(InputFile::open(fixture::utf8Name(file), platform::Access::update, platform::Lock::exclusive, input).code,
            ERROR_ACCESS_DENIED);
  EXPECT_FALSE(input.isOpen());
  // The same object is used again after the refusal: a failed open leaves it closed and ready for
  // another try, here with read access and a shared lock.
  ASSERT_FALSE(InputFile::open(fixture::utf8Name(file), platform::Access::read, platform::Lock::shared, input));
  ASSERT_FALSE(input.loadContents());
  EXPECT_EQ(std::vector<std::byte>(input.contents().begin(), input.contents().end()), pattern(10, 1));
}

TEST(WindowsReplace, AFileChangedByAnotherProgramAfterItWasReadIsNotReplaced) {
  ScratchDir dir;
  const auto file = dir / "SEEN.RR";
  writeBytes(file, pattern(100, 1));
  InputFile loaded = opened(file);
  // The contents are read before the other program acts, so the save has an earlier state of the
  // file to compare with.
  ASSERT_FALSE(loaded.loadContents());
  {
    // Another program's handle: the lock keeps it from writing, but not
    // from changing the time of the last write.
    const HANDLE handle = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME written{};
    // Sets only the upper half of the time, which gives a fixed moment years in the past, certain
    // to differ from the time at which the file was just written.
    written.dwHighDateTime = 0x01D00000;
    // The two null arguments leave the creation and access times alone. Bytes, size and identity
    // stay the same too, so the time of the last write is the one sign of a change, and the
    // outcome is modifiedMeanwhile, not changedMeanwhile.
    ASSERT_TRUE(::SetFileTime(handle, nullptr, nullptr, &written));
    ::CloseHandle(handle);
  }
  EXPECT_EQ(replaceLoaded(loaded, pattern(20, 2)).outcome, Outcome::modifiedMeanwhile);
  EXPECT_EQ(readBytes(file), pattern(100, 1));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SEEN.RR"});
}

TEST(WindowsReplace, TheCreationTimeIsKept) {
  ScratchDir dir;
  const auto file = dir / "OLD.RR";
  writeBytes(file, pattern(10, 1));
  // 1 January 2001, in 100 ns steps since 1601.
  FILETIME created{};
  ULARGE_INTEGER value{};
  // The 400 years from 1601 have 146097 days of 86400 seconds, 12622780800 seconds in all, and
  // each second has 10000000 steps.
  value.QuadPart = 126227808000000000ull;
  created.dwLowDateTime = value.LowPart;
  created.dwHighDateTime = value.HighPart;
  const auto creationOf = [](const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    // The upper half is widened to 64 bits before the shift; shifted as a 32-bit value it would be
    // lost. If the attributes cannot be read, the zeroed data gives 0, which matches no time used
    // here.
    return (std::uint64_t{data.ftCreationTime.dwHighDateTime} << 32) | data.ftCreationTime.dwLowDateTime;
  };
  {
    const HANDLE handle = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ::SetFileTime(handle, &created, nullptr, nullptr);
    ::CloseHandle(handle);
  }
  // Reads the time back before the save, so that a file system that cannot store it skips the test
  // and does not count as a failed save.
  if (creationOf(file) != value.QuadPart) GTEST_SKIP() << "this file system does not keep creation times";
  {
    InputFile loaded = opened(file);
    EXPECT_EQ(replaceLoaded(loaded, pattern(20, 2)).outcome, Outcome::replaced);
  }
  EXPECT_EQ(readBytes(file), pattern(20, 2));
  EXPECT_EQ(creationOf(file), value.QuadPart);
}

// The file's access control list in the security descriptor language.
std::wstring daclOf(const std::filesystem::path& path) {
  // The system allocates both the descriptor and the text, and each is given back with LocalFree,
  // which accepts null when the conversion made no text. An empty result means that the list could
  // not be read.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t* text = nullptr;
  ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                         &text, nullptr);
  std::wstring result;
  if (text != nullptr) result = text;
  ::LocalFree(text);
  ::LocalFree(descriptor);
  return result;
}

TEST(WindowsReplace, TheAccessControlListIsKeptExactly) {
  ScratchDir dir;
  const auto file = dir / "ACL.RR";
  writeBytes(file, pattern(10, 1));
  // Protected, not inherited: everyone may read, the owner may do anything,
  // the administrators nothing but read the attributes.
  PSECURITY_DESCRIPTOR wanted = nullptr;
  // The P after D: protects the list from entries passed on by the folder. A save that let the
  // folder's entries in would show up as a changed string.
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FR;;;WD)(A;;FA;;;OW)(A;;0x80;;;BA)",
                                                                      SDDL_REVISION_1, &wanted, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  // This pointer leads into the memory of wanted and is no copy, so wanted may be freed only after
  // the list has been set on the file.
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
  // The protected flag has to be given as well: the call gets only the bare list, and the P of the
  // descriptor does not travel with it. The cast is needed because the function takes a path that
  // is not const.
  const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                            nullptr, dacl, nullptr);
  ::LocalFree(wanted);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  // The list is read back from the file and not compared with the text above, because the system
  // may write the same list in another form.
  const std::wstring before = daclOf(file);
  // WD stands for everyone in this language. If it is missing, the list was not stored, and the
  // comparison after the save would show nothing.
  if (before.find(L"WD") == std::wstring::npos) GTEST_SKIP() << "this file system keeps no access control lists";
  {
    InputFile loaded = opened(file);
    EXPECT_EQ(replaceLoaded(loaded, pattern(20, 2)).outcome, Outcome::replaced);
  }
  EXPECT_EQ(readBytes(file), pattern(20, 2));
  EXPECT_EQ(daclOf(file), before);
}

// The user this process runs as, in the security descriptor language.
std::wstring currentUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  // Room for the fixed part and the largest SID: 16 + 68 = 84 bytes in a 64-bit build, so 256 is
  // enough and no first call to ask for the size is needed.
  std::vector<std::byte> buffer(256);
  DWORD size = 0;
  // The answer is kept in a flag so that the token is closed on both paths before the function
  // returns.
  const bool got = ::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
  ::CloseHandle(token);
  if (!got) return {};
  wchar_t* text = nullptr;
  // The SID that is converted lies inside buffer, so the buffer has to live until the text is
  // made. Each failure in this function gives an empty string, which the caller asserts against.
  if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring user = text;
  ::LocalFree(text);
  return user;
}

// A list that is not the one the folder passes on is kept exactly too, as
// the one that is: the new file is made with it, where a list set on it
// afterwards would take the folder's entries in (and under Wine, where a
// list is a Unix mode, make a file that only its owner could read readable
// and writable by everyone).
TEST(WindowsReplace, AListOfTheOwnersAloneIsKeptExactly) {
  const std::wstring user = currentUser();
  ASSERT_FALSE(user.empty());
  // The three cases are a list wholly inherited from the folder, explicit entries without
  // protection, and explicit entries with it. The middle one is where entries of the folder could
  // be merged in by a list set later.
  const std::wstring cases[] = {
      L"",  // as the folder makes a file
      L"D:(A;;FA;;;SY)(A;;FA;;;" + user + L")",
      L"D:P(A;;FA;;;" + user + L")",
  };
  for (const std::wstring& list : cases) {
    SCOPED_TRACE(fixture::utf8Name(list));
    ScratchDir dir;
    const auto file = dir / "OWN.RR";
    PSECURITY_DESCRIPTOR wanted = nullptr;
    // For the empty case wanted stays null, and the file is then made below with no security
    // attributes at all.
    if (!list.empty()) {
      ASSERT_TRUE(
          ::ConvertStringSecurityDescriptorToSecurityDescriptorW(list.c_str(), SDDL_REVISION_1, &wanted, nullptr));
    }
    SECURITY_ATTRIBUTES security{sizeof security, wanted, FALSE};
    // The list is given as the file is made, so it is there from the start. CREATE_NEW makes the
    // call fail if the name is already taken.
    const HANDLE made =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, wanted != nullptr ? &security : nullptr, CREATE_NEW, 0, nullptr);
    ::LocalFree(wanted);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    ::CloseHandle(made);
    writeBytes(file, pattern(10, 1));
    // Read after the contents were written, so the text describes the file just as the save will
    // find it.
    const std::wstring before = daclOf(file);
    ASSERT_FALSE(before.empty());
    // Both saves work on the same file, the second on what the first one left. A list that changed
    // a little with each save would be caught in the second round, which also checks the list of
    // the backup.
    for (const std::string& suffix : {std::string(), std::string("~")}) {
      SCOPED_TRACE(suffix.empty() ? "without a backup" : "with a backup");
      InputFile loaded = opened(file);
      const ReplaceResult result = platform::replaceFile(
          loaded.resolvedPath(), &loaded, platform::Overwrite::loadedFile,
          [](ByteSink& sink) { return sink.append(pattern(20, 2)); }, platform::systemFileSystem(), suffix);
      // Assigning an empty object closes the loaded file and lets its lock go before the files are
      // looked at and before the next round opens the name again.
      loaded = InputFile();
      EXPECT_EQ(result.outcome, Outcome::replaced);
      EXPECT_EQ(readBytes(file), pattern(20, 2));
      EXPECT_EQ(daclOf(file), before);
      if (!suffix.empty()) {
        EXPECT_EQ(daclOf(dir / "OWN.RR~"), before);
      }
    }
  }
}

TEST(WindowsReplace, AFileIsIdentifiedByVolumeAndIndexAndNamedInFull) {
  ScratchDir dir;
  writeBytes(dir / "A.RR", pattern(70000, 5));
  writeBytes(dir / "B.RR", pattern(10, 6));
  const InputFile a = opened(dir / "A.RR");
  InputFile b;
  ASSERT_FALSE(InputFile::open(fixture::utf8Name(dir / "B.RR"), platform::Access::read, platform::Lock::shared, b));
  // The two files differ in size as well as name, but it is the identity that is compared here; a
  // save uses it to tell whether a name still leads to the file that was loaded.
  EXPECT_NE(a.identity(), b.identity());
  // Searching backwards from position 0 can match only at the start, so this asks whether the path
  // begins with the four characters \\?\, the prefix that makes Windows take a path literally.
  EXPECT_EQ(a.resolvedPath().rfind("\\\\?\\", 0), 0u) << a.resolvedPath();
  // The last five characters are the backslash and A.RR. With the backslash included, a longer
  // name that merely ends in A.RR does not pass.
  EXPECT_EQ(a.resolvedPath().substr(a.resolvedPath().size() - 5), "\\A.RR");
  EXPECT_EQ(a.linkCount(), 1u);
}

TEST(WindowsReplace, ReadsWholeFilesAndRefusesFoldersAndMissingFiles) {
  ScratchDir dir;
  const auto data = pattern(3 << 20, 7);  // large enough for a block of its own pages
  writeBytes(dir / "A.RR", data);
  std::filesystem::create_directory(dir / "FOLDER.RR");
  InputFile file = opened(dir / "A.RR");
  ASSERT_FALSE(file.loadContents());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), file.contents().begin(), file.contents().end()));
  // A missing file in a folder that exists and a missing folder on the way give different codes,
  // and both have to reach the caller unchanged.
  const std::pair<std::string, int> refused[] = {
      {"MISSING.RR", ERROR_FILE_NOT_FOUND}, {"FOLDER.RR", 336}, {"NONE\\A.RR", ERROR_PATH_NOT_FOUND}};
  for (const auto& [name, code] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(InputFile::open(fixture::utf8Name(dir / name), platform::Access::read, platform::Lock::shared, file).code,
              code);
    // The object held A.RR when the loop began, so this also shows that a refused open gives up
    // the file held before.
    EXPECT_FALSE(file.isOpen());
  }
}

TEST(WindowsReplace, TheLockKeepsASecondRunOutUntilTheFirstIsDone) {
  ScratchDir dir;
  writeBytes(dir / "L.RR", pattern(10, 1));
  const InputFile first = opened(dir / "L.RR");
  // Another run's handle on the same file: the lock cannot be had meanwhile.
  const HANDLE other = ::CreateFileW((dir / "L.RR").c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     0, nullptr);
  // Opening the file a second time has to work, since the first handle shares it. What keeps
  // another run out is the lock alone.
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED whole{};
  // Failing immediately makes the call return instead of waiting for a lock that this same thread
  // holds through first. The next line asks without the exclusive flag, for a shared lock, and is
  // refused too.
  EXPECT_FALSE(::LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
  EXPECT_FALSE(::LockFileEx(other, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
  ::CloseHandle(other);
}

// A file system whose call of one name fails, every time, with error.
class FailingFileSystem final : public platform::FileSystem {
 public:
  // The name is compared with the fixed strings used in the methods below. Those are never empty,
  // so an empty name makes a file system in which no call fails, useful when only beforeRename or
  // withoutHardLinks is wanted.
  FailingFileSystem(std::string call, DWORD error) : call_(std::move(call)), error_(error) {}

  // No file can be given a second name, as on a file system without hard
  // links (FAT).
  bool withoutHardLinks = false;

  // A list given at creation is set then: where it cannot be set, the file
  // cannot be made.
  HANDLE createNewFile(const wchar_t* path, DWORD access, DWORD flags, PSECURITY_DESCRIPTOR descriptor) override {
    // The three checks go from wide to narrow: any new file, then only a copy for the backup,
    // known by the start of its name, then only a file made with a list. With "create copy" the
    // save's own temporary file is therefore still made.
    if (fails("create new")) return INVALID_HANDLE_VALUE;
    const bool copy = std::wstring_view(path).find(L"\\.rrold-") != std::wstring_view::npos;
    if (copy && fails("create copy")) return INVALID_HANDLE_VALUE;
    if (descriptor != nullptr && fails("set security")) return INVALID_HANDLE_VALUE;
    return FileSystem::createNewFile(path, access, flags, descriptor);
  }
  BOOL createHardLink(const wchar_t* link, const wchar_t* existing) override {
    // Comes before the named failure and sets its own error, so it can be combined with another
    // failing call, as in the case where the copy that stands in for the hard link cannot be made
    // either.
    if (withoutHardLinks) {
      ::SetLastError(ERROR_INVALID_FUNCTION);
      return FALSE;
    }
    return fails("hard link") ? FALSE : FileSystem::createHardLink(link, existing);
  }
  BOOL writeFile(HANDLE file, const void* data, DWORD size, DWORD* done, std::uint64_t offset) override {
    return fails("write") ? FALSE : FileSystem::writeFile(file, data, size, done, offset);
  }
  BOOL flushFileBuffers(HANDLE file) override { return fails("flush") ? FALSE : FileSystem::flushFileBuffers(file); }
  BOOL setBasicInfo(HANDLE file, const FILE_BASIC_INFO& info) override {
    return fails("set attributes") ? FALSE : FileSystem::setBasicInfo(file, info);
  }
  // A system that cannot set the new file's list cannot tell it either (the
  // list is set only where the new file has not got it already).
  DWORD securityInfo(HANDLE file, SECURITY_INFORMATION what, PSID* owner, PSID* group, PACL* dacl,
                     PSECURITY_DESCRIPTOR* descriptor) override {
    // These functions report failure by their return value and not by the last error, so error_
    // itself is returned. Only a question for the list alone is refused; owner and group can still
    // be read.
    return what == DACL_SECURITY_INFORMATION && fails("set security")
               ? error_
               : FileSystem::securityInfo(file, what, owner, group, dacl, descriptor);
  }
  DWORD setSecurityInfo(HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl) override {
    return fails("set security") ? error_ : FileSystem::setSecurityInfo(file, what, owner, group, dacl);
  }
  // Called before the new file is put in place, by handle or by name, as
  // another program acting at that moment would be.
  std::function<void()> beforeRename;

  BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) override {
    // The hook is for the new file only. A backup moved to its name starts from an .rrold- name
    // and does not set it off.
    if (std::wstring_view(from).find(L"\\.rrtmp-") != std::wstring_view::npos) renaming();
    // Refuses the move under either name. The two differ in replaceFile below, which fails only
    // for "move and replace", so "move" leaves that way open and "move and replace" closes both.
    return fails("move") || fails("move and replace") ? FALSE : FileSystem::moveFile(from, to, flags);
  }
  BOOL setDeleteOnClose(HANDLE file, bool deleteOnClose) override {
    // Only the step that turns deletion off can fail. Turning it on still works, so a temporary
    // file marked for deletion goes away when its handle is closed.
    return !deleteOnClose && fails("keep on close") ? FALSE : FileSystem::setDeleteOnClose(file, deleteOnClose);
  }
  // Where the system renames an open file, the cases of a refused rename are
  // refused there too.
  BOOL renameOpenFile(HANDLE file, const wchar_t* to, DWORD flags) override {
    renaming();
    return fails("move") || fails("move and replace") ? FALSE : FileSystem::renameOpenFile(file, to, flags);
  }
  BOOL replaceFile(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) override {
    return fails("move and replace") ? FALSE : FileSystem::replaceFile(replaced, replacement, backup);
  }

 private:
  void renaming() {
    // The hook is emptied before it is called, so it runs once even if the save tries a rename by
    // handle and then a move by name.
    if (beforeRename) std::exchange(beforeRename, nullptr)();
  }
  bool fails(const std::string& call) {
    // Besides answering, this sets the last error when the name matches, so a caller has to return
    // failure straight after a true answer, before another system call can change the error.
    if (call != call_) return false;
    ::SetLastError(error_);
    return true;
  }

  std::string call_;
  DWORD error_;
};

TEST(WindowsReplace, EveryFailureLeavesTheOldFileAndNothingBesideIt) {
  struct Case {
    std::string call;
    DWORD error;
    Outcome outcome;
  };
  // The outcome tells how far the save got: cannotCreate while the new file is being made,
  // writeFailed for each step after that. Setting the list belongs to the first group because the
  // list is given at creation.
  const Case cases[] = {
      {"create new", ERROR_ACCESS_DENIED, Outcome::cannotCreate},
      {"write", ERROR_DISK_FULL, Outcome::writeFailed},
      {"set security", ERROR_ACCESS_DENIED, Outcome::cannotCreate},
      {"set attributes", ERROR_ACCESS_DENIED, Outcome::writeFailed},
      {"flush", ERROR_WRITE_FAULT, Outcome::writeFailed},
      {"keep on close", ERROR_ACCESS_DENIED, Outcome::writeFailed},
      {"move and replace", ERROR_SHARING_VIOLATION, Outcome::writeFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    ScratchDir dir;
    const auto file = dir / "F.RR";
    writeBytes(file, pattern(100, 1));
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN);
    const DWORD before = attributesOf(file) & kKept;
    // The hidden attribute has to be there at the start, or the later comparison could not show
    // that a failed save left the old file's attributes alone.
    ASSERT_NE(before & FILE_ATTRIBUTE_HIDDEN, 0u);
    FailingFileSystem fs(c.call, c.error);
    ReplaceResult result;
    {
      // The load goes through the failing file system as well and has to succeed, so the planned
      // failure is met in the save.
      InputFile loaded = opened(file, fs);
      result = replaceLoaded(loaded, pattern(300, 2), fs);
    }
    EXPECT_EQ(result.outcome, c.outcome);
    // The system's own code has to arrive unchanged, so that a message can name the true cause;
    // cleaning up after the failure must not put another error in its place.
    EXPECT_EQ(result.error.code, static_cast<int>(c.error));
    EXPECT_EQ(readBytes(file), pattern(100, 1));
    EXPECT_EQ(attributesOf(file) & kKept, before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
  }
}

TEST(WindowsReplace, TheOldFileIsKeptAsTheBackupOrNothingIsReplaced) {
  struct Case {
    const char* name;
    bool withoutHardLinks;
    std::string call;
    DWORD error;
    Outcome outcome;
  };
  // Without hard links the old file is copied, but a hard link refused with access denied ends the
  // save and is not replaced by a copy. The last case refuses every move, and backupFailed shows
  // that the backup takes its name before the new file does.
  const Case cases[] = {
      {"a second name", false, "", 0, Outcome::replaced},
      {"a copy, where there are no hard links", true, "", 0, Outcome::replaced},
      {"no second name may be made", false, "hard link", ERROR_ACCESS_DENIED, Outcome::backupFailed},
      {"no copy can be made", true, "create copy", ERROR_DISK_FULL, Outcome::backupFailed},
      {"the backup cannot take its name", false, "move", ERROR_ACCESS_DENIED, Outcome::backupFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const auto file = dir / "F.RR";
    writeBytes(file, pattern(100, 1));
    // A backup from an earlier save is already there, with contents of its own. A successful save
    // writes over it, and a failed one has to leave it as it was.
    writeBytes(dir / "F.RR~", pattern(7, 9));
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const DWORD before = attributesOf(file) & kKept;
    FailingFileSystem fs(c.call, c.error);
    fs.withoutHardLinks = c.withoutHardLinks;
    ReplaceResult result;
    {
      InputFile loaded = opened(file, fs);
      result = platform::replaceFile(
          loaded.resolvedPath(), &loaded, platform::Overwrite::loadedFile,
          [](ByteSink& sink) { return sink.append(pattern(300, 2)); }, fs, "~");
    }
    EXPECT_EQ(result.outcome, c.outcome);
    // In the two cases that succeed the table holds 0, so this also checks that no error is left
    // over from the hard link that was refused on the way.
    EXPECT_EQ(result.error.code, static_cast<int>(c.error));
    // The last six characters are the backslash and F.RR~. The path of the backup is reported in
    // each case, also when making it failed.
    EXPECT_EQ(result.backup.substr(result.backup.size() - 6), "\\F.RR~");
    const bool replaced = c.outcome == Outcome::replaced;
    // Both names are checked together: either the new contents are under the name and the old ones
    // in the backup, or both files are as before.
    EXPECT_EQ(readBytes(file), replaced ? pattern(300, 2) : pattern(100, 1));
    EXPECT_EQ(readBytes(dir / "F.RR~"), replaced ? pattern(100, 1) : pattern(7, 9));
    if (replaced) {
      // Holds for the second name and for the copy alike; a copy has to be given the attributes,
      // as it is a new file.
      EXPECT_EQ(attributesOf(dir / "F.RR~") & kKept, before);
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"F.RR", "F.RR~"}));
  }
}

TEST(WindowsReplace, WhereTheMoveIsRefusedReplaceFileTakesOverAndLeavesNoBackup) {
  for (const DWORD error : {static_cast<DWORD>(ERROR_ACCESS_DENIED), static_cast<DWORD>(ERROR_SHARING_VIOLATION)}) {
    SCOPED_TRACE(error);
    ScratchDir dir;
    const auto file = dir / "F.RR";
    writeBytes(file, pattern(100, 1));
    // With "move" both the rename by handle and the move by name are refused, while the call to
    // replaceFile goes through to the system. The save can succeed only by that last way.
    FailingFileSystem fs("move", error);
    {
      InputFile loaded = opened(file, fs);
      EXPECT_EQ(replaceLoaded(loaded, pattern(300, 2), fs).outcome, Outcome::replaced);
    }
    EXPECT_EQ(readBytes(file), pattern(300, 2));
    // No backup was asked for, so nothing under another name may remain after replaceFile has done
    // the exchange.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
  }
}

// A name that has no file when the save begins: a file that another program
// makes there meanwhile is left as it is.
TEST(WindowsReplace, ANewFileDoesNotReplaceOneMadeUnderItsNameMeanwhile) {
  ScratchDir dir;
  const auto out = dir / "NEW.RR";
  // No call fails in this file system; it is used for its hook alone.
  FailingFileSystem fs("", 0);
  // Runs just before the new file takes its name, when the save has already found the name free.
  // The final step itself must therefore refuse to replace a file; looking beforehand is not
  // enough.
  fs.beforeRename = [&out] { writeBytes(out, pattern(40, 4)); };
  const ReplaceResult result = platform::replaceFile(
      fixture::utf8Name(out), nullptr, platform::Overwrite::pathTarget,
      [](ByteSink& sink) { return sink.append(pattern(30, 3)); }, fs);
  EXPECT_EQ(result.outcome, Outcome::createdMeanwhile);
  // Also shows that the hook ran, since these 40 bytes are written nowhere else.
  EXPECT_EQ(readBytes(out), pattern(40, 4));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"NEW.RR"});
}

// A save onto a name whose file another run holds locked waits until it is
// let go, with an input loaded or without one; while it waits, the input's
// lock is let go of. (The other run is another handle of this process here:
// Windows keeps each handle's lock from every other handle.)
TEST(WindowsReplace, AFileAtTheNameIsLockedAndAnotherLockIsWaitedFor) {
  for (const bool withInput : {false, true}) {
    SCOPED_TRACE(withInput ? "an input loaded" : "nothing loaded");
    ScratchDir dir;
    const auto out = dir / "OUT.RR";
    writeBytes(out, pattern(10, 1));
    writeBytes(dir / "IN.RR", pattern(20, 2));
    InputFile input;
    if (withInput) input = opened(dir / "IN.RR");
    // Returns a handle that holds the lock, or INVALID_HANDLE_VALUE if the file cannot be opened
    // or locked. The caller closes the handle, and that lets the lock go. With
    // LOCKFILE_FAIL_IMMEDIATELY in flags it answers at once; without it, it waits.
    const auto lockWhole = [](const std::filesystem::path& path, DWORD flags) {
      const HANDLE handle =
          ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
      OVERLAPPED whole{};
      if (handle != INVALID_HANDLE_VALUE && ::LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole)) return handle;
      if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
      return INVALID_HANDLE_VALUE;
    };
    const HANDLE other = lockWhole(out, LOCKFILE_EXCLUSIVE_LOCK);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Read here while the save thread may be writing it, hence atomic. The result needs no such
    // care, as it is read only after join.
    std::atomic<bool> done{false};
    ReplaceResult result;
    std::thread save([&] {
      result =
          platform::replaceFile(fixture::utf8Name(out), withInput ? &input : nullptr, platform::Overwrite::pathTarget,
                                [](ByteSink& sink) { return sink.append(pattern(30, 3)); });
      done = true;
    });
    // Gives the save time to reach the wait. With an input loaded, its lock has to be gone by the
    // end of this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    EXPECT_EQ(readBytes(out), pattern(10, 1));
    // Asks without waiting, so an input that is still locked shows up as a failed check and not as
    // a test that hangs.
    const HANDLE inputLock = lockWhole(dir / "IN.RR", LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY);
    EXPECT_NE(inputLock, INVALID_HANDLE_VALUE);
    // Closed again at once, so that this probe does not stand in the way if the save locks its
    // input again after the wait.
    if (inputLock != INVALID_HANDLE_VALUE) ::CloseHandle(inputLock);
    ::CloseHandle(other);
    // The save can end only after the other handle was closed on the line before; joining first
    // would wait forever.
    save.join();
    EXPECT_EQ(result.outcome, Outcome::replaced);
    EXPECT_EQ(readBytes(out), pattern(30, 3));
  }
}

TEST(WindowsReplace, ANewFileIsMadeUnderTheNameAsGivenAndIsNotHidden) {
  ScratchDir dir;
  // No file has this name yet, so nothing can be opened to find a full path, and the save has to
  // work with the name it is given.
  const std::string name = fixture::utf8Name(dir / "NEW.RR");
  const auto data = pattern(50, 3);
  EXPECT_EQ(platform::replaceFile(name, nullptr, platform::Overwrite::pathTarget,
                                  [&data](ByteSink& sink) { return sink.append(data); })
                .outcome,
            Outcome::replaced);
  EXPECT_EQ(readBytes(dir / "NEW.RR"), data);
  // There is no old file whose attributes could be taken over, so a hidden result could only come
  // from the way the save made its temporary file.
  EXPECT_EQ(attributesOf(dir / "NEW.RR") & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"NEW.RR"});
}

}  // namespace
