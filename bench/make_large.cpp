// make_large: writes a large RR file for the benchmarks and the page.
//   make_large [OPTION]... [FILE [TRAINS [CARS_PER_TRAIN]] [SHAPE]]
// FILE is LARGE.RR unless named; SHAPE (a word, after FILE or after the
// counts) says which cars take part in a shuffle, how names are stored, or
// that the figures hold the most points a load can hold; --help lists the
// shapes. The file is written by the same safe replace as carshufl's save.
// A wrong command line is exit 2, a failed write exit 1.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "driver/file_name.h"
#include "platform/console.h"
#include "platform/replace.h"
#include "rrfile/causes.h"
#include "rrfile/quoting.h"
#include "samples.h"

namespace {

constexpr const char* kProgram = "make_large";

constexpr cli::Tool kTool{kProgram,
                          "[FILE [TRAINS [CARS_PER_TRAIN]] [SHAPE]]",
                          "Write FILE (LARGE.RR when none is named), an RR file for the benchmarks, with\n"
                          "TRAINS trains of CARS_PER_TRAIN cars (2000 of 1000, point-heavy 10 of 10).\n",
                          {},
                          2};

enum class Shape { plain, lastEligible, tenthEligible, oneEligible, tenEligible, zeroNames, pointHeavy };

struct ShapeName {
  std::string_view name;
  Shape shape;
  std::string_view help;
};

constexpr ShapeName kShapes[] = {
    {"plain", Shape::plain, "cars of every kind, names as a save writes them"},
    {"last-eligible", Shape::lastEligible, "only the last car of each train takes part in a shuffle"},
    {"tenth-eligible", Shape::tenthEligible, "only the last car of every tenth train takes part"},
    {"one-eligible", Shape::oneEligible, "only one car of all takes part: the middle one of the\nmiddle train"},
    {"ten-eligible", Shape::tenEligible,
     "only ten cars take part: the middle ones of ten trains\nspread over the list"},
    {"zero-names", Shape::zeroNames, "every name holds a zero byte, so every car is saved anew"},
    {"point-heavy", Shape::pointHeavy,
     "the most points a load holds: 2,040 point lists of\n"
     "16,383 points (2,044 with 3 trains or fewer), 1,638 pieces"},
};

std::optional<Shape> shapeOf(std::string_view name) {
  for (const ShapeName& known : kShapes) {
    if (name == known.name) return known.shape;
  }
  return std::nullopt;
}

std::string shapeList() {
  std::string list;
  for (const ShapeName& known : kShapes) list.append(list.empty() ? "" : ", ").append(known.name);
  return list;
}

// The help: the family's, then the shapes and a word on the name.
std::string helpText() {
  constexpr std::size_t kHelpColumn = 21;
  std::string text = cli::helpText(kTool);
  text += "\nSHAPE is plain unless named:\n";
  for (const ShapeName& known : kShapes) {
    std::string line = "  " + std::string(known.name);
    line.append(kHelpColumn - line.size(), ' ');
    for (const char c : known.help) {
      line += c;
      if (c == '\n') line.append(kHelpColumn, ' ');
    }
    text += line + "\n";
  }
  text +=
      "\ncarshufl upper-cases the file name it is given: a FILE in lower case is\n"
      "written as named, and standard error says which name carshufl opens.\n";
  return text;
}

// A name or an argument as a message shows it: every byte that is not
// printable ASCII escaped; within a sentence, between single quotes.
std::string escaped(std::string_view text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}
std::string shown(std::string_view text) { return "'" + escaped(text) + "'"; }

// A count as the file stores it: a signed word, so 0 to 32767.
bool countOf(std::string_view text, int& count) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc{} && end == text.data() + text.size() && count >= 0 &&
         count <= std::numeric_limits<std::int16_t>::max();
}

// Whether the car at i of train t is one of those that take part when only
// one or ten do: the middle car of the middle train, or of ten trains spread
// evenly from the first.
bool takesPartAlone(const fixture::RrSpec& spec, Shape shape, std::size_t t, std::size_t i) {
  const std::size_t trains = spec.trains.size();
  const std::size_t chosen = shape == Shape::oneEligible ? 1 : 10;
  const std::size_t apart = std::max<std::size_t>(trains / chosen, 1);
  const bool train = shape == Shape::oneEligible ? t == trains / 2 : t % apart == 0 && t / apart < chosen;
  return train && i == spec.trains[t].cars.size() / 2;
}

