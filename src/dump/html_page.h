// The fixed parts of the HTML view's page: its style sheet and its script.
#pragma once

#include <string_view>

// Supplies the look and the behaviour of the page that HtmlView writes, as two texts it copies out
// unchanged. They work on shared ids and classes: the page's markup carries the ids, the script
// switches the classes dragging, hover and hit on and off, and the style sheet gives these their
// look. Renaming one of them means changing the style, the script and the markup together. Because
// nothing is escaped on the way out, neither text may contain the closing tag of the element it
// stands in, nor the character sequence that ends its own raw string.
inline constexpr std::string_view kPageStyle = R"css(
html,body{margin:0;height:100%;font:13px 'DejaVu Sans',sans-serif;color:#222}
body{display:flex;flex-direction:column}
#bar{display:flex;gap:8px;align-items:center;padding:6px 8px;border-bottom:1px solid #ccc;background:#f4f4f4}
#bar .hint{color:#666;margin-left:auto}
#main{flex:1;display:flex;min-height:0}
#view{flex:1;min-width:0;overflow:hidden;cursor:grab;background:#fff;touch-action:none}
#view.dragging{cursor:grabbing}
#view svg{width:100%;height:100%;display:block}
#panel{width:380px;overflow:auto;border-left:1px solid #ccc;padding:0 10px;background:#fafafa}
#panel h2{font-size:14px;margin:12px 0 6px}
#path{font:12px 'DejaVu Sans Mono',monospace}
#record{white-space:pre-wrap;word-break:break-all;font:12px 'DejaVu Sans Mono',monospace;background:#fff;border:1px solid #ddd;padding:6px;min-height:2em}
#legend{list-style:none;padding:0;margin:0}
#legend li{margin:4px 0}
.swatch{display:inline-block;width:26px;height:4px;vertical-align:middle;margin-right:8px}
g.hover rect.bounds{stroke-opacity:0.9}
g.hit rect.bounds{stroke:#e0007a;stroke-opacity:1}
g.hit text{fill:#e0007a}
)css";

// Runs at once where it stands, so the drawing, controls and records must precede it. Pan and zoom
// only change box, which show() puts into the viewBox: a larger box shows more, so a wheel delta
// of 100 gives the factor exp(0.2), about 1.22, and zooms out. A drag is measured from the box and
// scale saved at its start, not from the last move. find() wraps around: with three matches,
// Shift+Enter on the first gives ((0 - 1) % 3 + 3) % 3 = 2, the last. A group with the id pieces-4
// shows records.pieces[4].
inline constexpr std::string_view kPageScript = R"js(
(function () {
  "use strict";
  var view = document.getElementById("view");
  var svg = view.querySelector("svg");
  var records = JSON.parse(document.getElementById("records").textContent);
  var pathOut = document.getElementById("path");
  var recordOut = document.getElementById("record");
  var copy = document.getElementById("copy");
  var search = document.getElementById("search");
  var found = document.getElementById("found");
  var start = svg.viewBox.baseVal;
  var home = { x: start.x, y: start.y, w: start.width, h: start.height };
  var box = { x: home.x, y: home.y, w: home.w, h: home.h };
  svg.setAttribute("preserveAspectRatio", "xMidYMid meet");

  function show() {
    svg.setAttribute("viewBox", [box.x, box.y, box.w, box.h].join(" "));
  }
  function fit() {
    box = { x: home.x, y: home.y, w: home.w, h: home.h };
    show();
  }
  // A point of the window in the drawing's coordinates.
  function toDrawing(x, y) {
    var p = svg.createSVGPoint();
    p.x = x;
    p.y = y;
    return p.matrixTransform(svg.getScreenCTM().inverse());
  }
  // Scales the view by factor, the drawing's point under (x, y) staying put.
  function zoomAt(x, y, factor) {
    var at = toDrawing(x, y);
    box.x = at.x - (at.x - box.x) * factor;
    box.y = at.y - (at.y - box.y) * factor;
    box.w *= factor;
    box.h *= factor;
    show();
  }
  function zoomAtCentre(factor) {
    var r = view.getBoundingClientRect();
    zoomAt(r.left + r.width / 2, r.top + r.height / 2, factor);
  }

  view.addEventListener("wheel", function (e) {
    e.preventDefault();
    var delta = e.deltaY * (e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1);
    zoomAt(e.clientX, e.clientY, Math.exp(Math.max(-1, Math.min(1, delta * 0.002))));
  }, { passive: false });

  var drag = null;
  view.addEventListener("pointerdown", function (e) {
    if (e.button !== 0) return;
    drag = { x: e.clientX, y: e.clientY, boxX: box.x, boxY: box.y, scale: svg.getScreenCTM().a };
    view.setPointerCapture(e.pointerId);
    view.classList.add("dragging");
  });
  view.addEventListener("pointermove", function (e) {
    if (!drag) return;
    box.x = drag.boxX - (e.clientX - drag.x) / drag.scale;
    box.y = drag.boxY - (e.clientY - drag.y) / drag.scale;
    show();
  });
  function endDrag() {
    drag = null;
    view.classList.remove("dragging");
  }
  view.addEventListener("pointerup", endDrag);
  view.addEventListener("pointercancel", endDrag);

  var recordId = /^(firstFigures|pieces|secondFigures)-(\d+)$/;
  // The group of the record that node belongs to, if any.
  function recordOf(node) {
    for (; node && node !== svg; node = node.parentNode) {
      if (node.id && recordId.test(node.id)) return node;
    }
    return null;
  }
  var shown = null;
  function showRecord(group) {
    if (shown) shown.classList.remove("hover");
    shown = group;
    group.classList.add("hover");
    var parts = recordId.exec(group.id);
    pathOut.textContent = "." + parts[1] + "[" + parts[2] + "]";
    recordOut.textContent = JSON.stringify(records[parts[1]][Number(parts[2])]);
    copy.disabled = false;
  }
  svg.addEventListener("pointerover", function (e) {
    if (drag) return;
    var group = recordOf(e.target);
    if (group) showRecord(group);
  });

  copy.addEventListener("click", function () {
    var text = pathOut.textContent;
    function copied() {
      copy.textContent = "Copied";
      setTimeout(function () { copy.textContent = "Copy path"; }, 1500);
    }
    function byCommand() {
      var area = document.createElement("textarea");
      area.value = text;
      document.body.appendChild(area);
      area.select();
      try { document.execCommand("copy"); } catch (ignored) { /* nothing more to try */ }
      area.remove();
      copied();
    }
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(text).then(copied, byCommand);
    } else {
      byCommand();
    }
  });

  var labels = Array.prototype.slice.call(svg.querySelectorAll("g[id] text"));
  var matches = [];
  var current = -1;
  var hit = null;
  // Centres the view on a label, zoomed so that it spans about a third of
  // the view unless it is near that already.
  function centreOn(label) {
    var b = label.getBBox();
    var w = box.w;
    var h = box.h;
    var wanted = Math.max(b.width * 3, b.height * 10);
    if (wanted > 0 && (wanted < w / 2 || wanted > w * 2)) {
      h *= wanted / w;
      w = wanted;
    }
    box = { x: b.x + b.width / 2 - w / 2, y: b.y + b.height / 2 - h / 2, w: w, h: h };
    show();
  }
  function find(step) {
    if (hit) hit.classList.remove("hit");
    hit = null;
    var query = search.value.toLowerCase();
    matches = query ? labels.filter(function (t) { return t.textContent.toLowerCase().indexOf(query) >= 0; }) : [];
    if (!matches.length) {
      found.textContent = query ? "no match" : "";
      current = -1;
      return;
    }
    current = ((current + step) % matches.length + matches.length) % matches.length;
    var label = matches[current];
    hit = recordOf(label);
    hit.classList.add("hit");
    showRecord(hit);
    centreOn(label);
    found.textContent = (current + 1) + " of " + matches.length;
  }
  search.addEventListener("input", function () {
    current = -1;
    find(1);
  });
  search.addEventListener("keydown", function (e) {
    if (e.key !== "Enter") return;
    e.preventDefault();
    find(e.shiftKey ? -1 : 1);
  });

  document.getElementById("fit").addEventListener("click", fit);
  document.addEventListener("keydown", function (e) {
    if (e.target === search || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === "f" || e.key === "F") {
      fit();
    } else if (e.key === "+" || e.key === "=") {
      zoomAtCentre(0.8);
    } else if (e.key === "-") {
      zoomAtCentre(1.25);
    } else if (e.key === "/") {
      e.preventDefault();
      search.focus();
    }
  });
})();
)js";
