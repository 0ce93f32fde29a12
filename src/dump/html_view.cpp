#include "dump/html_view.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "dump/compare.h"
#include "dump/html_page.h"
#include "dump/json_view.h"
#include "dump/svg_view.h"
#include "rrfile/quoting.h"

namespace {

constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kCarBlock = fixedSize(kCarFields);
constexpr std::size_t kCarBlockChars = kCarBlock / 3 * 4;

std::string_view textOf(const char* text) { return text == nullptr ? std::string_view{} : std::string_view{text}; }

// Text without control characters as the characters of a JSON string: " and
// \ escaped, and every < as \u003c, so that no "</script>" can end the data
// early. At most six characters a character.
char* putScriptText(char* at, std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      *at++ = '\\';
      *at++ = c;
    } else if (c == '<') {
      constexpr std::string_view kEscaped = "\\u003c";
      at = std::copy(kEscaped.begin(), kEscaped.end(), at);
    } else {
      *at++ = c;
    }
  }
  return at;
}

// A car's stored fixed-size fields in base 64: four digits for every three
// bytes.
static_assert(kCarBlock % 3 == 0, "a car's fields fill whole base-64 digits");
char* putCarBlock(char* at, const Car& car) {
  std::array<std::byte, kCarBlock> bytes{};
  encodeFixed(bytes.data(), car, kCarFields);
  for (std::size_t i = 0; i < kCarBlock; i += 3) {
    const std::uint32_t bits = std::to_integer<std::uint32_t>(bytes[i]) << 16 |
                               std::to_integer<std::uint32_t>(bytes[i + 1]) << 8 |
                               std::to_integer<std::uint32_t>(bytes[i + 2]);
    for (unsigned d = 0; d < 4; ++d) *at++ = kDigits[(bits >> (18 - 6 * d)) & 63];
  }
  return at;
}

// A signed number as base-64 digits of five bits, the lowest first, each but
// the last with its sixth bit set; the sign is the lowest bit (zigzag).
constexpr std::size_t kVlqRoom = 4;  // a difference of two 16-bit numbers
char* putVlq(char* at, std::int32_t value) {
  std::uint32_t z = value < 0 ? (static_cast<std::uint32_t>(-(value + 1)) << 1) | 1u : static_cast<std::uint32_t>(value) << 1;
  do {
    std::uint32_t digit = z & 31;
    z >>= 5;
    if (z != 0) digit |= 32;
    *at++ = kDigits[digit];
  } while (z != 0);
  return at;
}

class HtmlView final : public DumpView {
 public:
  HtmlView(Output& out, Charset charset, const Comparison* compared, std::string oldName)
      : out_(out), charset_(charset), compared_(compared), oldName_(std::move(oldName)), scratchOut_(scratch_) {}

  void file(const std::string& name) override {
    std::string shown;
    appendEscaped(shown, name);
    std::string head =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    appendXmlEscaped(head, shown);
    head += " - rrdump</title>\n<style>";
    out_.append(head);
    out_.append(kPageStyle);
    out_.append("</style>\n</head>\n<body>\n");
    out_.append(kPageBody);
    out_.append("<script type=\"application/json\" id=\"data-file\">{\"name\":\"");
    scriptText(shown);
    out_.put('"');
    if (compared_ != nullptr) {
      std::string old;
      appendEscaped(old, oldName_);
      out_.append(",\"old\":\"");
      scriptText(old);
      out_.append("\",\"changed\":");
      out_.number(compared_->changes.size());
    }
    // How the page shows the texts it holds in the text form: each byte's
    // drawn form in the charset, and the legend's line on them.
    out_.append(",\"texts\":\"");
    scriptText(textsLegend(charset_));
    out_.append("\",\"shows\":[");
    for (unsigned b = 0; b < 256; ++b) {
      out_.append(b == 0 ? "\"" : ",\"");
      scriptText(drawnByte(charset_, static_cast<unsigned char>(b)));
      out_.put('"');
    }
    out_.append("]}</script>\n");
  }
  void header(const FileHeader&) override {}
  void directory(int, const DirectoryEntry&, std::size_t, bool) override {}

