#include "dump/svg_view.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "dump/output.h"
#include "rrfile/decimal.h"
#include "rrfile/quoting.h"

namespace {

// Sizes of strokes, marks and lettering are fractions of the drawing's
// larger side, so that they look the same at any scale: one unit is a
// thousandth of that side, and the document asks to be shown 1000 pixels
// across its larger side.
constexpr double kUnitsAcross = 1000;
constexpr double kSmallestSide = 100;  // a drawing smaller than this is shown as if it were this size
constexpr double kMargin = 20;
constexpr double kMarkHalf = 4;
constexpr double kStroke = 1.5;
constexpr double kLegendFont = 14;
constexpr double kLineHeight = 1.4;
constexpr double kGlyphWidth = 0.65;  // a sans-serif glyph is at most about this wide, in ems

// Labels are set in DejaVu Sans, which librsvg and Chromium both find, so
// that a label takes the same room in either. Its advance widths (its hmtx
// table's, in thousandths of an em) for the characters ' ' to '~', and for
// the other characters that a charset shows (rrfile/code_pages.h), by code
// point: the only ones a label shows.
constexpr std::array<std::uint16_t, 95> kAdvances{
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361,  318, 337, 636, 636, 636,
    636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632,
    575, 775, 752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635,  611, 732, 684, 989, 685,
    611, 685, 390, 337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352,  635, 634, 278, 278, 579,
    278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592,  525, 636, 337, 636, 838};
struct Advance {
  char32_t codePoint;
  std::uint16_t width;
};
constexpr Advance kOtherAdvances[] = {
    {0x00A0, 318}, {0x00A1, 401}, {0x00A2, 636},  {0x00A3, 636}, {0x00A4, 636},  {0x00A5, 636}, {0x00A6, 337},
    {0x00A7, 500}, {0x00A8, 500}, {0x00A9, 1000}, {0x00AA, 471}, {0x00AB, 612},  {0x00AC, 838}, {0x00AE, 1000},
    {0x00AF, 500}, {0x00B0, 500}, {0x00B1, 838},  {0x00B2, 401}, {0x00B3, 401},  {0x00B4, 500}, {0x00B5, 636},
    {0x00B6, 636}, {0x00B7, 318}, {0x00B8, 500},  {0x00B9, 401}, {0x00BA, 471},  {0x00BB, 612}, {0x00BC, 969},
    {0x00BD, 969}, {0x00BE, 969}, {0x00BF, 531},  {0x00C0, 684}, {0x00C1, 684},  {0x00C2, 684}, {0x00C3, 684},
    {0x00C4, 684}, {0x00C5, 684}, {0x00C6, 974},  {0x00C7, 698}, {0x00C8, 632},  {0x00C9, 632}, {0x00CA, 632},
    {0x00CB, 632}, {0x00CC, 295}, {0x00CD, 295},  {0x00CE, 295}, {0x00CF, 295},  {0x00D0, 775}, {0x00D1, 748},
    {0x00D2, 787}, {0x00D3, 787}, {0x00D4, 787},  {0x00D5, 787}, {0x00D6, 787},  {0x00D7, 838}, {0x00D8, 787},
    {0x00D9, 732}, {0x00DA, 732}, {0x00DB, 732},  {0x00DC, 732}, {0x00DD, 611},  {0x00DE, 605}, {0x00DF, 630},
    {0x00E0, 613}, {0x00E1, 613}, {0x00E2, 613},  {0x00E3, 613}, {0x00E4, 613},  {0x00E5, 613}, {0x00E6, 982},
    {0x00E7, 550}, {0x00E8, 615}, {0x00E9, 615},  {0x00EA, 615}, {0x00EB, 615},  {0x00EC, 278}, {0x00ED, 278},
    {0x00EE, 278}, {0x00EF, 278}, {0x00F0, 612},  {0x00F1, 634}, {0x00F2, 612},  {0x00F3, 612}, {0x00F4, 612},
    {0x00F5, 612}, {0x00F6, 612}, {0x00F7, 838},  {0x00F8, 612}, {0x00F9, 634},  {0x00FA, 634}, {0x00FB, 634},
    {0x00FC, 634}, {0x00FD, 592}, {0x00FE, 635},  {0x00FF, 592}, {0x0192, 352},  {0x0393, 557}, {0x0398, 787},
    {0x03A3, 632}, {0x03A6, 787}, {0x03A9, 764},  {0x03B1, 659}, {0x03B4, 612},  {0x03B5, 541}, {0x03C0, 602},
    {0x03C3, 634}, {0x03C4, 602}, {0x03C6, 660},  {0x207F, 398}, {0x20A7, 1272}, {0x2219, 626}, {0x221A, 637},
    {0x221E, 833}, {0x2229, 732}, {0x2248, 838},  {0x2261, 838}, {0x2264, 838},  {0x2265, 838}, {0x2310, 838},
    {0x2320, 521}, {0x2321, 521}, {0x2500, 602},  {0x2502, 602}, {0x250C, 602},  {0x2510, 602}, {0x2514, 602},
    {0x2518, 602}, {0x251C, 602}, {0x2524, 602},  {0x252C, 602}, {0x2534, 602},  {0x253C, 602}, {0x2550, 602},
    {0x2551, 602}, {0x2552, 602}, {0x2553, 602},  {0x2554, 602}, {0x2555, 602},  {0x2556, 602}, {0x2557, 602},
    {0x2558, 602}, {0x2559, 602}, {0x255A, 602},  {0x255B, 602}, {0x255C, 602},  {0x255D, 602}, {0x255E, 602},
    {0x255F, 602}, {0x2560, 602}, {0x2561, 602},  {0x2562, 602}, {0x2563, 602},  {0x2564, 602}, {0x2565, 602},
    {0x2566, 602}, {0x2567, 602}, {0x2568, 602},  {0x2569, 602}, {0x256A, 602},  {0x256B, 602}, {0x256C, 602},
    {0x2580, 769}, {0x2584, 769}, {0x2588, 769},  {0x258C, 769}, {0x2590, 769},  {0x2591, 769}, {0x2592, 769},
    {0x2593, 769}, {0x25A0, 945}};
static_assert(std::is_sorted(std::begin(kOtherAdvances), std::end(kOtherAdvances),
                             [](const Advance& a, const Advance& b) { return a.codePoint < b.codePoint; }));

// The advance width of a character a label shows, in thousandths of an em.
std::uint16_t advanceOf(char32_t c) {
  if (c >= ' ' && c <= '~') return kAdvances[c - ' '];
  const auto* found = std::lower_bound(std::begin(kOtherAdvances), std::end(kOtherAdvances), c,
                                       [](const Advance& a, char32_t wanted) { return a.codePoint < wanted; });
  return found != std::end(kOtherAdvances) && found->codePoint == c ? found->width : 1000;
}

std::string_view textOf(const char* text) { return text == nullptr ? std::string_view{} : std::string_view{text}; }

void appendInteger(std::string& out, std::int64_t value) {
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

// At most two decimals, and none that are zero: 3, 2.5, 0.07.
void appendNumber(std::string& out, double value) {
  double rounded = std::round(value * 100) / 100;
  if (rounded == 0) rounded = 0;  // no "-0"
  std::array<char, 48> digits{};
  const auto end =
      decimal::putFixed(digits.data(), digits.data() + digits.size(), rounded, 2);
  std::string_view text(digits.data(), static_cast<std::size_t>(end - digits.data()));
  while (text.back() == '0') text.remove_suffix(1);
  if (text.back() == '.') text.remove_suffix(1);
  out += text;
}

// A byte string in the drawn form of charset, for XML.
void appendDrawnText(std::string& out, std::string_view bytes, Charset charset) {
  std::string drawn;
  appendDrawn(drawn, bytes, charset);
  appendXmlEscaped(out, drawn);
}

// Appends ` name="value"`.
template <typename Number>
void attribute(std::string& out, std::string_view name, Number value) {
  out.append(1, ' ').append(name).append("=\"");
  if constexpr (std::is_integral_v<Number>) {
    appendInteger(out, value);
  } else {
    appendNumber(out, value);
  }
  out += '"';
}

void appendPoint(std::string& out, std::int32_t x, std::int32_t y) {
  appendInteger(out, x);
  out += ',';
  appendInteger(out, y);
}

// The smallest rectangle around everything added to it.
class Extent {
 public:
  void add(std::int32_t x, std::int32_t y) {
    if (empty_) {
      x0_ = x1_ = x;
      y0_ = y1_ = y;
      empty_ = false;
      return;
    }
    x0_ = std::min(x0_, x);
    y0_ = std::min(y0_, y);
    x1_ = std::max(x1_, x);
    y1_ = std::max(y1_, y);
  }
  void add(const Point& p) { add(p.x, p.y); }
  bool empty() const { return empty_; }
  // Where nothing was added, the single point (0, 0).
  std::int32_t x0() const { return x0_; }
  std::int32_t y0() const { return y0_; }
  std::int32_t x1() const { return x1_; }
  std::int32_t y1() const { return y1_; }

 private:
  bool empty_ = true;
  std::int32_t x0_ = 0;
  std::int32_t y0_ = 0;
  std::int32_t x1_ = 0;
  std::int32_t y1_ = 0;
};

// How wide a label is shown in charset, in ems.
double shownWidth(std::string_view bytes, Charset charset) {
  double thousandths = 0;
  for (const char b : bytes) {
    // The byte's drawn form, UTF-8 of characters below U+10000.
    const std::string_view drawn = drawnByte(charset, static_cast<unsigned char>(b));
    for (std::size_t i = 0; i < drawn.size();) {
      const auto lead = static_cast<unsigned char>(drawn[i]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1Fu : lead & 0x0Fu;
      for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(drawn[i + k]) & 0x3Fu);
      thousandths += advanceOf(c);
      i += length;
    }
  }
  return thousandths / 1000;
}

// What a piece draws; its marks are sized only once the whole drawing is known.
struct PieceShape {
  std::int16_t index;
  std::int16_t kind;
  Point a;
  Point b;
  bool extended;
  Point c;
  Point d;
  Point e;
};

class SvgView final : public DumpView {
 public:
  SvgView(Output& out, Charset charset) : out_(out), charset_(charset) {}

  void file(const std::string& name) override { name_ = name; }
  void header(const FileHeader&) override {}
  void directory(int, const DirectoryEntry&, std::size_t, bool) override {}

  // The document is written as the walk goes, group after group; its head,
  // which gives the drawing's extent, before the first.
  void begin(DumpList list) override {
    switch (list) {
      case DumpList::firstFigures:
        head();
        openGroup("first");
        break;
      case DumpList::secondFigures:
        openGroup("second");
        break;
      case DumpList::pieces:
      case DumpList::trains:
        break;
    }
  }
  void end(DumpList list) override {
    switch (list) {
      case DumpList::firstFigures:
      case DumpList::secondFigures:
        closeGroup();
        break;
      case DumpList::pieces: {
        // Drawn apart from their shapes' order in the file: small, kept until here.
        openGroup("pieces");
        std::string pieces;
        for (const PieceShape& p : pieces_) piece(pieces, p);
        out_.append(pieces);
        closeGroup();
        break;
      }
      case DumpList::trains:
        break;
    }
  }

  void figure(DumpList list, std::int16_t index, const Figure& f) override {
    const bool first = list == DumpList::firstFigures;
    std::string& body = body_;
    body.clear();
    const std::string_view key = listKey(list);
    const FigureLook look = figureLook(f, charset_);
    beginRecord(body, key, first ? "first figure list" : "second figure list", index, f.kind, look.texts);
    bounds(body, f.bounds);
    if (look.points != nullptr) {
      body.append(1, '<').append(look.closed ? "polygon" : "polyline").append(" points=\"");
      out_.append(body);
      body.clear();
      pointList(MappedPoints(f, *look.points));
      body += "\"/>\n";
    } else if (!look.texts.empty()) {
      texts(body, f.bounds, look.texts, look.fontSize);
    }
    body += "</g>\n";
    out_.append(body);
  }

  void piece(std::int16_t index, const Piece& p) override {
    PieceShape shape{.index = index,
                     .kind = p.kind,
                     .a = p.pointA,
                     .b = p.pointB,
                     .extended = p.extension != nullptr,
                     .c = {},
                     .d = {},
                     .e = {}};
    if (p.extension != nullptr) {
      shape.c = p.extension->pointC;
      shape.d = p.extension->pointD;
      shape.e = p.extension->pointE;
    }
    pieces_.push_back(shape);
  }

  void globals(const GlobalsBlock*) override {}
  void train(std::int16_t, const Train&, std::int16_t) override {}
  void car(std::int16_t, std::int16_t, const Car&) override {}
  bool showsCars() const override { return false; }
  void endTrain() override {}
  void trailer(const TrailerBlock&) override {}

  void finish() override {
    std::string& text = text_;
    legend(text, lines_, legendX_, legendY_, font_, swatch_);
    text += "</svg>";
    endLine();
    out_.append(text);
    text.clear();
    out_.flush();
  }

 private:
  // Everything the drawing shows, before any of it is written: each
  // figure's bounds, its mapped points where they may lie outside them, and
  // each piece's points.
  void measure() {
    const auto figures = [this](std::int16_t count, Figure* (*at)(std::int16_t)) {
      for (std::int16_t i = 0; i < count; ++i) {
        const Figure& f = *at(i);
        extent_.add(f.bounds.x0, f.bounds.y0);
        extent_.add(f.bounds.x1, f.bounds.y1);
        const PointListPayload* list = pointListOf(f);
        if (list == nullptr) continue;
        const MappedPoints mapped(f, *list);
        if (!mapped.withinBounds()) {
          for (std::int16_t k = 0; k < mapped.count(); ++k) extent_.add(mapped.at(k));
        }
        doneWithFigure(f);
      }
    };
    figures(firstFigureCount(), firstFigureAt);
    figures(secondFigureCount(), secondFigureAt);
    for (std::int16_t i = 0; i < pieceCount(); ++i) {
      const Piece& p = *pieceAt(i);
      extent_.add(p.pointA);
      extent_.add(p.pointB);
      if (p.extension != nullptr) {
        for (const Point& mark : {p.extension->pointC, p.extension->pointD, p.extension->pointE}) extent_.add(mark);
      }
    }
  }

  // The document's head: its size and view box, which take the drawing's
  // extent and the legend's room below it, its title and its style.
  void head() {
    measure();
    const double side = std::max({static_cast<double>(extent_.x1() - extent_.x0()),
                                  static_cast<double>(extent_.y1() - extent_.y0()), kSmallestSide});
    unit_ = side / kUnitsAcross;

    // The legend goes below the drawing, its left edge on the drawing's.
    lines_ = legendLines();
    std::size_t longest = 0;
    for (const std::string& line : lines_) longest = std::max(longest, line.size());
    font_ = kLegendFont * unit_;
    swatch_ = 2.5 * font_;
    legendX_ = extent_.x0();
    legendY_ = extent_.empty() ? 0.0 : extent_.y1() + kMargin * unit_;
    const double legendWidth = swatch_ + font_ + static_cast<double>(longest) * kGlyphWidth * font_;
    const double legendHeight = static_cast<double>(lines_.size()) * kLineHeight * font_;

    const double margin = kMargin * unit_;
    const double left = std::min<double>(extent_.x0(), legendX_) - margin;
    const double top = (extent_.empty() ? legendY_ : extent_.y0()) - margin;
    const double right = std::max(static_cast<double>(extent_.x1()), legendX_ + legendWidth) + margin;
    const double bottom = legendY_ + legendHeight + margin;
    const double scale = kUnitsAcross / std::max(right - left, bottom - top);

    std::string& text = text_;
    text += R"(<?xml version="1.0" encoding="UTF-8"?>)";
    endLine();
    text += R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1")";
    text += " width=\"";
    appendNumber(text, std::max(1.0, std::round((right - left) * scale)));
    text += "px\" height=\"";
    appendNumber(text, std::max(1.0, std::round((bottom - top) * scale)));
    text += "px\"";
    text += " viewBox=\"";
    appendNumber(text, left);
    for (const double v : {top, right - left, bottom - top}) {
      text += ' ';
      appendNumber(text, v);
    }
    text += "\">";
    endLine();
    text += "<title>";
    appendXmlEscaped(text, lines_.front());
    text += "</title>";
    endLine();
    style(text);
    out_.append(text);
    text.clear();
  }

  // A rectangle from whichever corners the record gives.
  void bounds(std::string& body, const Rect& r) {
    body += "<rect class=\"bounds\"";
    attribute(body, "x", std::min(r.x0, r.x1));
    attribute(body, "y", std::min(r.y0, r.y1));
    attribute(body, "width", std::abs(std::int32_t{r.x1} - std::int32_t{r.x0}));
    attribute(body, "height", std::abs(std::int32_t{r.y1} - std::int32_t{r.y0}));
    body += "/>\n";
  }

  // The points, "x,y" apart by spaces, straight into the output.
  void pointList(const MappedPoints& points) {
    // Each point's two numbers take 8 characters of room each.
    constexpr std::size_t kPointRoom = 2 * 8 + 2;
    char* at = out_.room(static_cast<std::size_t>(std::max<std::int16_t>(points.count(), 0)) * kPointRoom);
    for (std::int16_t i = 0; i < points.count(); ++i) {
      const Point p = points.at(i);
      if (i > 0) *at++ = ' ';
      at = decimal::putVaryingDecimal(at, p.x);
      *at++ = ',';
      at = decimal::putVaryingDecimal(at, p.y);
    }
    out_.advance(at);
  }

  // One text element, its lines one below the other, at the size that fits
  // the bounds.
  void texts(std::string& body, const Rect& r, const std::vector<std::string_view>& lines, double font) const {
    const std::int32_t x = std::min(r.x0, r.x1);
    const std::int32_t y = std::min(r.y0, r.y1);
    // Bounds without an area leave the size to the style sheet.
    if (font > 0) {
      body += "<text font-size=\"";
      appendSize(body, font);
      body += "px\">";
    } else {
      body += "<text class=\"unsized\">";
    }
    double baseline = y;
    for (const std::string_view line : lines) {
      baseline += font;
      body += "<tspan";
      attribute(body, "x", x);
      body += " y=\"";
      appendSize(body, baseline);
      body += '"';
      body += '>';
      appendDrawnText(body, line, charset_);
      body += "</tspan>";
    }
    body += "</text>\n";
  }

  // Opens the group of one record, named for its place in the JSON form,
  // with a title that says which record it is.
  void beginRecord(std::string& body, std::string_view key, std::string_view list, std::int16_t index,
                   std::int32_t kind, const std::vector<std::string_view>& shown) const {
    body.append("<g id=\"").append(key).append(1, '-');
    appendInteger(body, index);
    body.append("\"><title>").append(list).append(", index ");
    appendInteger(body, index);
    body += ": kind ";
    appendInteger(body, kind);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      body += i == 0 ? (shown.size() == 1 ? ", text " : ", texts ") : " and ";
      std::string quoted;
      appendQuoted(quoted, shown[i], charset_);
      appendXmlEscaped(body, quoted);
    }
    body.append("; jq path .").append(key).append(1, '[');
    appendInteger(body, index);
    body += "]</title>\n";
  }

  void piece(std::string& body, const PieceShape& p) const {
    beginRecord(body, listKey(DumpList::pieces), "pieces", p.index, p.kind, {});
    drawPiece(body, p);
    body += "</g>\n";
  }

  void drawPiece(std::string& body, const PieceShape& p) const {
    body += "<line";
    attribute(body, "x1", p.b.x);
    attribute(body, "y1", p.b.y);
    attribute(body, "x2", p.a.x);
    attribute(body, "y2", p.a.y);
    body += "/>\n";
    if (!p.extended) return;
    // From the line's middle to each mark, then each mark as a small square.
    const double midX = (p.a.x + p.b.x) / 2.0;
    const double midY = (p.a.y + p.b.y) / 2.0;
    const double half = kMarkHalf * unit_;
    body += "<path class=\"extension\" d=\"";
    for (const Point& m : {p.c, p.d, p.e}) {
      body += 'M';
      appendNumber(body, midX);
      body += ',';
      appendNumber(body, midY);
      body += 'L';
      appendPoint(body, m.x, m.y);
    }
    for (const Point& m : {p.c, p.d, p.e}) {
      body += 'M';
      appendNumber(body, m.x - half);
      body += ',';
      appendNumber(body, m.y - half);
      body += 'h';
      appendNumber(body, 2 * half);
      body += 'v';
      appendNumber(body, 2 * half);
      body += 'h';
      appendNumber(body, -2 * half);
      body += 'z';
    }
    body += "\"/>\n";
  }

  void style(std::string& text) {
    auto rule = [&](std::string_view selector, std::string_view declarations, double size = 0) {
      text.append(selector).append(1, '{').append(declarations);
      if (size > 0) {
        appendSize(text, size * unit_);
        text += "px";
      }
      text += '}';
      endLine();
    };
    text += "<style type=\"text/css\">";
    endLine();
    rule(".first", "stroke:#1f5fbf;fill:#1f5fbf");
    rule(".pieces", "stroke:#1e8c3a;fill:#1e8c3a");
    rule(".second", "stroke:#c0392b;fill:#c0392b");
    rule("polyline,polygon,line,path", "stroke-linejoin:round;stroke-linecap:round");
    rule("polyline,line", "fill:none");
    rule("polygon", "fill-opacity:0.12");
    rule("rect.bounds", "fill:none;stroke-opacity:0.3");
    // Stroke widths in the drawing's units, as wide at full view as the
    // widths below; a viewer that keeps strokes as wide at any zoom uses
    // those instead.
    strokes(text, unit_, "");
    text += "@supports (vector-effect:non-scaling-stroke){";
    endLine();
    strokes(text, 1, "vector-effect:non-scaling-stroke;");
    text += '}';
    endLine();
    rule("text", "stroke:none;font-family:'DejaVu Sans',sans-serif");
    rule("text.unsized", "font-size:", kLegendFont);
    rule(".legend", "stroke:none;fill:#222222");
    rule(".legend .title", "font-weight:bold");
    text += "</style>";
    endLine();
  }

  // The stroke widths, each kStroke-based width times scale, in px.
  void strokes(std::string& text, double scale, std::string_view extra) {
    auto rule = [&](std::string_view selector, std::string_view declaration, double width) {
      text.append(selector).append(1, '{').append(extra).append(declaration).append(1, ':');
      appendSize(text, width * scale);
      text += "px}";
      endLine();
    };
    rule("polyline,polygon,line,path", "stroke-width", kStroke);
    rule(".second polyline,.second polygon", "stroke-dasharray", 3 * kStroke);
    rule(".pieces line", "stroke-width", 2 * kStroke);
    rule("path.extension", "stroke-width", kStroke / 2);
    rule("rect.bounds", "stroke-width", kStroke / 2);
  }

  void openGroup(std::string_view name) {
    std::string& text = text_;
    text.append("<g class=\"").append(name).append("\">");
    endLine();
    out_.append(text);
    text.clear();
  }
  void closeGroup() {
    std::string& text = text_;
    text += "</g>";
    endLine();
    out_.append(text);
    text.clear();
  }

  // The title line first, then one line for each group, then how to read
  // the drawing.
  std::vector<std::string> legendLines() const {
    std::string title;
    appendEscaped(title, name_);
    auto count = [](std::string& line, std::size_t n, std::string_view what) {
      appendInteger(line, static_cast<std::int64_t>(n));
      line.append(1, ' ').append(what);
    };
    title += ": ";
    count(title, static_cast<std::size_t>(std::max<std::int16_t>(firstFigureCount(), 0)),
          "figures in the first list, ");
    count(title, static_cast<std::size_t>(std::max<std::int16_t>(pieceCount(), 0)), "pieces, ");
    count(title, static_cast<std::size_t>(std::max<std::int16_t>(secondFigureCount(), 0)),
          "figures in the second list");
    return {title,
            "first figure list (data type 0)",
            "pieces (data type 1): B to A; C, D, E marked",
            "second figure list (data type 2)",
            "faint rectangles: each figure's bounds",
            "coordinates as stored, y downward (not flipped)",
            textsLegend(charset_)};
  }

  void legend(std::string& text, const std::vector<std::string>& lines, double x, double y, double font,
              double swatch) {
    text += "<g class=\"legend\">";
    endLine();
    static constexpr std::array<std::string_view, 3> kSwatches{"first", "pieces", "second"};
    double baseline = y;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      baseline += kLineHeight * font;
      double textX = x;
      if (i >= 1 && i <= kSwatches.size()) {
        text.append("<g class=\"").append(kSwatches[i - 1]).append("\"><polyline points=\"");
        appendNumber(text, x);
        text += ',';
        appendNumber(text, baseline - font / 3);
        text += ' ';
        appendNumber(text, x + swatch);
        text += ',';
        appendNumber(text, baseline - font / 3);
        text += "\"/></g>";
        textX += swatch + font / 2;
      }
      text += i == 0 ? "<text class=\"title\"" : "<text";
      attribute(text, "x", textX);
      attribute(text, "y", baseline);
      text += " font-size=\"";
      appendSize(text, font);
      text += "px\">";
      appendXmlEscaped(text, lines[i]);
      text += "</text>";
      endLine();
    }
    text += "</g>";
    endLine();
  }

