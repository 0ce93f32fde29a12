// Another program stores into the loaded file through a shared mapping at a
// chosen call of the save. Such a store changes neither the modification nor
// the change time once its page has been written before (the page stays
// writable, so no fault tells the system), so the file's stamp passes the
// last look before the rename; only a comparison of the bytes the save takes
// again from the file with those the load checked can tell. The run refuses
// (the file as the other program left it, nothing else written), or saves
// what it would have saved without the store, from bytes it took before the
// store and checked; never anything else. Every save path:
// in place with an unnamed and with a named new file, -o, a stream, the
// backup made by a copy; a small file (whose pages stay mapped) and a large
// one (whose pages the save reads from the file).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "driver/run.h"
#include "faulty_file_system.h"
#include "files.h"
#include "platform/posix/linux_calls.h"
#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;

std::vector<std::byte> bytesOf(const std::string& text) {
  std::vector<std::byte> bytes(text.size());
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

// A layout whose exchanges all fall in its first train, so that every other
// train is copied from the file as it is: cars of kind 0 elsewhere.
fixture::RrSpec onlyTheFirstTrainMoves(fixture::RrSpec spec) {
  for (std::size_t t = 1; t < spec.trains.size(); ++t) {
    for (fixture::CarSpec& car : spec.trains[t].cars) car.kind = 0;
  }
  return spec;
}

// A few blocks of the save's checks (rrfile/input_check.h), and fewer
// megabytes than a run keeps mapped.
fixture::RrSpec smallLayout() {
  fixture::RrSpec spec = fixture::sampleSpec();
  spec.trains.clear();
  for (int t = 0; t < 4; ++t) {
    fixture::TrainSpec train{.storedWord1 = 1, .storedByte = 2, .storedWord2 = 3, .cars = {}};
    for (int c = 0; c < 2000; ++c) train.cars.push_back({.kind = 7, .name = "Car " + std::to_string(t * 10 + c)});
    spec.trains.push_back(train);
  }
  return onlyTheFirstTrainMoves(spec);
}

// More than the few megabytes whose pages a run keeps mapped.
fixture::RrSpec largeLayout() { return onlyTheFirstTrainMoves(fixture::largeSpec(600, 1000)); }

// Where the last car's name length is: a byte in the last train.
std::size_t lastNameLength(const fixture::RrSpec& spec) {
  const std::vector<std::byte> bytes = fixture::writeRr(spec);
  fixture::RrSpec shorter = spec;
  const std::string& name = spec.trains.back().cars.back().name;
  shorter.trains.back().cars.back().name.clear();
  const std::size_t trailer = fixture::layoutOf(shorter).trailerAt;
  EXPECT_EQ(trailer + name.size(), fixture::layoutOf(spec).trailerAt);
  return trailer - 1;
}

// The loaded file mapped shared, as another program holds it, with a byte
// stored once before the run, so that its page is already written.
class SharedMapping {
 public:
  SharedMapping(const std::string& path, std::size_t at) : at_(at) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd_, &info);
    size_ = static_cast<std::size_t>(info.st_size);
    bytes_ = static_cast<unsigned char*>(::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0));
    if (bytes_ == MAP_FAILED) bytes_ = nullptr;
    // A store the compiler may not leave out: the same value again.
    if (bytes_ != nullptr) static_cast<volatile unsigned char*>(bytes_)[at_] = bytes_[at_];
  }
  ~SharedMapping() {
    if (bytes_ != nullptr) ::munmap(bytes_, size_);
    ::close(fd_);
  }
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;

  bool mapped() const { return bytes_ != nullptr; }
  // The store, and whether the file's times stayed as they were.
  bool store(unsigned char value) {
    const struct stat before = times();
    bytes_[at_] = value;
    const struct stat after = times();
    return before.st_mtim.tv_sec == after.st_mtim.tv_sec && before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec && before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
  }

 private:
  struct stat times() const {
    struct stat info {};
    ::fstat(fd_, &info);
    return info;
  }
  int fd_ = -1;
  std::size_t at_;
  std::size_t size_ = 0;
  unsigned char* bytes_ = nullptr;
};

enum class Path { inPlace, namedNewFile, output, stream, backupCopy };

struct Case {
  const char* what;
  Path path;
  bool large;
  const char* call;  // the call just before which the other program stores
  int nth;           // the how-manieth of its name
};

const char* createCall() { return CARSHUFL_LINUX_CALLS ? "open unnamed" : "mkstemp"; }

class SharedStores : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override { fixture::resetState(false); }

  fixture::ScratchDir dir_;
};

// What a run left: its exit status, what it printed, and the bytes it saved
// (the file, OUT, or what went to standard output).
struct Ran {
  int status = -1;
  fixture::Printed printed;
  std::vector<std::byte> saved;
  std::vector<std::string> entries;
};