  void begin(DumpList list) override {
    out_.append("<script type=\"application/json\" id=\"data-");
    out_.append(listKey(list));
    out_.append("\">");
    if (list == DumpList::trains) {
      out_.append("{\"carFields\":");
      carFields();
      out_.append(",\"movable\":\"");
      char* at = out_.room(256);
      for (unsigned kind = 0; kind < 256; ++kind) *at++ = isEligibleKind(static_cast<std::uint16_t>(kind)) ? '1' : '0';
      out_.advance(at);
      out_.append("\",\"trains\":[");
    } else {
      out_.put('[');
    }
    fresh_ = true;
  }
  void end(DumpList list) override {
    out_.append(list == DumpList::trains ? "]}" : "]");
    out_.append("</script>");
    out_.endLine();
  }

  void figure(DumpList, std::int16_t, const Figure& f) override {
    beginRecord();
    // The record without its points (the JSON form has none without a
    // point list), which go apart.
    Figure withoutPoints = f;
    if (pointListOf(f) != nullptr) withoutPoints.payload = nullptr;
    writeFigureJson(scratchOut_, withoutPoints);
    record();
    out_.append(",{");
    bounds(f.bounds);
    const FigureLook look = figureLook(f, charset_);
    if (look.points != nullptr) {
      out_.append(",\"n\":");
      const MappedPoints mapped(f, *look.points);
      out_.number(mapped.count());
      out_.append(",\"m\":\"");
      points(mapped.count(), [&mapped](std::int16_t i) { return mapped.at(i); });
      out_.append("\",\"s\":\"");
      points(mapped.count(), [&look](std::int16_t i) { return pointAt(*look.points, i); });
      out_.put('"');
      if (look.closed) out_.append(",\"c\":1");
    } else if (!look.texts.empty()) {
      out_.append(",\"t\":[");
      std::string size;
      appendSize(size, look.fontSize);
      out_.append(size);
      for (const std::string_view line : look.texts) {
        std::string shown;
        appendEscaped(shown, line);
        out_.append(",\"");
        scriptText(shown);
        out_.put('"');
      }
      out_.put(']');
    }
    out_.append("}]");
    out_.endLine();
  }

  void piece(std::int16_t, const Piece& p) override {
    beginRecord();
    writePieceJson(scratchOut_, p);
    record();
    out_.append(",{\"l\":[");
    numbers({p.pointB.x, p.pointB.y, p.pointA.x, p.pointA.y});
    out_.put(']');
    if (p.extension != nullptr) {
      const PieceExtension& e = *p.extension;
      out_.append(",\"e\":[");
      numbers({e.pointC.x, e.pointC.y, e.pointD.x, e.pointD.y, e.pointE.x, e.pointE.y});
      out_.put(']');
    }
    out_.append("}]");
    out_.endLine();
  }
  void globals(const GlobalsBlock*) override {}

  void train(std::int16_t index, const Train& train, std::int16_t carCount) override {
    beginRecord();
    writeTrainFieldsJson(scratchOut_, train, carCount);
    record();
    out_.append(",\"");
    train_ = index;
    names_.clear();
  }
  void car(std::int16_t, std::int16_t, const Car& car) override {
    out_.advance(putCarBlock(out_.room(kCarBlockChars), car));
    shown_.clear();
    appendEscaped(shown_, textOf(car.name));
    const std::size_t at = names_.size();
    names_.resize(at + 6 * shown_.size() + 2);
    char* end = putScriptText(names_.data() + at, shown_);
    *end++ = '\\';
    *end++ = 'n';
    names_.resize(static_cast<std::size_t>(end - names_.data()));
  }
  void endTrain() override {
    out_.append("\",\"");
    out_.append(names_);
    out_.put('"');
    // The cars of this train that hold another identity than in the old
    // file: each its index, and its fields and name there.
    if (compared_ != nullptr) {
      bool first = true;
      out_.append(",[");
      for (; changeAt_ < compared_->changes.size() && compared_->changes[changeAt_].at.train == train_; ++changeAt_) {
        const CarChange& change = compared_->changes[changeAt_];
        out_.append(first ? "[" : ",[");
        first = false;
        out_.number(change.at.index);
        out_.append(",\"");
        out_.advance(putCarBlock(out_.room(kCarBlockChars), change.before));
        out_.append("\",\"");
        shown_.clear();
        appendEscaped(shown_, change.beforeName);
        scriptText(shown_);
        out_.append("\"]");
      }
      out_.put(']');
    }
    out_.put(']');
    out_.endLine();
  }
  void trailer(const TrailerBlock&) override {}

