/*
 * Runs the same bytes through the loader once per car storage and renders a successful load into
 * one string per view. Each run starts and ends with a state reset, so the second does not build
 * on the first. The two results are then compared field by field, and the first difference decides
 * the answer: messages, then load status, then views.
 */
#include "dump_checks.h"

#include <array>
#include <memory>

#include "capture.h"
#include "dump/json_view.h"
#include "dump/jsonl_view.h"
#include "dump/output.h"
#include "dump/svg_view.h"
#include "dump/text_view.h"
#include "dump/walk.h"
#include "rrfile/container.h"

namespace fixture {
namespace {

using MakeView = std::unique_ptr<DumpView> (*)(Output&);

struct Dumped {
  std::string printed;
  bool loaded = false;
  // Indexed like kViews in dumpWith and kNames in checkDumpStoragesAgree, so the three arrays must
  // keep the same order and length. After a failed load the strings stay empty.
  std::array<std::string, 4> views;
};

Dumped dumpWith(CarStorage storage, std::span<const std::byte> bytes) {
  static constexpr std::array<MakeView, 4> kViews{
      [](Output& out) { return makeTextView(out, kTextViewCharset); },
      [](Output& out) { return makeJsonView(out); },
      [](Output& out) { return makeJsonLinesView(out); },
      [](Output& out) { return makeSvgView(out, kPictureCharset); },
  };
  Dumped dumped;
  dumped.printed = captureStdout([&] {
    resetState();
    dumped.loaded = loadRrImage(bytes, "FUZZ.RR", storage).loaded;
    if (!dumped.loaded) return;
    for (std::size_t i = 0; i < kViews.size(); ++i) {
      Output out(dumped.views[i]);
      walkLoadedFile("FUZZ.RR", *kViews[i](out));
    }
  });
  resetState(false);
  return dumped;
}

}  // namespace

std::string checkDumpStoragesAgree(std::span<const std::byte> bytes) {
  const Dumped decoded = dumpWith(CarStorage::decoded, bytes);
  const Dumped inPlace = dumpWith(CarStorage::inPlace, bytes);
  if (inPlace.printed != decoded.printed) return "the messages differ";
  if (inPlace.loaded != decoded.loaded) return "one loads and the other does not";
  static constexpr std::array<const char*, 4> kNames{"text", "JSON", "JSON Lines", "SVG"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (inPlace.views[i] != decoded.views[i]) return std::string("the ") + kNames[i] + " views differ";
  }
  return "";
}

}  // namespace fixture