// Kinds 0, 1 and 2 never take part in a shuffle.
void reshape(fixture::RrSpec& spec, Shape shape) {
  for (std::size_t t = 0; t < spec.trains.size(); ++t) {
    auto& cars = spec.trains[t].cars;
    for (std::size_t i = 0; i < cars.size(); ++i) {
      auto& car = cars[i];
      switch (shape) {
        case Shape::plain:
        case Shape::pointHeavy:
          break;
        case Shape::lastEligible:
        case Shape::tenthEligible: {
          const bool takesPart = i + 1 == cars.size() && (shape == Shape::lastEligible || t % 10 == 0);
          car.kind = static_cast<std::uint8_t>(takesPart ? 3 + car.kind % 8 : car.kind % 3);
          break;
        }
        case Shape::oneEligible:
        case Shape::tenEligible:
          car.kind = static_cast<std::uint8_t>(takesPartAlone(spec, shape, t, i) ? 3 + car.kind % 8 : car.kind % 3);
          break;
        case Shape::zeroNames:
          car.name.insert(car.name.size() / 2, 1, '\0');
          break;
      }
    }
  }
}

// The most of each the file and the registry allow. A point list holds at
// most 16,383 points (its block stays below 64 KB) and takes two registry
// arrays (the points and their mapped copy); a train with cars takes one. The
// table holds at most 4,095 arrays, of which a load needs four besides: the
// lists and the one it builds while it replaces a list. So 10 trains with
// cars leave room for 2,040 point lists, and 3 or fewer for 2,044, which a
// full first figure list (2,047 records of 32 bytes) does not limit further.
// 1,638 pieces fill the piece list's block.
constexpr int kTableLimit = 4095;
constexpr int kLoadArrays = 4;
constexpr int kHeavyFiguresMost = 2044;
constexpr int kHeavyPoints = 16383;
constexpr int kHeavyPieces = 1638;

int heavyFigures(const fixture::RrSpec& spec) {
  int trainsWithCars = 0;
  for (const auto& train : spec.trains) trainsWithCars += train.cars.empty() ? 0 : 1;
  return std::clamp((kTableLimit - kLoadArrays - trainsWithCars) / 2, 0, kHeavyFiguresMost);
}

// A spiral of kHeavyPoints points around (cx, cy) growing to a radius of 500,
// with a little noise: the unit circle comes from Minsky's integer rotation,
// so every machine writes the same bytes.
fixture::FigureSpec spiralFigure(int f) {
  const int cx = -31500 + (f % 64) * 1000;
  const int cy = -31000 + (f / 64) * 2000;
  constexpr int kUnit = 1 << 14;
  fixture::FigureSpec figure{.kind = 2,
                             .attribute1 = static_cast<std::uint8_t>(f % 256),
                             .attributeWord = static_cast<std::uint16_t>(f),
                             .bounds = {static_cast<std::int16_t>(cx - 520), static_cast<std::int16_t>(cy - 520),
                                        static_cast<std::int16_t>(cx + 520), static_cast<std::int16_t>(cy + 520)}};
  figure.points.reserve(kHeavyPoints);
  std::minstd_rand noise(static_cast<std::minstd_rand::result_type>(f + 1));
  int x = kUnit;
  int y = 0;
  for (int p = 0; p < kHeavyPoints; ++p) {
    const int radius = 20 + p * 480 / kHeavyPoints;
    const auto jitter = [&noise] { return static_cast<int>(noise() % 5) - 2; };
    figure.points.push_back({static_cast<std::int16_t>(cx + x * radius / kUnit + jitter()),
                             static_cast<std::int16_t>(cy + y * radius / kUnit + jitter())});
    x -= y / 64;
    y += x / 64;
  }
  return figure;
}

