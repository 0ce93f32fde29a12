// Writes the JSON Schemas (draft 2020-12) of the document `rrdump --json`
// prints and of each line `rrdump --jsonl` prints, made from the record
// descriptions (rrfile/fields.h): every record's members with the shape and
// range of their values, the variant parts with the values that choose them.
//
//   make_schema OUT.json LINES.json
//
// The frame around the records (the file's name, the directory with where
// each section began, the globals block or null, each train's list of cars,
// the trailer's words) is the JSON view's own (dump/json_view.cpp); a line's
// path, and the members each line holds, the JSON Lines view's
// (dump/jsonl_view.h, rrfile/record_path.h).
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/record_path.h"
#include "rrfile/trains.h"

namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void key(Writer& w, std::string_view name) { w.Key(name.data(), static_cast<rapidjson::SizeType>(name.size())); }

void string(Writer& w, std::string_view text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void wholeRange(Writer& w, std::int64_t least, std::int64_t most) {
  key(w, "type");
  string(w, "integer");
  key(w, "minimum");
  w.Int64(least);
  key(w, "maximum");
  w.Int64(most);
}

// The schema of one whole number of form, alone or in a list.
void wholeOf(Writer& w, const JsonForm& form) {
  w.StartObject();
  if (form.eitherEnd) {
    key(w, "enum");
    w.StartArray();
    w.Int64(form.least);
    w.Int64(form.most);
    w.EndArray();
  } else {
    wholeRange(w, form.least, form.most);
  }
  w.EndObject();
}

void listOf(Writer& w, std::size_t count, const JsonForm& element) {
  key(w, "type");
  string(w, "array");
  key(w, "items");
  wholeOf(w, element);
  key(w, "minItems");
  w.Uint64(count);
  key(w, "maxItems");
  w.Uint64(count);
}

void valueOf(Writer& w, const JsonForm& form) {
  if (form.shape == JsonShape::whole) {
    wholeOf(w, form);
    return;
  }
  w.StartObject();
  switch (form.shape) {
    case JsonShape::wholes:
      listOf(w, form.count, form);
      break;
    case JsonShape::byteString:
      // Each character stands for one byte.
      key(w, "type");
      string(w, "string");
      key(w, "pattern");
      string(w, "^[\\x00-\\xff]*$");
      key(w, "minLength");
      w.Uint64(form.count);
      key(w, "maxLength");
      w.Uint64(form.count);
      break;
    case JsonShape::countedString:
      key(w, "type");
      string(w, "string");
      key(w, "pattern");
      string(w, "^[\\x01-\\xff]*$");
      key(w, "maxLength");
      w.Uint64(encoding::kLongestString);
      break;
    case JsonShape::points:
      key(w, "type");
      string(w, "array");
      key(w, "items");
      w.StartObject();
      listOf(w, form.element->count, *form.element);
      w.EndObject();
      key(w, "maxItems");
      w.Uint64(0x7FFF);
      break;
    case JsonShape::whole:
    case JsonShape::none:
      break;
  }
  w.EndObject();
}

// The values from least to most that selects takes, as ranges.
std::vector<std::pair<std::int64_t, std::int64_t>> chosenRanges(bool (*selects)(std::int64_t), std::int64_t least,
                                                                std::int64_t most) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (std::int64_t v = least; v <= most; ++v) {
    if (!selects(v)) continue;
    if (!ranges.empty() && ranges.back().second == v - 1) {
      ranges.back().second = v;
    } else {
      ranges.emplace_back(v, v);
    }
  }
  return ranges;
}