TEST_P(SharedStores, AreNeverSaved) {
  const Case& c = GetParam();
  const std::string path = (dir_ / "F.RR").string();
  const std::string out = (dir_ / "OUT.RR").string();
  const fixture::RrSpec spec = c.large ? largeLayout() : smallLayout();
  const std::size_t at = lastNameLength(spec);
  std::vector<std::string> args{"carshufl", "--seed", "3"};
  if (c.path == Path::output) args.insert(args.end(), {"-o", out});
  if (c.path == Path::stream) args.insert(args.end(), {"-o", "-"});
  if (c.path == Path::backupCopy) args.emplace_back("-b");
  args.push_back(path);
  const auto run = [&](fixture::FaultyFileSystem& fs) {
    fs.withoutUnnamedFiles = c.path == Path::namedNewFile;
    fs.withoutHardLinks = c.path == Path::backupCopy;
    fixture::resetState(false);
    Ran ran;
    ran.printed = fixture::captureOutput([&] { ran.status = runCarshufl(args, fs); });
    ran.saved = c.path == Path::output   ? readBytes(out)
                : c.path == Path::stream ? bytesOf(ran.printed.out)
                                         : readBytes(path);
    ran.entries = dir_.entries();
    return ran;
  };

  // The run with no other program: what a save of the bytes as they were
  // holds.
  fixture::writeBytes(path, fixture::writeRr(spec));
  fixture::FaultyFileSystem alone;
  const Ran clean = run(alone);
  ASSERT_EQ(clean.status, 0);
  for (const std::string& entry : clean.entries) {
    if (entry != "F.RR") std::filesystem::remove(dir_ / entry);
  }

  fixture::writeBytes(path, fixture::writeRr(spec));
  SharedMapping other(path, at);
  ASSERT_TRUE(other.mapped());
  fixture::FaultyFileSystem fs;
  int seen = 0;
  bool stored = false;
  bool timesKept = false;
  std::vector<std::byte> leftByOther;
  fs.beforeCall = [&](const std::string& name) {
    if (stored || name != c.call || ++seen != c.nth) return;
    // The name's length, one longer: the next car would begin a byte late.
    timesKept = other.store(static_cast<unsigned char>(std::to_integer<unsigned>(readBytes(path)[at]) + 1));
    stored = true;
    leftByOther = readBytes(path);
  };
  const Ran got = run(fs);

  ASSERT_TRUE(stored) << "no call " << c.call;
  if (!timesKept) GTEST_SKIP() << "this system changed the file's times for a store to a written page";
  // Every case stores into a block that the save has not taken yet: it must
  // refuse. A save would have to be what the run checked, as without the
  // other program.
  EXPECT_EQ(got.status, 1);
  if (got.status == 0) {
    EXPECT_EQ(got.saved, clean.saved);
    EXPECT_EQ(got.entries, clean.entries);
    return;
  }
  EXPECT_EQ(got.status, 1);
  const std::string changed = "carshufl: " + path + ": the file was changed by another program while it was read; ";
  switch (c.path) {
    case Path::inPlace:
    case Path::namedNewFile:
    case Path::backupCopy:
      EXPECT_EQ(got.printed.out, "Randomizing " + path + "\nError writing file " + path + "\n");
      EXPECT_EQ(got.printed.err, changed + "it was not replaced\n");
      break;
    case Path::output:
      EXPECT_EQ(got.printed.out, "Randomizing " + path + "\nError writing file " + out + "\n");
      EXPECT_EQ(got.printed.err, changed + out + " was not written\n");
      break;
    case Path::stream:
      EXPECT_EQ(got.printed.out, "");
      EXPECT_EQ(got.printed.err, "Randomizing " + path + "\nError writing file -\n" + changed + "- was not written\n");
      break;
  }
  EXPECT_EQ(readBytes(path), leftByOther);
  EXPECT_EQ(got.entries, std::vector<std::string>{"F.RR"});
}

INSTANTIATE_TEST_SUITE_P(EverySavePath, SharedStores,
                         ::testing::Values(Case{"InPlace", Path::inPlace, false, createCall(), 1},
                                           Case{"InPlaceWhileTheLargeFileIsCopied", Path::inPlace, true, "write", 2},
                                           Case{"InPlaceWithANamedNewFile", Path::namedNewFile, false, "mkstemp", 1},
                                           Case{"ToAnOutput", Path::output, false, createCall(), 1},
                                           Case{"ToAnOutputWhileTheLargeFileIsCopied", Path::output, true, "write", 2},
                                           Case{"ToAStreamWhileTheLargeFileIsCopied", Path::stream, true, "pread", 3},
                                           Case{"WithABackupCopy", Path::backupCopy, false, createCall(), 1}),
                         [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.what); });

}  // namespace
