#!/usr/bin/env python3
"""Times a page of rrdump --html in headless Chromium: how long it takes to
open, and the frames of a zoom and of a pan, from the page's own clock
(the Performance API, read through Selenium).

usage: tools/page_timing.py PAGE.html [WIDTH HEIGHT]

Opens the page (the window WIDTH x HEIGHT, 1280 x 800 unless given), then
turns the wheel over the drawing once a frame for 60 frames, drags across it
for 60 frames, and prints: the page's size; the time from the start of the
load to the end of the page's script and to its first frame; for the zoom
and the pan, the median, 95th percentile and longest time between frames and
the longest time the page's own handlers took in a frame; the script's heap
once open (Chromium's performance.memory); and how long the
drawing takes to be drawn anew once the view rests.

Needs Debian's chromium, chromium-driver and python3-selenium; run it with
Debian's /usr/bin/python3.
"""
import os
import pathlib
import sys


import headless_chromium  # the tools' folder

GESTURE = """
var kind = arguments[0], done = arguments[arguments.length - 1];
var view = document.getElementById('view'), r = view.getBoundingClientRect();
var x = r.left + r.width / 2, y = r.top + r.height / 2, frames = [], work = [], n = 0;
function event(type, dx) {
  if (kind === 'zoom') {
    view.dispatchEvent(new WheelEvent('wheel', {deltaY: n < 30 ? -40 : 40, clientX: x, clientY: y,
                                                 bubbles: true, cancelable: true}));
  } else {
    view.dispatchEvent(new PointerEvent(type, {pointerId: 7, pointerType: 'mouse', isPrimary: true, button: 0,
                                               buttons: 1, clientX: x + dx, clientY: y, bubbles: true}));
  }
}
if (kind === 'pan') event('pointerdown', 0);
function frame(now) {
  frames.push(now);
  if (n === 60) {
    if (kind === 'pan') event('pointerup', 6 * n);
    var settled = performance.now();
    setTimeout(function () {
      // The drawing drawn anew once the view rests: from the last event to
      // the frame after it.
      var t0 = performance.now();
      document.getElementById('fit').click();
      requestAnimationFrame(function () { requestAnimationFrame(function (t) {
        done({frames: frames, work: work, redraw: t - t0}); }); });
    }, 300);
    return;
  }
  var t0 = performance.now();
  if (kind === 'zoom') event('wheel', 0); else event('pointermove', 6 * n);
  work.push(performance.now() - t0);
  n++;
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
"""


def summary(values):
    values = sorted(values)
    pick = lambda q: values[min(len(values) - 1, int(q * len(values)))]
    return f"median {pick(0.5):.1f} ms, 95th percentile {pick(0.95):.1f} ms, longest {values[-1]:.1f} ms"


def main():
    if len(sys.argv) not in (2, 4):
        sys.exit(__doc__)
    page = pathlib.Path(sys.argv[1]).resolve()
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) == 4 else (1280, 800)
    driver = headless_chromium.start()
    try:
        driver.set_script_timeout(600)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        driver.get(page.as_uri())
        opened = driver.execute_async_script(
            "var done = arguments[0]; requestAnimationFrame(function () { requestAnimationFrame(function (t) {"
            "  var n = performance.getEntriesByType('navigation')[0];"
            "  var heap = performance.memory ? performance.memory.usedJSHeapSize : 0;"
            "  done({script: n.domContentLoadedEventStart, frame: t, heap: heap}); }); });")
        print(f"{page.name}: {os.path.getsize(page) / 1e6:.1f} MB; script done {opened['script']:.0f} ms "
              f"after the load began, first frame at {opened['frame']:.0f} ms; "
              f"script heap {opened['heap'] / 1e6:.0f} MB")
        for kind in ("zoom", "pan"):
            result = driver.execute_async_script(GESTURE, kind)
            frames = result["frames"]
            gaps = [b - a for a, b in zip(frames, frames[1:])]
            print(f"{kind}: {len(gaps)} frames, between frames {summary(gaps)}; "
                  f"the page's handlers {summary(result['work'])} a frame; "
                  f"drawn anew at rest in {result['redraw']:.0f} ms")
        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        if errors:
            print("console errors:", errors)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