  // Ends a line of the document's head or tail, made in text_ before it is
  // handed over.
  void endLine() { text_ += '\n'; }

  Output& out_;
  Charset charset_;
  std::string text_;
  std::string name_;
  std::string body_;  // one figure's, reused
  std::vector<PieceShape> pieces_;
  Extent extent_;
  double unit_ = 1;
  // The legend, as the head measured it.
  std::vector<std::string> lines_;
  double legendX_ = 0;
  double legendY_ = 0;
  double font_ = 0;
  double swatch_ = 0;
};

}  // namespace

FigureLook figureLook(const Figure& f, Charset charset) {
  FigureLook look;
  if (const PointListPayload* points = pointListOf(f)) {
    look.points = points;
    look.closed = f.kind == kPointListAlso;
    return look;
  }
  forEachValueOf<encoding::CountedString>(f, kFigureFields,
                                          [&](const char* text) { look.texts.push_back(textOf(text)); });
  if (look.texts.empty()) return look;
  // As large as the lines fit, as far as the font's widths go.
  const Rect& r = f.bounds;
  const double width = std::abs(std::int32_t{r.x1} - std::int32_t{r.x0});
  const double height = std::abs(std::int32_t{r.y1} - std::int32_t{r.y0});
  double widest = 0;  // in ems
  for (const std::string_view line : look.texts) widest = std::max(widest, shownWidth(line, charset));
  look.fontSize =
      std::min(height / static_cast<double>(look.texts.size()), width / std::max(widest, kGlyphWidth));
  return look;
}

std::unique_ptr<DumpView> makeSvgView(Output& out, Charset charset) {
  return std::make_unique<SvgView>(out, charset);
}

std::string textsLegend(Charset charset) {
  std::string line = "texts in ";
  line.append(charsetTitle(charset)).append("; bytes that show no character as \\xhh");
  return line;
}

// A size, which may be far below one unit (see svg_view.h).
void appendSize(std::string& out, double value) {
  if (value >= 1 || value <= 0) {
    appendNumber(out, value);
    return;
  }
  const int decimals = std::min(3 - static_cast<int>(std::floor(std::log10(value))), 12);
  std::array<char, 48> digits{};
  const auto end =
      decimal::putFixed(digits.data(), digits.data() + digits.size(), value, decimals);
  std::string_view text(digits.data(), static_cast<std::size_t>(end - digits.data()));
  while (text.back() == '0') text.remove_suffix(1);
  if (text.back() == '.') text.remove_suffix(1);
  out += text;
}