// The first figure list as many long point lists as a load can hold beside
// the trains, the piece list full, every third
// piece with an extension.
void makePointHeavy(fixture::RrSpec& spec) {
  spec.firstFigures.clear();
  const int figures = heavyFigures(spec);
  spec.firstFigures.reserve(static_cast<std::size_t>(figures));
  for (int f = 0; f < figures; ++f) spec.firstFigures.push_back(spiralFigure(f));
  const auto extended = [&spec] {
    for (const auto& piece : spec.pieces) {
      if (piece.kind == 1) return piece;
    }
    return fixture::PieceSpec{.kind = 1};
  }();
  const fixture::PieceSpec plain{.kind = 3, .wordsA = {1, 2, 3}, .wordsB = {4, 5, 6}, .flag = 4};
  spec.pieces.clear();
  for (int p = 0; p < kHeavyPieces; ++p) {
    fixture::PieceSpec piece = p % 3 == 0 ? extended : plain;
    const auto at = static_cast<std::int16_t>(p * 20 - 16000);
    piece.pointA = {at, static_cast<std::int16_t>(-at)};
    piece.pointB = {static_cast<std::int16_t>(at + 10), static_cast<std::int16_t>(5 - at)};
    spec.pieces.push_back(piece);
  }
}


// What the command line asks for.
struct Request {
  std::string path = "LARGE.RR";
  int trains = 0;
  int cars = 0;
  Shape shape = Shape::plain;
};

// Reads the operands into request; gives the mistake, or none.
std::optional<std::string> readOperands(const std::vector<std::string>& operands, Request& request) {
  if (!operands.empty()) request.path = operands[0];
  if (request.path == "-") return "FILE " + shown(request.path) + ": make_large writes a file, not standard output";
  std::vector<std::string_view> counts;
  std::optional<Shape> shape;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    const std::string& arg = operands[i];
    const bool word = arg.find_first_of("+-0123456789") != 0;
    if (word && !shape) {
      shape = shapeOf(arg);
      if (!shape) return "no such shape " + shown(arg) + ": the shapes are " + shapeList();
    } else if (word || counts.size() == 2) {
      return "extra argument " + shown(arg);
    } else {
      counts.push_back(arg);
    }
  }
  request.shape = shape.value_or(Shape::plain);
  const bool heavy = request.shape == Shape::pointHeavy;
  request.trains = heavy ? 10 : 2000;
  request.cars = heavy ? 10 : 1000;
  if (!counts.empty() && !countOf(counts[0], request.trains)) {
    return "invalid train count " + shown(counts[0]) + ": a file holds 0 to 32767 trains";
  }
  if (counts.size() > 1 && !countOf(counts[1], request.cars)) {
    return "invalid car count " + shown(counts[1]) + ": a train holds 0 to 32767 cars";
  }
  return std::nullopt;
}

int run(std::span<const std::string> args) {
  const cli::Arguments arguments = cli::parseArguments(kTool, args.subspan(args.empty() ? 0 : 1));
  if (arguments.action == cli::Arguments::Action::help) {
    std::fputs(helpText().c_str(), stdout);
    return 0;
  }
  if (const std::optional<int> status = cli::answer(kTool, arguments)) return *status;
  Request request;
  if (const std::optional<std::string> mistake = readOperands(arguments.operands, request)) {
    return cli::reportMistake(kTool, *mistake);
  }
  const std::string opened = runFileName(request.path);
  if (opened != request.path) {
    platform::printCause(kProgram, escaped(request.path),
                         "note: carshufl upper-cases the file name and opens " + shown(opened) + " instead");
  }

  fixture::RrSpec spec = fixture::largeSpec(request.trains, request.cars);
  if (request.shape == Shape::pointHeavy) makePointHeavy(spec);
  reshape(spec, request.shape);
  const std::vector<std::byte> bytes = fixture::writeRr(spec);
  SaveResult saved;
  saved.replace = platform::replaceFile(request.path, nullptr, platform::Overwrite::pathTarget,
                                        [&bytes](ByteSink& sink) { return sink.append(bytes); });
  using Outcome = platform::ReplaceResult::Outcome;
  saved.saved = saved.replace.outcome == Outcome::replaced || saved.replace.outcome == Outcome::folderNotFlushed;
  reportSave(kProgram, escaped(request.path), saved);
  if (!saved.saved) return 1;

  std::string summary = escaped(request.path) + ": " + std::to_string(bytes.size()) + " bytes, " +
                        std::to_string(request.trains) + " trains of " + std::to_string(request.cars) + " cars";
  if (request.shape == Shape::pointHeavy) {
    summary += ", " + std::to_string(spec.firstFigures.size()) + " point lists of " + std::to_string(kHeavyPoints) +
               " points";
  }
  std::puts(summary.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 1;
  try {
    status = run(platform::startConsole(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
  }
  return cli::finishOutput(kProgram, status);
}
