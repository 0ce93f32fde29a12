#include "dump/html_view.h"

#include <string>
#include <string_view>

#include "dump/html_page.h"
#include "dump/json_view.h"
#include "rrfile/quoting.h"
#include "dump/svg_view.h"

namespace {

// The drawing comes from the SVG view, the records from the JSON view's
// writer; both are gathered, then the page is written around them.
class HtmlView final : public DumpView {
 public:
  explicit HtmlView(Output& out)
      : out_(out), drawingOut_(drawing_), svg_(makeSvgView(drawingOut_)), recordsOut_(records_) {}

  void file(const std::string& name) override {
    name_ = name;
    svg_->file(name);
  }
  void header(const FileHeader& header) override { svg_->header(header); }
  void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) override {
    svg_->directory(dataType, entry, sectionAt, offsetMatches);
  }
  void begin(DumpList list) override {
    svg_->begin(list);
    if (list == DumpList::trains) return;
    recordsOut_.put(list == DumpList::firstFigures ? '{' : ',');
    recordsOut_.put('"');
    recordsOut_.append(listKey(list));
    recordsOut_.append("\":[");
    fresh_ = true;
  }
  void end(DumpList list) override {
    svg_->end(list);
    if (list != DumpList::trains) recordsOut_.put(']');
  }
  void figure(DumpList list, std::int16_t index, const Figure& figure) override {
    svg_->figure(list, index, figure);
    separate();
    writeFigureJson(recordsOut_, figure);
  }
  void piece(std::int16_t index, const Piece& piece) override {
    svg_->piece(index, piece);
    separate();
    writePieceJson(recordsOut_, piece);
  }
  void globals(const GlobalsBlock* globals) override { svg_->globals(globals); }
  void train(std::int16_t, const Train&, std::int16_t) override {}
  void car(std::int16_t, std::int16_t, const Car&) override {}
  bool showsCars() const override { return false; }
  void endTrain() override {}
  void trailer(const TrailerBlock& trailer) override { svg_->trailer(trailer); }

  void finish() override {
    svg_->finish();
    drawingOut_.flush();
    recordsOut_.put('}');
    recordsOut_.flush();

    std::string shownName;
    appendEscaped(shownName, name_);
    std::string head = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    appendXmlEscaped(head, shownName);
    head += " - rrdump</title>\n<style>";
    out_.append(head);
    out_.append(kPageStyle);
    out_.append(
        "</style>\n</head>\n<body>\n<div id=\"bar\"><input id=\"search\" type=\"search\" size=\"32\" "
        "placeholder=\"Find a text (Enter: the next one)\" aria-label=\"Find a text\"> <span id=\"found\"></span> "
        "<button id=\"fit\" type=\"button\" title=\"Fit the drawing to the window (key F)\">Fit</button>"
        "<span class=\"hint\">wheel: zoom &middot; drag: pan &middot; F: fit &middot; /: find</span></div>\n"
        "<div id=\"main\"><div id=\"view\">\n");
    // The drawing without its XML declaration, which HTML does not take.
    const std::string_view drawing(drawing_);
    out_.append(drawing.substr(drawing.find('\n') + 1));
    out_.append(
        "</div>\n<aside id=\"panel\"><h2>Record under the pointer</h2>\n"
        "<div><code id=\"path\">point at a figure or a piece</code> "
        "<button id=\"copy\" type=\"button\" disabled>Copy path</button></div>\n<pre id=\"record\"></pre>\n"
        "<h2>Legend</h2>\n<ul id=\"legend\">\n"
        "<li><span class=\"swatch\" style=\"background:#1f5fbf\"></span>first figure list (data type 0)</li>\n"
        "<li><span class=\"swatch\" style=\"background:#1e8c3a\"></span>pieces (data type 1): B to A; C, D, E "
        "marked</li>\n"
        "<li><span class=\"swatch\" style=\"background:#c0392b\"></span>second figure list (data type 2), "
        "dashed</li>\n"
        "<li>faint rectangles: each figure's bounds</li>\n"
        "<li>coordinates as stored, y downward (not flipped)</li>\n</ul>\n"
        "</aside></div>\n<script type=\"application/json\" id=\"records\">");
    // No "</script>" can end the records early: every < is written as the
    // JSON escape of its code point.
    std::size_t from = 0;
    for (std::size_t at = records_.find('<'); at != std::string::npos; at = records_.find('<', from)) {
      out_.append(std::string_view(records_).substr(from, at - from));
      out_.append("\\u003c");
      from = at + 1;
    }
    out_.append(std::string_view(records_).substr(from));
    out_.append("</script>\n<script>");
    out_.append(kPageScript);
    out_.append("</script>\n</body>\n</html>\n");
    out_.flush();
  }

 private:
  void separate() {
    if (!fresh_) recordsOut_.put(',');
    fresh_ = false;
  }

  Output& out_;
  std::string name_;
  std::string drawing_;
  Output drawingOut_;
  std::unique_ptr<DumpView> svg_;
  std::string records_;
  Output recordsOut_;
  bool fresh_ = true;
};

}  // namespace

std::unique_ptr<DumpView> makeHtmlView(Output& out) { return std::make_unique<HtmlView>(out); }

std::unique_ptr<DumpView> makeHtmlView(std::FILE* stream) {
  return withOwnOutput(stream, [](Output& out) { return makeHtmlView(out); });
}