  void finish() override {
    out_.append("<script>");
    out_.append(kPageScript);
    out_.append("</script>\n</body>\n</html>\n");
    out_.flush();
  }

 private:
  void scriptText(std::string_view text) { out_.advance(putScriptText(out_.room(6 * text.size()), text)); }

  void beginRecord() {
    out_.put(fresh_ ? '\n' : ',');
    fresh_ = false;
    out_.put('[');
    scratch_.clear();
  }
  // The record gathered in scratch, every < escaped as in scriptText.
  void record() {
    scratchOut_.flush();
    const std::string_view json(scratch_);
    std::size_t from = 0;
    for (std::size_t at = json.find('<'); at != std::string_view::npos; at = json.find('<', from)) {
      out_.append(json.substr(from, at - from));
      out_.append("\\u003c");
      from = at + 1;
    }
    out_.append(json.substr(from));
    scratch_.clear();
  }

  void numbers(std::initializer_list<std::int32_t> values) {
    bool first = true;
    for (const std::int32_t v : values) {
      if (!first) out_.put(',');
      first = false;
      out_.number(v);
    }
  }

  // The smallest corner and the size, whichever way the corners come.
  void bounds(const Rect& r) {
    out_.append("\"b\":[");
    numbers({std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::abs(std::int32_t{r.x1} - std::int32_t{r.x0}),
             std::abs(std::int32_t{r.y1} - std::int32_t{r.y0})});
    out_.put(']');
  }

  template <typename PointAt>
  void points(std::int16_t count, PointAt pointAt) {
    char* at = out_.room(2 * kVlqRoom * static_cast<std::size_t>(std::max<std::int16_t>(count, 0)));
    std::int32_t x = 0;
    std::int32_t y = 0;
    for (std::int16_t i = 0; i < count; ++i) {
      const Point p = pointAt(i);
      at = putVlq(at, p.x - x);
      at = putVlq(at, p.y - y);
      x = p.x;
      y = p.y;
    }
    out_.advance(at);
  }

  // Each field of a car: its name, where it is in the stored fixed-size
  // fields and how many bytes it takes there (-1 and 0 for the name), and
  // whether an exchange moves it.
  void carFields() {
    static_assert(isBlockThenStrings(kCarFields), "a car is its fixed fields, then its name");
    std::size_t i = 0;
    out_.put('[');
    forEachField(kCarFields, [&](const auto& field) {
      using E = EncodingOf<decltype(field)>;
      constexpr bool kText = std::is_same_v<E, encoding::CountedString>;
      static_assert(std::is_same_v<E, encoding::ByteField> || std::is_same_v<E, encoding::Word> || kText,
                    "the page reads a car's numbers as unsigned, and its name");
      out_.append(i == 0 ? "[\"" : ",[\"");
      out_.append(field.name);
      out_.append("\",");
      if constexpr (kText) {
        out_.append("-1,0");
      } else {
        out_.number(fixedOffsetOf(kCarFields, field.name));
        out_.put(',');
        out_.number(E::kStored);
      }
      out_.append(field.role == Role::identity ? ",1]" : ",0]");
      ++i;
    });
    out_.put(']');
  }

  Output& out_;
  Charset charset_;
  const Comparison* compared_;
  std::string oldName_;
  std::string scratch_;
  Output scratchOut_;
  std::string names_;  // of the train's cars, each in the text form and a line's end
  std::string shown_;
  bool fresh_ = true;
  std::int16_t train_ = 0;
  std::size_t changeAt_ = 0;
};

}  // namespace

std::unique_ptr<DumpView> makeHtmlView(Output& out, Charset charset, const Comparison* compared,
                                       const std::string& oldName) {
  return std::make_unique<HtmlView>(out, charset, compared, oldName);
}
