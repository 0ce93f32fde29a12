// The fixed parts of the HTML view's page: its style sheet, the body that
// the data follows, and its script, which draws and lists what the data
// holds (dump/html_view.h says how it is written).
#pragma once

#include <string_view>

// Three raw string literals hold a browser viewer, tied together by element ids and class names:
// the script finds elements by id, and toggles classes such as dense, tiny, hit and chosen that
// the style sheet turns into looks. Figures are decoded once into SVG elements, or onto a canvas
// past 200000 points. Zoom and pan first move the finished picture by a CSS transform, and draw()
// renders it anew after 120 ms of rest. The trains' rows are instead built from their encoded text
// as they scroll into sight. Choosing in either view ends in showRecord(), which fills the shared
// panel.
inline constexpr std::string_view kPageStyle = R"css(
html,body{margin:0;height:100%;font:13px 'DejaVu Sans',sans-serif;color:#222;background:#fff}
body{display:flex;flex-direction:column;overflow:hidden}
button{font:inherit}
#bar{display:flex;flex-wrap:wrap;gap:6px 8px;align-items:center;padding:6px 8px;border-bottom:1px solid #ccc;background:#f4f4f4}
#tabs{display:flex}
#tabs button{border:1px solid #aaa;background:#fff;padding:4px 12px;cursor:pointer}
#tabs button+button{border-left:none}
#tabs button[aria-selected=true]{background:#1f5fbf;border-color:#1f5fbf;color:#fff}
#search{flex:1 1 14em;min-width:8em;max-width:30em;font:inherit;padding:3px 5px}
#found{color:#555;white-space:nowrap}
#bar .hint{color:#666;margin-left:auto}
#main{flex:1;display:flex;min-height:0;position:relative}
#view{flex:1;min-width:0;position:relative;overflow:hidden;cursor:grab;touch-action:none;background:#fff;outline:none}
#view[hidden],#trains[hidden],#grip[hidden]{display:none}
#grip{position:absolute;left:0;top:0;right:0;bottom:0;cursor:grabbing}
#points,#drawing{position:absolute;left:0;top:0;width:100%;height:100%;transform-origin:0 0;will-change:transform}
#drawing{overflow:hidden}
#zoomer{position:absolute;right:12px;bottom:12px;display:flex;flex-direction:column;gap:6px}
#zoomer button{min-width:40px;height:40px;font-size:18px;border:1px solid #999;border-radius:6px;background:rgba(255,255,255,.92);cursor:pointer}
#trains{flex:1;min-width:0;display:flex;flex-direction:column}
#rows{flex:1;overflow-y:auto;overflow-x:hidden;outline:none}
#rows-window{position:sticky;top:0;overflow:hidden}
.row{position:absolute;left:0;right:0;height:26px;line-height:26px;display:flex;gap:8px;padding:0 8px;white-space:nowrap;border-bottom:1px solid #eee;box-sizing:border-box;cursor:pointer}
.row.head{position:static;font-weight:bold;background:#f4f4f4;border-bottom:1px solid #ccc;cursor:default}
.row.train{background:#eef3fb;font-weight:bold}
.row.changed{background:#fff1c2}
.row.chosen{background:#dde8fa}
.row.hit{box-shadow:inset 0 0 0 2px #e0007a}
.row span{overflow:hidden;text-overflow:ellipsis}
.row .index{width:4em;text-align:right;color:#666;flex:none}
.row .kind{width:3em;text-align:right;flex:none}
.row .name{flex:0 1 13em;min-width:5em}
.row .id{width:4.9em;text-align:right;flex:none;color:#444}
.row .move{width:3.6em;flex:none;color:#1e8c3a;text-align:center}
.row .was{flex:1 1 8em;color:#8a5a00}
.row .path{flex:1 1 auto;font-weight:normal;color:#444}
#panel{width:390px;flex:none;overflow:auto;border-left:1px solid #ccc;padding:0 12px 12px;background:#fafafa;box-sizing:border-box}
#panel h2{font-size:14px;margin:12px 0 6px}
#sheet{display:none}
#summary p{margin:8px 0}
#summary button{margin-top:2px}
#path{font:12px 'DejaVu Sans Mono',monospace}
#record,#before{white-space:pre;overflow-x:auto;font:12px/1.35 'DejaVu Sans Mono',monospace;background:#fff;border:1px solid #ddd;padding:6px;margin:6px 0;min-height:1.4em;max-height:50vh}
#before[hidden]{display:none}
#legend{list-style:none;padding:0;margin:0}
#legend li{margin:4px 0}
.swatch{display:inline-block;width:26px;height:4px;vertical-align:middle;margin-right:8px}
.dashed{background:repeating-linear-gradient(90deg,#c0392b 0 6px,transparent 6px 10px)}
.first{stroke:#1f5fbf;fill:#1f5fbf}
.pieces{stroke:#1e8c3a;fill:#1e8c3a}
.second{stroke:#c0392b;fill:#c0392b}
#drawing polyline,#drawing polygon,#drawing line,#drawing path{vector-effect:non-scaling-stroke;stroke-width:1.5px;stroke-linejoin:round;stroke-linecap:round}
#drawing polyline,#drawing line,#drawing path{fill:none}
#drawing polygon{fill-opacity:.12}
#drawing .second polyline,#drawing .second polygon{stroke-dasharray:4.5px}
#drawing .pieces line{stroke-width:2px}
#drawing path.join{stroke-width:.75px}
#drawing path.marks{stroke-width:6px;stroke-linecap:square}
#drawing path.dots{stroke-width:1.5px;stroke-linecap:round;display:none;stroke-opacity:var(--dots,1)}
#drawing.dense .dense path.dots{display:inline}
#drawing.dense .dense polyline,#drawing.dense .dense polygon{display:none}
#drawing rect.bounds{fill:none;stroke-opacity:.3;stroke-width:.75px;vector-effect:non-scaling-stroke;pointer-events:all}
#drawing text{stroke:none;font-family:'DejaVu Sans',sans-serif}
#drawing text.tiny{display:none}
#drawing .hover rect.bounds{stroke-opacity:.9}
#drawing .hit rect.bounds{stroke:#e0007a;stroke-opacity:1;stroke-width:2px;fill:#fff;fill-opacity:.85}
#drawing .hit text{fill:#e0007a;display:inline}
#drawing .hit polyline,#drawing .hit polygon,#drawing .hit line{stroke:#e0007a}
@media (max-width:700px){
  #bar .hint{display:none}
  #panel{position:absolute;left:0;right:0;bottom:0;width:auto;max-height:62%;border-left:none;border-top:1px solid #999;border-radius:10px 10px 0 0;box-shadow:0 -2px 10px rgba(0,0,0,.25);transform:translateY(calc(100% - 46px));transition:transform .2s;z-index:2}
  #panel.open{transform:none}
  #sheet{display:flex;gap:8px;align-items:center;width:100%;height:46px;border:none;background:none;padding:0;font-weight:bold;cursor:pointer;position:sticky;top:0;background:#fafafa}
  #sheet::before{content:"";width:36px;height:4px;border-radius:2px;background:#999;flex:none}
  #sheet-path{font:12px 'DejaVu Sans Mono',monospace;font-weight:normal;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
  #zoomer{bottom:58px}
  #trains{padding-bottom:46px}
  .row .id,.head .id{display:none}
  .row{gap:6px;padding:0 6px}
  .row .index{width:2.6em}
  .row .kind{width:2.9em}
}
)css";

// The script uses most of these ids without a null check, so a renamed one stops it at load. The
// canvas comes before the SVG, and both fill the view from the same corner, so the SVG lies on top
// and its bounds stay reachable by the pointer while the canvas paints the lines. In the trains,
// rows-window sticks to the top and rows-space supplies the remaining scroll height: 1000 rows of
// 26 px in a 600 px pane give a space of 26000 - 600 = 25400 px. The sheet button shows only in
// the narrow layout, where it opens the panel.
inline constexpr std::string_view kPageBody = R"html(<div id="bar">
<div id="tabs" role="tablist"><button id="tab-layout" type="button" role="tab" aria-selected="true" aria-controls="view">Layout</button><button id="tab-trains" type="button" role="tab" aria-selected="false" aria-controls="trains">Trains</button></div>
<input id="search" type="search" placeholder="Find a text (Enter: the next one)" aria-label="Find">
<span id="found" aria-live="polite"></span>
<span class="hint">wheel or pinch: zoom &middot; drag: pan &middot; + &minus; 0 and arrows &middot; /: find</span>
</div>
<div id="main">
<div id="view" tabindex="0" role="img" aria-label="The layout's figures and pieces"><canvas id="points" aria-hidden="true"></canvas><svg id="drawing"></svg><div id="grip" hidden></div>
<div id="zoomer"><button id="zoom-in" type="button" title="Zoom in (+)" aria-label="Zoom in">+</button><button id="zoom-out" type="button" title="Zoom out (-)" aria-label="Zoom out">&minus;</button><button id="fit" type="button" title="Fit the drawing to the window (0 or F)">Fit</button></div></div>
<div id="trains" hidden><div id="rows-head" class="row head"></div><div id="rows" tabindex="0"><div id="rows-window"></div><div id="rows-space"></div></div></div>
<aside id="panel">
<button id="sheet" type="button" aria-expanded="false" aria-controls="panel">Record <span id="sheet-path"></span></button>
<div id="summary"></div>
<h2>Record</h2>
<div><code id="path">point at a figure, a piece or a car</code> <button id="copy" type="button" disabled>Copy path</button></div>
<pre id="record"></pre>
<pre id="before" hidden></pre>
<h2>Legend</h2>
<ul id="legend">
<li><span class="swatch" style="background:#1f5fbf"></span>first figure list (data type 0)</li>
<li><span class="swatch" style="background:#1e8c3a"></span>pieces (data type 1): B to A; C, D, E marked</li>
<li><span class="swatch dashed"></span>second figure list (data type 2), dashed</li>
<li>faint rectangles: each figure's bounds</li>
<li>coordinates as stored, y downward (not flipped)</li>
<li>&#8644; in the trains: a car whose identity a shuffle may move (kind not 0, 1 or 2)</li>
<li id="texts"></li>
<li>the record: each byte of a text as the code point of its value, as in rrdump --json</li>
</ul>
</aside>
</div>
)html";

// Runs as soon as it is parsed, so the body and the data elements must come before it; an absent
// data element counts as an empty list. Its ROW of 26 and its 700px query must match the style
// sheet, or rows and panel go wrong. Point text alternates x and y differences, low digits first,
// 32 marking a continuation: "C" is 2, giving +1; "D" is 3, giving -2; "gB" is 0 + (1 << 5) = 32,
// giving +16. Cars are fixed blocks whose byte length must divide by 3: 12 bytes take 16
// characters, so car 5 starts at character 80.
inline constexpr std::string_view kPageScript = R"js(
(function () {
  "use strict";
  var SVG = "http://www.w3.org/2000/svg";
  // Each list's data, read once; the text it came in is let go.
  function data(id, none) {
    var holder = document.getElementById("data-" + id);
    if (!holder) return none;
    var value = JSON.parse(holder.textContent);
    holder.remove();
    return value;
  }
  var file = data("file", { name: "", texts: "", shows: [] });
  var lists = {
    firstFigures: data("firstFigures", []),
    pieces: data("pieces", []),
    secondFigures: data("secondFigures", [])
  };
  var trainData = data("trains", { carFields: [], movable: "", trains: [] });
  var trains = trainData.trains;
  var carFields = trainData.carFields;

  var $ = function (id) { return document.getElementById(id); };
  var view = $("view"), svg = $("drawing"), canvas = $("points"), grip = $("grip"), search = $("search"), found = $("found");
  var pathOut = $("path"), recordOut = $("record"), beforeOut = $("before"), copy = $("copy"), panel = $("panel");
  var narrow = window.matchMedia("(max-width: 700px)");

  // A text as the page shows it: the data holds it in the text form, each
  // escape (\xhh, \" or \\) one byte, which is shown as the charset shows
  // it.
  function shown(text) {
    return text.replace(/\\(?:x([0-9a-f]{2})|(["\\]))/g, function (all, hex, quote) {
      return file.shows[hex ? parseInt(hex, 16) : quote.charCodeAt(0)];
    });
  }
  $("texts").textContent = file.texts;

  // Base-64 digits: a car's stored fields, and points as differences of
  // five bits a digit, the sign in the lowest bit.
  var DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  var digitOf = new Int8Array(128);
  for (var d = 0; d < 64; d++) digitOf[DIGITS.charCodeAt(d)] = d;
  function decodePoints(text, n) {
    var out = new Int16Array(2 * n), k = 0, value = 0, shift = 0, x = 0, y = 0;
    for (var i = 0; i < text.length; i++) {
      var digit = digitOf[text.charCodeAt(i)];
      value |= (digit & 31) << shift;
      if (digit & 32) { shift += 5; continue; }
      var delta = (value >>> 1) ^ -(value & 1);
      if (k & 1) { y += delta; out[k] = y; } else { x += delta; out[k] = x; }
      k++;
      value = 0;
      shift = 0;
    }
    return out;
  }

  // Pretty JSON: an object's keys one to a line; a list of numbers on one
  // line; a list of points eight to a line.
  function pretty(value, indent) {
    indent = indent || "";
    var inner = indent + "  ";
    if (Array.isArray(value)) {
      if (!value.some(function (v) { return v !== null && typeof v === "object"; })) {
        return "[" + value.map(function (v) { return JSON.stringify(v); }).join(", ") + "]";
      }
      var flat = value.every(function (v) { return Array.isArray(v) && v.every(function (n) { return typeof n === "number"; }); });
      var lines = [];
      for (var i = 0; i < value.length; i += flat ? 8 : 1) {
        lines.push(inner + (flat ? value.slice(i, i + 8).map(function (v) { return pretty(v); }).join(", ")
                                 : pretty(value[i], inner)));
      }
      return lines.length ? "[\n" + lines.join(",\n") + "\n" + indent + "]" : "[]";
    }
    if (value !== null && typeof value === "object") {
      var keys = Object.keys(value);
      if (!keys.length) return "{}";
      return "{\n" + keys.map(function (k) { return inner + JSON.stringify(k) + ": " + pretty(value[k], inner); })
        .join(",\n") + "\n" + indent + "}";
    }
    return JSON.stringify(value);
  }

  // ---- The panel: the record chosen, its jq path, and how to copy it.
  var sheetPath = $("sheet-path"), sheet = $("sheet");
  function openSheet(open) {
    panel.classList.toggle("open", open);
    sheet.setAttribute("aria-expanded", open ? "true" : "false");
  }
  sheet.addEventListener("click", function () { openSheet(!panel.classList.contains("open")); });
  function showRecord(path, record, before) {
    pathOut.textContent = path;
    sheetPath.textContent = path;
    recordOut.textContent = pretty(record);
    beforeOut.hidden = !before;
    beforeOut.textContent = before || "";
    copy.disabled = false;
  }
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

  // ---- The drawing, from each record's shape: bounds, texts, points,
  // a piece's line and marks.
  var listClass = { firstFigures: "first", pieces: "pieces", secondFigures: "second" };
  var colours = { first: "#1f5fbf", pieces: "#1e8c3a", second: "#c0392b" };
  var extent = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  function extend(x, y) {
    if (x < extent.x0) extent.x0 = x;
    if (x > extent.x1) extent.x1 = x;
    if (y < extent.y0) extent.y0 = y;
    if (y > extent.y1) extent.y1 = y;
  }
  function el(name, attributes, parent) {
    var e = document.createElementNS(SVG, name);
    for (var key in attributes) e.setAttribute(key, attributes[key]);
    if (parent) parent.appendChild(e);
    return e;
  }
  var totalPoints = 0;
  ["firstFigures", "secondFigures"].forEach(function (key) {
    lists[key].forEach(function (entry) { totalPoints += entry[1].n || 0; });
  });
  // Past this many points the point lists are drawn on a canvas, with as
  // many points as the screen can show; the records stay in the drawing.
  var onCanvas = totalPoints > 200000;
  var pointFigures = [];  // drawn on the canvas
  var denseFigures = [];  // drawn in the drawing, as dots where they are dense
  var labels = [];
  var unsized = [];
  var groups = {};
  ["firstFigures", "pieces", "secondFigures"].forEach(function (key) {
    var layer = el("g", { "class": listClass[key] });
    lists[key].forEach(function (entry, index) {
      var shape = entry[1], id = key + "-" + index;
      var g = el("g", { id: id }, layer);
      var record = { key: key, index: index, group: g, area: Infinity, list: listClass[key] };
      groups[id] = record;
      if (shape.b) {
        var b = shape.b;
        el("rect", { "class": "bounds", x: b[0], y: b[1], width: b[2], height: b[3] }, g);
        extend(b[0], b[1]);
        extend(b[0] + b[2], b[1] + b[3]);
        record.area = Math.max(b[2], 1) * Math.max(b[3], 1);
      }
      if (shape.n) {
        var pts = decodePoints(shape.m, shape.n);
        var box = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
        var length = 0;
        for (var i = 0; i < pts.length; i += 2) {
          if (pts[i] < box.x0) box.x0 = pts[i];
          if (pts[i] > box.x1) box.x1 = pts[i];
          if (pts[i + 1] < box.y0) box.y0 = pts[i + 1];
          if (pts[i + 1] > box.y1) box.y1 = pts[i + 1];
          if (i) length += Math.abs(pts[i] - pts[i - 2]) + Math.abs(pts[i + 1] - pts[i - 1]);
        }
        extend(box.x0, box.y0);
        extend(box.x1, box.y1);
        var figure = { points: pts, box: box, closed: !!shape.c, list: listClass[key], length: length, group: g };
        if (onCanvas) {
          pointFigures.push(figure);
        } else {
          var text = [];
          for (var j = 0; j < pts.length; j += 2) text.push(pts[j] + "," + pts[j + 1]);
          el(shape.c ? "polygon" : "polyline", { points: text.join(" ") }, g);
          if (pts.length > 200) {
            var dots = [];
            for (var q = 0; q < pts.length; q += 2) dots.push("M" + pts[q] + "," + pts[q + 1] + "h0");
            el("path", { "class": "dots", d: dots.join("") }, g);
            g.classList.add("dense");
            denseFigures.push(figure);
          }
        }
      }
      if (shape.t) {
        var size = shape.t[0], b2 = shape.b;
        var t = el("text", size > 0 ? { "font-size": size + "px" } : {}, g);
        for (var line = 1; line < shape.t.length; line++) {
          var span = el("tspan", { x: b2[0], y: b2[1] + size * line }, t);
          span.textContent = shown(shape.t[line]);
        }
        var label = { text: t, group: g, size: size, lines: shape.t.length - 1,
                      shown: shown(shape.t.slice(1).join(" ")).toLowerCase() };
        labels.push(label);
        if (!(size > 0)) unsized.push(label);
      }
      if (shape.l) {
        var l = shape.l;
        el("line", { x1: l[0], y1: l[1], x2: l[2], y2: l[3] }, g);
        extend(l[0], l[1]);
        extend(l[2], l[3]);
        record.area = Math.max(Math.abs(l[2] - l[0]), 1) * Math.max(Math.abs(l[3] - l[1]), 1);
        if (shape.e) {
          var e = shape.e, mx = (l[0] + l[2]) / 2, my = (l[1] + l[3]) / 2, join = "", marks = "";
          for (var m = 0; m < 6; m += 2) {
            join += "M" + mx + "," + my + "L" + e[m] + "," + e[m + 1];
            marks += "M" + e[m] + "," + e[m + 1] + "h0";
            extend(e[m], e[m + 1]);
          }
          el("path", { "class": "join", d: join }, g);
          el("path", { "class": "marks", d: marks }, g);
        }
      }
    });
    svg.appendChild(layer);
  });
  var front = el("g", { id: "front" }, svg);
  if (extent.x0 > extent.x1) extent = { x0: 0, y0: 0, x1: 100, y1: 100 };
  var side = Math.max(extent.x1 - extent.x0, extent.y1 - extent.y0, 100);
  var margin = side / 50;
  // Texts whose bounds have no area take a size a thousandth of the drawing
  // can read, as in the drawing of --svg.
  unsized.forEach(function (label) {
    label.size = side * 14 / 1000;
    label.text.setAttribute("font-size", label.size + "px");
    Array.prototype.forEach.call(label.text.childNodes, function (span, i) {
      span.setAttribute("y", Number(span.getAttribute("y")) + label.size * (i + 1));
    });
  });
  var home = { x: extent.x0 - margin, y: extent.y0 - margin, w: extent.x1 - extent.x0 + 2 * margin,
               h: extent.y1 - extent.y0 + 2 * margin };

  // ---- Zoom and pan. The view box moves at once by a transform of what
  // is drawn already, and is drawn anew once it rests.
  var box = copyBox(home), drawn = copyBox(home), settle = 0;
  function copyBox(b) { return { x: b.x, y: b.y, w: b.w, h: b.h }; }
  function size() { return { w: view.clientWidth || 1, h: view.clientHeight || 1 }; }
  function scaleOf(b) { var s = size(); return Math.min(s.w / b.w, s.h / b.h); }
  function originOf(b, k) { var s = size(); return { x: (s.w - b.w * k) / 2 - b.x * k, y: (s.h - b.h * k) / 2 - b.y * k }; }
  // A point of the view (from its top left corner) in the drawing.
  function toDrawing(px, py) {
    var k = scaleOf(box), o = originOf(box, k);
    return { x: (px - o.x) / k, y: (py - o.y) / k };
  }
  function show() {
    var kBox = scaleOf(box), kDrawn = scaleOf(drawn), oBox = originOf(box, kBox), oDrawn = originOf(drawn, kDrawn);
    var k = kBox / kDrawn;
    var transform = "translate(" + (oBox.x - oDrawn.x * k) + "px," + (oBox.y - oDrawn.y * k) + "px) scale(" + k + ")";
    svg.style.transform = transform;
    canvas.style.transform = transform;
    clearTimeout(settle);
    settle = setTimeout(draw, 120);
  }
  function draw() {
    clearTimeout(settle);
    drawn = copyBox(box);
    svg.setAttribute("viewBox", [box.x, box.y, box.w, box.h].join(" "));
    svg.style.transform = "";
    canvas.style.transform = "";
    levelOfDetail();
    drawCanvas();
  }
  function fit() {
    box = copyBox(home);
    draw();
  }
  function zoomAt(px, py, factor) {
    var at = toDrawing(px, py);
    box = { x: at.x - (at.x - box.x) * factor, y: at.y - (at.y - box.y) * factor, w: box.w * factor, h: box.h * factor };
    show();
  }
  function zoomAtCentre(factor) {
    var s = size();
    zoomAt(s.w / 2, s.h / 2, factor);
  }
  function panBy(dx, dy) {
    var k = scaleOf(box);
    box.x -= dx / k;
    box.y -= dy / k;
    show();
  }

  // What can be read at this zoom: a label under three pixels high is left
  // out, and a long point list whose lines would cover the view solid is
  // drawn as its points.
  var denseNow = false;
  function levelOfDetail() {
    var k = scaleOf(box);
    labels.forEach(function (label) {
      var tiny = label.size * k < 3;
      if (tiny !== label.tiny) {
        label.tiny = tiny;
        label.text.classList.toggle("tiny", tiny);
      }
    });
    // The length of line in sight, each list's in the part of its extent
    // that is in sight, against the view's area.
    // Their points are then as faint as it takes for what is behind them
    // to show through where they crowd.
    var s = size(), o = originOf(box, k), ink = 0, dots = 0;
    denseFigures.forEach(function (f) {
      var x0 = f.box.x0 * k + o.x, x1 = f.box.x1 * k + o.x, y0 = f.box.y0 * k + o.y, y1 = f.box.y1 * k + o.y;
      var w = Math.max(x1 - x0, 1), h = Math.max(y1 - y0, 1);
      var seen = Math.max(0, Math.min(x1, s.w) - Math.max(x0, 0)) * Math.max(0, Math.min(y1, s.h) - Math.max(y0, 0));
      var part = Math.min(1, seen / (w * h));
      ink += f.length * k * part;
      dots += f.points.length / 2 * part * 2.25 / Math.min(seen || 1, s.w * s.h);
    });
    var dense = ink > 0.4 * s.w * s.h;
    if (dense !== denseNow) {
      denseNow = dense;
      svg.classList.toggle("dense", dense);
    }
    svg.style.setProperty("--dots", String(Math.max(0.06, Math.min(1, 0.6 / (dots || 1)))));
  }
  // The point lists on the canvas: only those in view, each with about as
  // many points as four times its size in pixels.
  function drawCanvas() {
    if (!onCanvas) return;
    var s = size(), ratio = window.devicePixelRatio || 1;
    if (canvas.width !== Math.round(s.w * ratio) || canvas.height !== Math.round(s.h * ratio)) {
      canvas.width = Math.round(s.w * ratio);
      canvas.height = Math.round(s.h * ratio);
    }
    var c = canvas.getContext("2d"), k = scaleOf(box), o = originOf(box, k);
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    c.clearRect(0, 0, s.w, s.h);
    c.lineWidth = 1;
    c.lineJoin = "round";
    pointFigures.forEach(function (f) {
      var x0 = f.box.x0 * k + o.x, x1 = f.box.x1 * k + o.x, y0 = f.box.y0 * k + o.y, y1 = f.box.y1 * k + o.y;
      if (x1 < 0 || y1 < 0 || x0 > s.w || y0 > s.h) return;
      var pts = f.points, n = pts.length / 2;
      var step = Math.max(1, Math.ceil(n / Math.max(8, 4 * ((x1 - x0) + (y1 - y0)))));
      c.strokeStyle = f.group.classList.contains("hit") ? "#e0007a" : colours[f.list];
      c.setLineDash(f.list === "second" ? [4.5, 4.5] : []);
      c.beginPath();
      c.moveTo(pts[0] * k + o.x, pts[1] * k + o.y);
      for (var i = step; i < n; i += step) c.lineTo(pts[2 * i] * k + o.x, pts[2 * i + 1] * k + o.y);
      c.lineTo(pts[2 * n - 2] * k + o.x, pts[2 * n - 1] * k + o.y);
      if (f.closed) {
        c.closePath();
        c.globalAlpha = 0.12;
        c.fillStyle = colours[f.list];
        c.fill();
        c.globalAlpha = 1;
      }
      c.stroke();
    });
  }

  view.addEventListener("wheel", function (e) {
    e.preventDefault();
    var delta = e.deltaY * (e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1);
    var r = view.getBoundingClientRect();
    zoomAt(e.clientX - r.left, e.clientY - r.top, Math.exp(Math.max(-1, Math.min(1, delta * 0.002))));
  }, { passive: false });

  // One pointer drags; two pinch, zooming about their middle. A pointer
  // that goes down and up in place on a touch screen chooses a record.
  var pointers = new Map(), gesture = null;
  function gestureOf() {
    var all = Array.from(pointers.values()), r = view.getBoundingClientRect();
    var x = 0, y = 0;
    all.forEach(function (p) { x += p.x; y += p.y; });
    x = x / all.length - r.left;
    y = y / all.length - r.top;
    var spread = all.length > 1 ? Math.hypot(all[0].x - all[1].x, all[0].y - all[1].y) : 0;
    return { x: x, y: y, spread: spread, count: all.length };
  }
  view.addEventListener("pointerdown", function (e) {
    if (e.button !== 0 || e.target.closest("#zoomer")) return;
    pointers.set(e.pointerId, { x: e.clientX, y: e.clientY, startX: e.clientX, startY: e.clientY });
    try {
      view.setPointerCapture(e.pointerId);
    } catch (notActive) {
      // a pointer the system no longer knows: the drag goes on uncaptured
    }
    gesture = gestureOf();
    gesture.moved = false;
    // The grabbing hand comes from a cover of its own: a cursor set on the
    // view would be taken by every element of the drawing anew.
    grip.hidden = false;
  });
  view.addEventListener("pointermove", function (e) {
    var p = pointers.get(e.pointerId);
    if (!p) {
      if (e.pointerType === "mouse") hoverAt(e.clientX, e.clientY);
      return;
    }
    p.x = e.clientX;
    p.y = e.clientY;
    if (Math.hypot(p.x - p.startX, p.y - p.startY) > 4) gesture.moved = true;
    var now = gestureOf();
    if (now.count !== gesture.count) {
      gesture = Object.assign(now, { moved: true });
      return;
    }
    if (now.count > 1 && gesture.spread > 0 && now.spread > 0) zoomAt(now.x, now.y, gesture.spread / now.spread);
    panBy(now.x - gesture.x, now.y - gesture.y);
    now.moved = gesture.moved;
    gesture = now;
  });
  function endPointer(e) {
    var p = pointers.get(e.pointerId);
    if (!p) return;
    pointers.delete(e.pointerId);
    if (!pointers.size) grip.hidden = true;
    if (gesture && !gesture.moved && pointers.size === 0) pointAt(e.clientX, e.clientY, e.pointerType !== "mouse");
    gesture = pointers.size ? Object.assign(gestureOf(), { moved: true }) : null;
  }
  view.addEventListener("pointerup", endPointer);
  view.addEventListener("pointercancel", endPointer);

  // The record under a point: of the records drawn there, one whose line
  // or text is there before one whose bounds only hold the point, and of
  // those the smallest.
  var hovered = null;
  function recordAt(x, y) {
    var best = null, bestPainted = false;
    document.elementsFromPoint(x, y).forEach(function (node) {
      var g = node.closest && node.closest("#drawing g[id]");
      if (!g || !groups[g.id]) return;
      var record = groups[g.id], painted = node.tagName !== "rect";
      if (!best || (painted && !bestPainted) || (painted === bestPainted && record.area < best.area)) {
        best = record;
        bestPainted = painted;
      }
    });
    return best;
  }
  var hoverWanted = null;
  function hoverAt(x, y) {
    if (!hoverWanted) {
      window.requestAnimationFrame(function () {
        pointAt(hoverWanted.x, hoverWanted.y, false);
        hoverWanted = null;
      });
    }
    hoverWanted = { x: x, y: y };
  }
  function pointAt(x, y, chosen) {
    var record = recordAt(x, y);
    if (record) {
      choose(record);
      if (chosen && narrow.matches) openSheet(true);
    }
  }
  function recordOf(key, index) {
    var entry = lists[key][index], record = Object.assign({}, entry[0]);
    if (entry[1].s !== undefined) {
      var pts = decodePoints(entry[1].s, entry[1].n), points = [];
      for (var i = 0; i < pts.length; i += 2) points.push([pts[i], pts[i + 1]]);
      record.points = points;
    }
    return record;
  }
  function choose(record) {
    if (hovered) hovered.group.classList.remove("hover");
    hovered = record;
    record.group.classList.add("hover");
    showRecord("." + record.key + "[" + record.index + "]", recordOf(record.key, record.index));
  }

  // ---- Finding a label: centred, zoomed to read, drawn above the rest
  // and highlighted.
  var matches = [], current = -1, hit = null;
  function unhit() {
    if (!hit) return;
    hit.group.classList.remove("hit");
    hit.group.classList.remove(hit.list);
    if (hit.next) hit.parent.insertBefore(hit.group, hit.next); else hit.parent.appendChild(hit.group);
    hit = null;
  }
  function bringToFront(record) {
    unhit();
    var g = record.group;
    hit = { group: g, parent: g.parentNode, next: g.nextSibling, list: record.list };
    g.classList.add(record.list);
    g.classList.add("hit");
    front.appendChild(g);
  }
  function centreOn(label) {
    var b = label.text.getBBox();
    var w = box.w, h = box.h;
    var wanted = Math.max(b.width * 3, b.height * 10);
    if (wanted > 0 && (wanted < w / 2 || wanted > w * 2)) {
      h *= wanted / w;
      w = wanted;
    }
    box = { x: b.x + b.width / 2 - w / 2, y: b.y + b.height / 2 - h / 2, w: w, h: h };
    draw();
  }
  function findLabel(step) {
    var query = search.value.toLowerCase();
    if (step === 0) {
      matches = query ? labels.filter(function (l) { return l.shown.indexOf(query) >= 0; }) : [];
      current = -1;
      step = 1;
    }
    if (!matches.length) {
      unhit();
      found.textContent = query ? "no match" : "";
      return;
    }
    current = ((current + step) % matches.length + matches.length) % matches.length;
    var label = matches[current], record = groups[label.group.id];
    bringToFront(record);
    choose(record);
    centreOn(label);
    found.textContent = (current + 1) + " of " + matches.length;
  }

  // ---- The trains: one row per train and per car, only those in sight
  // built, from each train's stored fields and names as the data holds them.
  var fieldByName = {};
  var blockBytes = 0;
  carFields.forEach(function (f) {
    fieldByName[f[0]] = f;
    if (f[1] >= 0) blockBytes = Math.max(blockBytes, f[1] + f[2]);
  });
  var blockChars = blockBytes / 3 * 4;
  var identities = carFields.filter(function (f) { return f[3] && f[0] !== "kind" && f[1] >= 0; });
  function carCount(t) { return blockChars ? trains[t][1].length / blockChars : 0; }
  var rowStarts = new Float64Array(trains.length + 1);
  for (var t0 = 0; t0 < trains.length; t0++) rowStarts[t0 + 1] = rowStarts[t0] + 1 + carCount(t0);
  var totalRows = rowStarts[trains.length];
  function bytesAt(text, at) {
    var bytes = new Uint8Array(blockBytes);
    for (var i = 0, j = 0; j < blockBytes; i += 4, j += 3) {
      var bits = digitOf[text.charCodeAt(at + i)] << 18 | digitOf[text.charCodeAt(at + i + 1)] << 12 |
                 digitOf[text.charCodeAt(at + i + 2)] << 6 | digitOf[text.charCodeAt(at + i + 3)];
      bytes[j] = bits >> 16 & 255;
      bytes[j + 1] = bits >> 8 & 255;
      bytes[j + 2] = bits & 255;
    }
    return bytes;
  }
  function fieldValue(bytes, f) {
    var v = 0;
    for (var b = f[2] - 1; b >= 0; b--) v = v * 256 + bytes[f[1] + b];
    return v;
  }
  // The byte string a name in the text form stands for, each byte the
  // character of its code point, as the JSON form holds it.
  function codePoints(shown) {
    return shown.replace(/\\(?:x([0-9a-f]{2})|(.))/g, function (all, hex, other) {
      return hex ? String.fromCharCode(parseInt(hex, 16)) : other;
    });
  }
  // A car's record in the JSON form's field order; only its identity when
  // identityOnly.
  function carRecord(bytes, shownName, identityOnly) {
    var record = {};
    carFields.forEach(function (f) {
      if (identityOnly && !f[3]) return;
      record[f[0]] = f[1] < 0 ? codePoints(shownName) : fieldValue(bytes, f);
    });
    return record;
  }
  var namesSeen = new Map();
  function namesOf(t) {
    var names = namesSeen.get(t);
    if (!names) {
      names = trains[t][2].split("\n");
      namesSeen.set(t, names);
      if (namesSeen.size > 64) namesSeen.delete(namesSeen.keys().next().value);
    }
    return names;
  }
  var changesSeen = new Map();
  function changesOf(t) {
    var all = trains[t][3];
    if (!all || !all.length) return null;
    var byIndex = changesSeen.get(t);
    if (!byIndex) {
      byIndex = {};
      all.forEach(function (c) { byIndex[c[0]] = c; });
      changesSeen.set(t, byIndex);
    }
    return byIndex;
  }
  function carAt(t, c) {
    var bytes = bytesAt(trains[t][1], c * blockChars);
    return { bytes: bytes, name: namesOf(t)[c], kind: fieldByName.kind ? fieldValue(bytes, fieldByName.kind) : 0 };
  }
  function mayMove(kind) { return trainData.movable.charAt(kind) === "1"; }
  // The train and the car (-1: the train's own row) of a row.
  function rowAt(r) {
    var low = 0, high = trains.length - 1;
    while (low < high) {
      var mid = (low + high + 1) >> 1;
      if (rowStarts[mid] <= r) low = mid; else high = mid - 1;
    }
    return { t: low, c: r - rowStarts[low] - 1 };
  }

  var rows = $("rows"), rowsWindow = $("rows-window"), rowsSpace = $("rows-space"), rowsHead = $("rows-head");
  var ROW = 26, MOST_HEIGHT = 8e6;
  var rowPool = [], chosenRow = -1, hitRow = -1;
  function cell(row, cls, text) {
    var span = document.createElement("span");
    span.className = cls;
    span.textContent = text;
    row.appendChild(span);
  }
  (function () {
    cell(rowsHead, "index", "car");
    cell(rowsHead, "kind", "kind");
    cell(rowsHead, "name", "name");
    identities.forEach(function (f) { cell(rowsHead, "id", f[0]); });
    cell(rowsHead, "move", "\u21c4");
    rowsHead.lastChild.title = "a shuffle may move the car's identity";
    if (file.old !== undefined) cell(rowsHead, "was", "in " + file.old);
  })();
  function fullHeight() { return totalRows * ROW; }
  function spaceHeight() { return Math.min(fullHeight(), MOST_HEIGHT); }
  function layoutRows() {
    var h = rows.clientHeight;
    rowsWindow.style.height = h + "px";
    rowsSpace.style.height = Math.max(0, spaceHeight() - h) + "px";
  }
  // Where the rows begin in sight, in rows; a list too tall for the page
  // scrolls in proportion.
  function firstRow() {
    var h = rows.clientHeight, top = rows.scrollTop;
    if (fullHeight() <= MOST_HEIGHT) return top / ROW;
    var range = spaceHeight() - h;
    return range > 0 ? top / range * Math.max(0, totalRows - h / ROW) : 0;
  }
  function scrollToRow(r) {
    var h = rows.clientHeight, wanted = Math.max(0, r - (h / ROW - 1) / 2);
    if (fullHeight() <= MOST_HEIGHT) {
      rows.scrollTop = wanted * ROW;
    } else {
      rows.scrollTop = wanted / Math.max(1, totalRows - h / ROW) * (spaceHeight() - h);
    }
    renderRows();
  }
  function fillRow(row, r) {
    var at = rowAt(r), train = trains[at.t];
    row.textContent = "";
    row.dataset.row = r;
    row.className = "row";
    if (at.c < 0) {
      row.classList.add("train");
      var fields = Object.keys(train[0]).map(function (k) { return k + " " + train[0][k]; }).join(", ");
      cell(row, "path", ".trains[" + at.t + "]: " + carCount(at.t) + " cars" + (fields ? "; " + fields : ""));
    } else {
      var car = carAt(at.t, at.c), changes = changesOf(at.t), change = changes && changes[at.c];
      cell(row, "index", at.c);
      cell(row, "kind", car.kind);
      cell(row, "name", shown(car.name));
      identities.forEach(function (f) { cell(row, "id", fieldValue(car.bytes, f)); });
      cell(row, "move", mayMove(car.kind) ? "\u21c4" : "");
      if (mayMove(car.kind)) row.lastChild.title = "a shuffle may move this car's identity";
      if (change) {
        row.classList.add("changed");
        cell(row, "was", "was \"" + shown(change[2]) + "\", kind " + fieldValue(bytesAt(change[1], 0), fieldByName.kind));
        row.lastChild.title = row.lastChild.textContent;
      } else if (file.old !== undefined) {
        cell(row, "was", "");
      }
    }
    if (r === chosenRow) row.classList.add("chosen");
    if (r === hitRow) row.classList.add("hit");
  }
  function renderRows() {
    if (trainsPane.hidden) return;
    var h = rows.clientHeight, exact = firstRow(), first = Math.floor(exact), offset = (exact - first) * ROW;
    var count = Math.min(Math.ceil(h / ROW) + 1, Math.max(0, totalRows - first));
    while (rowPool.length < count) {
      var row = document.createElement("div");
      rowsWindow.appendChild(row);
      rowPool.push(row);
    }
    rowPool.forEach(function (row, i) {
      if (i >= count) {
        row.hidden = true;
        return;
      }
      row.hidden = false;
      fillRow(row, first + i);
      row.style.top = (i * ROW - offset) + "px";
    });
  }
  function chooseRow(r) {
    chosenRow = r;
    var at = rowAt(r);
    if (at.c < 0) {
      var train = Object.assign({}, trains[at.t][0]);
      showRecord(".trains[" + at.t + "]", train, carCount(at.t) + " cars: the rows below");
    } else {
      var car = carAt(at.t, at.c), changes = changesOf(at.t), change = changes && changes[at.c];
      var before = change ? "in " + file.old + ":\n" + pretty(carRecord(bytesAt(change[1], 0), change[2], true)) : "";
      showRecord(".trains[" + at.t + "].cars[" + at.c + "]", carRecord(car.bytes, car.name), before);
    }
    renderRows();
  }
  rows.addEventListener("scroll", function () { window.requestAnimationFrame(renderRows); });
  rowsWindow.addEventListener("click", function (e) {
    var row = e.target.closest(".row");
    if (row) {
      chooseRow(Number(row.dataset.row));
      if (narrow.matches) openSheet(true);
    }
  });
  rows.addEventListener("keydown", function (e) {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    var r = Math.max(0, Math.min(totalRows - 1, (chosenRow < 0 ? Math.floor(firstRow()) : chosenRow) +
                                                 (e.key === "ArrowDown" ? 1 : -1)));
    chooseRow(r);
    var first = firstRow(), h = rows.clientHeight / ROW;
    if (r < first || r > first + h - 2) scrollToRow(r);
  });

  // Finding a car by name, over the names as the rows show them.
  var carMatches = [], carCurrent = -1, lowered = null, findTimer = 0;
  function findCars(query) {
    if (!lowered) lowered = trains.map(function (train) { return shown(train[2]).toLowerCase(); });
    var out = [];
    lowered.forEach(function (names, t) {
      var from = 0, line = 0;
      for (;;) {
        var at = names.indexOf(query, from);
        if (at < 0) break;
        for (var nl = names.indexOf("\n", from); nl >= 0 && nl < at; nl = names.indexOf("\n", from)) {
          line++;
          from = nl + 1;
        }
        out.push(t, line);
        var end = names.indexOf("\n", at);
        if (end < 0) break;
        line++;
        from = end + 1;
      }
    });
    return out;
  }
  function findCar(step) {
    var query = search.value.toLowerCase();
    if (step === 0) {
      carMatches = query ? findCars(query) : [];
      carCurrent = -1;
      step = 1;
    }
    var n = carMatches.length / 2;
    if (!n) {
      hitRow = -1;
      renderRows();
      found.textContent = query ? "no match" : "";
      return;
    }
    carCurrent = ((carCurrent + step) % n + n) % n;
    var r = rowStarts[carMatches[2 * carCurrent]] + 1 + carMatches[2 * carCurrent + 1];
    hitRow = r;
    chooseRow(r);
    scrollToRow(r);
    found.textContent = (carCurrent + 1) + " of " + n.toLocaleString("en");
  }
  function find(step) {
    if (trainsPane.hidden) findLabel(step); else findCar(step);
  }
  search.addEventListener("input", function () {
    clearTimeout(findTimer);
    if (trainsPane.hidden) find(0); else findTimer = setTimeout(function () { find(0); }, 150);
  });
  search.addEventListener("keydown", function (e) {
    if (e.key !== "Enter") return;
    e.preventDefault();
    clearTimeout(findTimer);
    find(e.shiftKey ? -1 : 1);
  });

  // ---- The two views, the summary, the keys.
  var trainsPane = $("trains"), tabLayout = $("tab-layout"), tabTrains = $("tab-trains");
  function showPane(trainsShown) {
    view.hidden = trainsShown;
    trainsPane.hidden = !trainsShown;
    tabLayout.setAttribute("aria-selected", trainsShown ? "false" : "true");
    tabTrains.setAttribute("aria-selected", trainsShown ? "true" : "false");
    search.placeholder = (trainsShown ? "Find a car by name" : "Find a text") +
                         (narrow.matches ? "" : " (Enter: the next one)");
    found.textContent = "";
    matches = [];
    carMatches = [];
    if (trainsShown) {
      layoutRows();
      renderRows();
    } else {
      draw();
    }
  }
  tabLayout.addEventListener("click", function () { showPane(false); });
  tabTrains.addEventListener("click", function () { showPane(true); });

  var summary = $("summary");
  function paragraph(text) {
    var p = document.createElement("p");
    p.textContent = text;
    summary.appendChild(p);
    return p;
  }
  var cars = 0;
  for (var t1 = 0; t1 < trains.length; t1++) cars += carCount(t1);
  paragraph(file.name + ": " + lists.firstFigures.length + " figures in the first list, " + lists.pieces.length +
            " pieces, " + lists.secondFigures.length + " in the second list; " + trains.length + " trains, " +
            cars.toLocaleString("en") + " cars");
  var changed = [];
  if (file.old !== undefined) {
    trains.forEach(function (train, t) {
      (train[3] || []).forEach(function (c) { changed.push(rowStarts[t] + 1 + c[0]); });
    });
    var told = paragraph("");
    told.id = "changed";
    told.textContent = file.changed === 0 ? "No car holds another identity than in " + file.old + "."
      : file.changed + (file.changed === 1 ? " car holds" : " cars hold") + " another identity than in " + file.old +
        " (marked in the trains).";
    if (changed.length) {
      var next = document.createElement("button");
      next.type = "button";
      next.id = "next-change";
      next.textContent = "Next changed car";
      var at = -1;
      next.addEventListener("click", function () {
        if (trainsPane.hidden) showPane(true);
        at = (at + 1) % changed.length;
        hitRow = changed[at];
        chooseRow(changed[at]);
        scrollToRow(changed[at]);
      });
      summary.appendChild(next);
    }
  }

  $("fit").addEventListener("click", fit);
  $("zoom-in").addEventListener("click", function () { zoomAtCentre(0.8); });
  $("zoom-out").addEventListener("click", function () { zoomAtCentre(1.25); });
  document.addEventListener("keydown", function (e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === "/" && e.target !== search) {
      e.preventDefault();
      search.focus();
      return;
    }
    if (e.target === search || view.hidden) return;
    var s = size(), keys = {
      "+": function () { zoomAtCentre(0.8); }, "=": function () { zoomAtCentre(0.8); },
      "-": function () { zoomAtCentre(1.25); }, "0": fit, "f": fit, "F": fit,
      ArrowLeft: function () { panBy(s.w / 10, 0); }, ArrowRight: function () { panBy(-s.w / 10, 0); },
      ArrowUp: function () { panBy(0, s.h / 10); }, ArrowDown: function () { panBy(0, -s.h / 10); }
    };
    if (keys[e.key]) {
      e.preventDefault();
      keys[e.key]();
    }
  });
  window.addEventListener("resize", function () {
    if (!trainsPane.hidden) {
      layoutRows();
      renderRows();
    } else {
      draw();
    }
  });
  showPane(file.old !== undefined && file.changed > 0);
  // A compare's page opens on the first car that moved.
  if (changed.length) $("next-change").click();
})();
)js";
