// rrpack on documents built to exhaust it: a list, a string or a key far
// beyond the format's limit, millions of keys that are no fields. Each is
// refused with its fault as it streams, never held: the documents are made a
// buffer at a time and never held by the tests either.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "documents.h"
#include "pack/json_image.h"
#include "samples.h"
#include "sanitized.h"
#include "tool_runner.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

using fixture::MadeDocument;

// The sample's JSON, cut at the first place where what follows begins.
struct Split {
  std::string before;
  std::string after;
};
Split splitAfter(const std::string& document, const std::string& what) {
  const std::size_t at = document.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  const std::size_t end = at == std::string::npos ? 0 : at + what.size();
  return {document.substr(0, end), document.substr(end)};
}

std::string sampleJson() {
  const std::string json = fixture::jsonDumpOf(fixture::writeRr(fixture::sampleSpec()));
  fixture::resetState(false);
  return json;
}

// The sample as rrdump --jsonl prints it: its first figure on line 3, its
// first car on line 15, its last train on line 26 and its last car on 28.
std::string sampleLines() {
  const std::string lines = fixture::jsonLinesDumpOf(fixture::writeRr(fixture::sampleSpec()));
  fixture::resetState(false);
  return lines;
}

std::string keyOf(std::uint64_t i) {
  char key[32];
  std::snprintf(key, sizeof key, "\"k%08llu\":0,", static_cast<unsigned long long>(i));
  return key;
}

// A hostile document at a scale, and the faults rrpack gives for it: a list
// too long, a string or a key too long, and a record whose faults never end
// (keys that are not its fields, a field given again and again, point after
// point that is none).
struct Hostile {
  std::string label;
  MadeDocument document;
  std::vector<std::string> faults;
  std::uint64_t faultCount;
};

// The sample's first figure has 3 points, its first car the name
// "Engine 4-6-2"; each document adds what it is named for.
std::vector<Hostile> hostileDocuments(std::uint64_t points, std::uint64_t textBytes, std::uint64_t keys) {
  const std::string sample = sampleJson();
  std::vector<Hostile> documents;
  {
    const Split at = splitAfter(sample, "\"points\":[");
    const std::string listed = std::to_string(points + 3);
    documents.push_back(
        {"a list of points",
         MadeDocument().then(at.before).repeated(points, "[0,0],").then(at.after),
         {".firstFigures[0].points: " + listed + " points do not fit one list (at most 16383, within 64 KB)",
          ".firstFigures[0].pointCount: 3 does not match the " + listed + " points listed"},
         2});
  }
  {
    const Split at = splitAfter(sample, "\"name\":\"");
    documents.push_back({"a name",
                         MadeDocument().then(at.before).repeated(textBytes, "A").then(at.after),
                         {".trains[0].cars[0].name: a string of " + std::to_string(textBytes + 12) +
                          " bytes is longer than any field holds"},
                         1});
  }
  {
    const Split at = splitAfter(sample, "{");
    documents.push_back({"a key",
                         MadeDocument().then(at.before + "\"").repeated(textBytes, "A").then("\":0," + at.after),
                         {".: \"" + std::string(40, 'A') + "...\" (" + std::to_string(textBytes) +
                          " bytes) is not a field of the file"},
                         1});
  }
  {
    const Split at = splitAfter(sample, "{");
    std::vector<std::string> faults;
    for (std::uint64_t i = 0; i < kMostFaultsShown; ++i) {
      faults.push_back(".: \"" + keyOf(i).substr(1, 9) + "\" is not a field of the file");
    }
    documents.push_back(
        {"keys that are no fields", MadeDocument().then(at.before).repeated(keys, keyOf).then(at.after), faults, keys});
  }
  {
    const Split at = splitAfter(sample, "\"Engine 4-6-2\"");
    std::vector<std::string> faults(kMostFaultsShown, ".trains[0].cars[0]: \"kind\" is given twice");
    documents.push_back({"a key given again and again",
                         MadeDocument().then(at.before).repeated(keys, ",\"kind\":0").then(at.after), faults, keys});
  }
  {
    const Split at = splitAfter(sample, "\"points\":[");
    const std::string listed = std::to_string(points + 3);
    std::vector<std::string> faults = {
        ".firstFigures[0].points: " + listed + " points do not fit one list (at most 16383, within 64 KB)",
        ".firstFigures[0].pointCount: 3 does not match the " + listed + " points listed"};
    for (std::size_t i = 0; faults.size() < kMostFaultsShown; ++i) {
      faults.push_back(".firstFigures[0].points[" + std::to_string(i) + "]: an [x, y] point is needed");
    }
    documents.push_back({"points that are none",
                         MadeDocument().then(at.before).repeated(points, "[0],").then(at.after), faults, 2 + points});
  }
  // The same as JSON Lines, and lines without end.
  const std::string lines = sampleLines();
  {
    const Split at = splitAfter(lines, "\"points\":[");
    const std::string listed = std::to_string(points + 3);
    documents.push_back(
        {"a list of points on a line",
         MadeDocument().then(at.before).repeated(points, "[0,0],").then(at.after),
         {"line 3: .firstFigures[0].points: " + listed + " points do not fit one list (at most 16383, within 64 KB)",
          "line 3: .firstFigures[0].pointCount: 3 does not match the " + listed + " points listed"},
         2});
  }
  {
    const Split at = splitAfter(lines, "\"name\":\"");
    documents.push_back({"a name on a line",
                         MadeDocument().then(at.before).repeated(textBytes, "A").then(at.after),
                         {"line 15: .trains[0].cars[0].name: a string of " + std::to_string(textBytes + 12) +
                          " bytes is longer than any field holds"},
                         1});
  }
  {
    const Split at = splitAfter(lines, "{\"path\":\".header\",");
    std::vector<std::string> faults;
    for (std::uint64_t i = 0; i < kMostFaultsShown; ++i) {
      faults.push_back("line 2: .header: \"" + keyOf(i).substr(1, 9) + "\" is not a field of the header");
    }
    documents.push_back({"keys that are no fields on a line",
                         MadeDocument().then(at.before).repeated(keys, keyOf).then(at.after), faults, keys});
  }
  {
    // One train's cars, line after line, far beyond what its list holds.
    const Split at = splitAfter(lines, "\"Gondola with a rather long descriptive name\"}\n");
    const std::string car = at.before.substr(at.before.rfind("{\"path\""));
    const std::string fields = car.substr(car.find("\",") + 2);
    const std::uint64_t cars = keys / 4;
    documents.push_back(
        {"a train's car lines",
         MadeDocument()
             .then(at.before)
             .repeated(cars, [fields](std::uint64_t i) {
               return "{\"path\":\".trains[3].cars[" + std::to_string(i + 2) + "]\"," + fields;
             })
             .then(at.after),
         {"line 26: .trains[3].cars: " + std::to_string(cars + 2) +
          " cars do not fit one list (at most 2047, within 64 KB)"},
         1});
  }
  return documents;
}