const JsonMember* memberNamed(const JsonRecordForm& form, std::string_view name) {
  for (const JsonMember& m : form.members) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// The members of part k: required when the part is there (but a list of
// points, which a count below 1 leaves out), absent when it is not.
void partMembers(Writer& w, const JsonRecordForm& form, int part, bool requiredOnly) {
  w.StartArray();
  for (const JsonMember& m : form.members) {
    if (m.part == part && (!requiredOnly || m.form->shape != JsonShape::points)) string(w, m.name);
  }
  w.EndArray();
}

// "when the selector is so, the part's members are there, else they are not".
void variantPart(Writer& w, const JsonRecordForm& form, int part) {
  const JsonPart& chosen = form.parts[static_cast<std::size_t>(part - 1)];
  w.StartObject();
  key(w, "if");
  w.StartObject();
  key(w, "required");
  w.StartArray();
  string(w, chosen.selector);
  w.EndArray();
  key(w, "properties");
  w.StartObject();
  key(w, chosen.selector);
  w.StartObject();
  if (const JsonMember* selector = memberNamed(form, chosen.selector)) {
    key(w, "anyOf");
    w.StartArray();
    for (const auto& [from, to] : chosenRanges(chosen.selects, selector->form->least, selector->form->most)) {
      w.StartObject();
      wholeRange(w, from, to);
      w.EndObject();
    }
    w.EndArray();
  } else {
    // The selector is the length of a list of the record (a train's cars).
    key(w, "minItems");
    w.Int(chosen.selects(0) ? 0 : 1);
  }
  w.EndObject();
  w.EndObject();
  w.EndObject();
  key(w, "then");
  w.StartObject();
  key(w, "required");
  partMembers(w, form, part, true);
  w.EndObject();
  key(w, "else");
  w.StartObject();
  key(w, "not");
  w.StartObject();
  key(w, "anyOf");
  w.StartArray();
  for (const JsonMember& m : form.members) {
    if (m.part != part) continue;
    w.StartObject();
    key(w, "required");
    w.StartArray();
    string(w, m.name);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.EndObject();
  w.EndObject();
}

// A record as an object of exactly its members, with frame adding the
// view's own members (name and schema) after the description's.
template <typename Frame>
void record(Writer& w, const JsonRecordForm& form, Frame&& frame, const std::vector<std::string_view>& frameKeys) {
  w.StartObject();
  key(w, "type");
  string(w, "object");
  key(w, "properties");
  w.StartObject();
  for (const JsonMember& m : form.members) {
    key(w, m.name);
    valueOf(w, *m.form);
  }
  frame();
  w.EndObject();
  key(w, "required");
  w.StartArray();
  for (const JsonMember& m : form.members) {
    if (m.part == 0) string(w, m.name);
  }
  for (const std::string_view k : frameKeys) string(w, k);
  w.EndArray();
  if (!form.parts.empty()) {
    key(w, "allOf");
    w.StartArray();
    for (int part = 1; part <= static_cast<int>(form.parts.size()); ++part) variantPart(w, form, part);
    w.EndArray();
  }
  key(w, "additionalProperties");
  w.Bool(false);
  w.EndObject();
}

void noFrame() {}

void ref(Writer& w, std::string_view name) {
  w.StartObject();
  key(w, "$ref");
  string(w, "#/$defs/" + std::string(name));
  w.EndObject();
}

void listOfRecords(Writer& w, std::string_view name) {
  w.StartObject();
  key(w, "type");
  string(w, "array");
  key(w, "items");
  ref(w, name);
  w.EndObject();
}

// The members the directory adds to an entry, and the header to its fields.
void entryFrame(Writer& w) {
  key(w, "dataType");
  w.StartObject();
  wholeRange(w, 0, kDataTypes - 1);
  w.EndObject();
  key(w, "sectionAt");
  w.StartObject();
  wholeRange(w, 0, std::int64_t{1} << 53);
  w.EndObject();
  key(w, "offsetMatches");
  w.StartObject();
  key(w, "type");
  string(w, "boolean");
  w.EndObject();
}
void directory(Writer& w) {
  key(w, "directory");
  w.StartObject();
  key(w, "type");
  string(w, "array");
  key(w, "items");
  ref(w, "entry");
  key(w, "minItems");
  w.Int(kDataTypes);
  key(w, "maxItems");
  w.Int(kDataTypes);
  w.EndObject();
}

std::string schema() {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.SetIndent(' ', 2);
  w.StartObject();
  key(w, "$schema");
  string(w, "https://json-schema.org/draft/2020-12/schema");
  key(w, "$id");
  string(w, "urn:carshufl:rrdump-json");
  key(w, "title");
  string(w, "An RR file as rrdump --json prints it");
  key(w, "description");
  string(w,
         "Every field of an RR file as the loader sees it, in file order. A string stands for bytes: each "
         "character U+0000 to U+00FF is one byte. rrpack reads this document back into the file.");
  key(w, "type");
  string(w, "object");
  key(w, "properties");
  w.StartObject();
  key(w, "file");
  w.StartObject();
  key(w, "type");
  string(w, "string");
  w.EndObject();
  key(w, "header");
  ref(w, "header");
  for (std::size_t type = 0; type < kSectionKeys.size(); ++type) {
    key(w, kSectionKeys[type]);
    listOfRecords(w, type == 1 ? "piece" : type == 3 ? "train" : "figure");
    if (type == 1) {
      key(w, "globals");
      w.StartObject();
      key(w, "oneOf");
      w.StartArray();
      ref(w, "globals");
      w.StartObject();
      key(w, "type");
      string(w, "null");
      w.EndObject();
      w.EndArray();
      w.EndObject();
    }
  }
  key(w, "trailer");
  valueOf(w, encoding::WordArray<kTrailerWords>::kJson);
  w.EndObject();
  key(w, "required");
  w.StartArray();
  for (const std::string_view k : {"file", "header", "firstFigures", "pieces", "globals", "secondFigures", "trains",
                                   "trailer"}) {
    string(w, k);
  }
  w.EndArray();
  key(w, "additionalProperties");
  w.Bool(false);

  key(w, "$defs");
  w.StartObject();
  key(w, "header");
  record(
      w, jsonFormOf<FileHeader>(kHeaderFields), [&] { directory(w); }, {"directory"});
  key(w, "entry");
  record(
      w, jsonFormOf<DirectoryEntry>(kDirectoryEntryFields), [&] { entryFrame(w); },
      {"dataType", "sectionAt", "offsetMatches"});
  key(w, "figure");
  record(w, jsonFormOf<Figure>(kFigureFields), noFrame, {});
  key(w, "piece");
  record(w, jsonFormOf<Piece>(kPieceFields), noFrame, {});
  key(w, "globals");
  record(w, jsonFormOf<GlobalsBlock>(kGlobalsFields), noFrame, {});
  key(w, "train");
  record(
      w, jsonFormOf<StoredTrain>(kTrainFields),
      [&] {
        key(w, "cars");
        listOfRecords(w, "car");
      },
      {"cars"});
  key(w, "car");
  record(w, jsonFormOf<Car>(kCarFields), noFrame, {});
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// What a line's path is, for the records of one part: ".header", or
// ".pieces[N]" for each of a list's, or ".trains[N].cars[N]" for a car.
std::string pathPattern(std::string_view keys, bool listed, bool car) {
  constexpr std::string_view kIndex = "\\[(0|[1-9][0-9]*)\\]";
  std::string pattern = "^\\.(" + std::string(keys) + ")";
  if (listed) pattern += kIndex;
  if (car) pattern += "\\." + std::string(kCarsKey) + std::string(kIndex);
  return pattern + "$";
}

void pathOf(Writer& w, const std::string& pattern) {
  key(w, kLinePathKey);
  w.StartObject();
  key(w, "type");
  string(w, "string");
  key(w, "pattern");
  string(w, pattern);
  w.EndObject();
}

// A member of the document that is no record, on a line of its own.
template <typename Value>
void memberLine(Writer& w, DocumentPart part, Value&& value) {
  const std::string_view name = documentKey(part);
  w.StartObject();
  key(w, "type");
  string(w, "object");
  key(w, "properties");
  w.StartObject();
  pathOf(w, pathPattern(name, false, false));
  key(w, name);
  value();
  w.EndObject();
  key(w, "required");
  w.StartArray();
  string(w, kLinePathKey);
  string(w, name);
  w.EndArray();
  key(w, "additionalProperties");
  w.Bool(false);
  w.EndObject();
}

// A train's own fields: there only with cars, which its line does not
// hold, so each goes with the others of its part.
void trainLine(Writer& w) {
  const JsonRecordForm form = jsonFormOf<StoredTrain>(kTrainFields);
  w.StartObject();
  key(w, "type");
  string(w, "object");
  key(w, "properties");
  w.StartObject();
  pathOf(w, pathPattern(documentKey(DocumentPart::trains), true, false));
  for (const JsonMember& m : form.members) {
    key(w, m.name);
    valueOf(w, *m.form);
  }
  w.EndObject();
  key(w, "required");
  w.StartArray();
  string(w, kLinePathKey);
  w.EndArray();
  key(w, "dependentRequired");
  w.StartObject();
  for (const JsonMember& m : form.members) {
    key(w, m.name);
    w.StartArray();
    for (const JsonMember& other : form.members) {
      if (other.part == m.part && other.name != m.name) string(w, other.name);
    }
    w.EndArray();
  }
  w.EndObject();
  key(w, "additionalProperties");
  w.Bool(false);
  w.EndObject();
}

std::string linesSchema() {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.SetIndent(' ', 2);
  w.StartObject();
  key(w, "$schema");
  string(w, "https://json-schema.org/draft/2020-12/schema");
  key(w, "$id");
  string(w, "urn:carshufl:rrdump-jsonl");
  key(w, "title");
  string(w, "A line of the JSON Lines rrdump --jsonl prints");
  key(w, "description");
  string(w,
         "One record of an RR file: its jq path in the document rrdump --json prints, then the record's members as "
         "that document holds them; a train's line without its cars, which are the lines after it. A string stands "
         "for bytes: each character U+0000 to U+00FF is one byte. rrpack reads the lines back into the file.");
  key(w, "oneOf");
  w.StartArray();
  for (const std::string_view line : {"file", "header", "figure", "piece", "globals", "train", "car", "trailer"}) {
    ref(w, line);
  }
  w.EndArray();

  const auto withPath = [&w](const std::string& pattern) { return [&w, pattern] { pathOf(w, pattern); }; };
  const std::string figureLists =
      std::string(documentKey(DocumentPart::firstFigures)) + "|" + std::string(documentKey(DocumentPart::secondFigures));
  key(w, "$defs");
  w.StartObject();
  key(w, "file");
  memberLine(w, DocumentPart::file, [&w] {
    w.StartObject();
    key(w, "type");
    string(w, "string");
    w.EndObject();
  });
  key(w, "header");
  record(
      w, jsonFormOf<FileHeader>(kHeaderFields),
      [&] {
        pathOf(w, pathPattern(documentKey(DocumentPart::header), false, false));
        directory(w);
      },
      {kLinePathKey, "directory"});
  key(w, "entry");
  record(
      w, jsonFormOf<DirectoryEntry>(kDirectoryEntryFields), [&] { entryFrame(w); },
      {"dataType", "sectionAt", "offsetMatches"});
  key(w, "figure");
  record(w, jsonFormOf<Figure>(kFigureFields), withPath(pathPattern(figureLists, true, false)), {kLinePathKey});
  key(w, "piece");
  record(w, jsonFormOf<Piece>(kPieceFields), withPath(pathPattern(documentKey(DocumentPart::pieces), true, false)),
         {kLinePathKey});
  key(w, "globals");
  record(w, jsonFormOf<GlobalsBlock>(kGlobalsFields),
         withPath(pathPattern(documentKey(DocumentPart::globals), false, false)), {kLinePathKey});
  key(w, "train");
  trainLine(w);
  key(w, "car");
  record(w, jsonFormOf<Car>(kCarFields), withPath(pathPattern(documentKey(DocumentPart::trains), true, true)),
         {kLinePathKey});
  key(w, "trailer");
  memberLine(w, DocumentPart::trailer, [&w] { valueOf(w, encoding::WordArray<kTrailerWords>::kJson); });
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

bool writeText(const char* path, const std::string& text) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
    std::perror(path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_schema OUT.json LINES.json\n", stderr);
    return 2;
  }
  return writeText(argv[1], schema()) && writeText(argv[2], linesSchema()) ? 0 : 1;
}