TEST(RrPackBounded, AListATextOrAKeyBeyondTheFormatsLimitIsRefusedAsItStreams) {
  for (const Hostile& hostile : hostileDocuments(200'000, 2'000'000, 100'000)) {
    SCOPED_TRACE(hostile.label);
    const JsonImage image = rrImageFromJson(hostile.document.source());
    EXPECT_EQ(image.faults, hostile.faults);
    EXPECT_EQ(image.faultCount, hostile.faultCount);
    EXPECT_TRUE(image.bytes.empty());
  }
}

// The built rrpack reads each document from a pipe, at the size of the
// measures in the README, with an address space of 16 MiB: every one would
// take hundreds of megabytes if it were held (the sample it is made from is
// an RR file of 2 KB).
TEST(RrPackBounded, TheBuiltToolRefusesEachWithinAFewMegabytes) {
#if defined(CARSHUFL_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit a small address space";
#elif defined(_WIN32)
  GTEST_SKIP() << "no limit on a process's address space on Windows";
#else
  constexpr std::size_t kAddressSpace = std::size_t{16} << 20;
  fixture::ScratchDir dir;
  for (const Hostile& hostile : hostileDocuments(16'000'000, std::uint64_t{100} << 20, 4'000'000)) {
    SCOPED_TRACE(hostile.label);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    std::thread writer([&hostile, in = pipe[1]] {
      // A reader that stops early makes a write fail, not end the tests.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      hostile.document.writeTo(in);
      ::close(in);
    });
    fixture::RunResult run;
    std::optional<fixture::RunningTool> rrpack;
    try {
      rrpack.emplace(RRPACK_PATH, std::vector<std::string>{"-", "OUT.RR"}, dir.path(),
                     fixture::RunAs{.memoryLimit = kAddressSpace, .input = "/dev/fd/" + std::to_string(pipe[0])});
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
    ::close(pipe[0]);  // rrpack's standard input is its own now, and the writer stops when it goes
    if (rrpack) run = rrpack->wait();
    writer.join();
    std::string err;
    for (const std::string& fault : hostile.faults) err += "rrpack: -: " + fault + "\n";
    if (hostile.faultCount > 1) err += "rrpack: -: " + std::to_string(hostile.faultCount) + " faults found";
    if (hostile.faultCount > hostile.faults.size()) err += "; the first 20 are shown";
    if (hostile.faultCount > 1) err += "\n";
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
  }
#endif
}

}  // namespace
