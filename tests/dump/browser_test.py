#!/usr/bin/env python3
"""rrdump's drawing and page in a real browser: headless Chromium through
Selenium (Debian packages chromium, chromium-driver, python3-selenium) and
librsvg's rsvg-convert (librsvg2-bin); pictures are read with python3-pil.

usage: browser_test.py RRDUMP RR_FILE [page|labels|layout]

page and labels take the bundled sample, whose records they know; layout
any file of hundreds of labels.

Exits 77 (a skip for ctest) when one of them is missing, saying which.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    skip("Selenium for Python 3 is not installed (Debian package python3-selenium)")
try:
    from PIL import Image
except ImportError:
    skip("PIL is not installed (Debian package python3-pil)")

RRDUMP = ""
RR_FILE = ""


def browser():
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        skip("Chromium or its driver is not installed (Debian packages chromium, chromium-driver)")
    options = Options()
    options.binary_location = chromium
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--force-device-scale-factor=1",
                     "--hide-scrollbars", "--allow-file-access-from-files"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(driver), options=options)


def rrdump(*args):
    return subprocess.run([RRDUMP, *args], check=True, stdout=subprocess.PIPE).stdout


class Page(unittest.TestCase):
    """The page of rrdump --html, loaded from a file URL."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        page = pathlib.Path(cls.dir.name) / "page.html"
        page.write_bytes(rrdump("--html", RR_FILE))
        cls.json_lines = rrdump("--json", RR_FILE).decode().split("\n")
        cls.document = json.loads("\n".join(cls.json_lines))
        cls.driver = browser()
        cls.driver.set_window_size(1400, 900)
        cls.driver.get(page.as_uri())

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.dir.cleanup()

    def setUp(self):
        self.driver.find_element(By.ID, "fit").click()

    def view_box(self):
        return [float(v) for v in self.driver.execute_script(
            "return document.querySelector('#view svg').getAttribute('viewBox')").split()]

    def point_at(self, element):
        """Moves the pointer to a point of element that nothing drawn later covers."""
        point = self.driver.execute_script(
            "var e = arguments[0], g = e.parentNode, b = e.getBoundingClientRect();"
            "for (var i = 1; i < 40; i++) { for (var j = 1; j < 4; j++) {"
            "  var x = b.left + b.width * i / 40, y = b.top + b.height * j / 4;"
            "  var hit = document.elementFromPoint(x, y);"
            "  if (hit && g.contains(hit)) return [Math.round(x), Math.round(y)]; } }"
            "return null;", element)
        self.assertIsNotNone(point, "the label is covered everywhere")
        action = ActionBuilder(self.driver)
        action.pointer_action.move_to_location(*point)
        action.perform()

    def label(self, text):
        for element in self.driver.find_elements(By.CSS_SELECTOR, "#view svg g[id] text"):
            if text in element.get_attribute("textContent"):
                return element
        self.fail(f"no label {text!r}")

    def test_loads_alone_without_errors(self):
        logs = [entry for entry in self.driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(logs, [])
        # Nothing but the page itself: no other file, no network.
        self.assertEqual(self.driver.execute_script("return performance.getEntriesByType('resource').length"), 0)
        self.assertIn("rrdump", self.driver.title)

    def test_one_element_per_figure_and_piece(self):
        for key in ("firstFigures", "pieces", "secondFigures"):
            with self.subTest(key):
                ids = [e.get_attribute("id") for e in
                       self.driver.find_elements(By.CSS_SELECTOR, f'#view svg g[id^="{key}-"]')]
                self.assertEqual(ids, [f"{key}-{i}" for i in range(len(self.document[key]))])

    def test_every_label_fits_its_bounds(self):
        sizes = self.driver.execute_script(
            "return Array.prototype.map.call(document.querySelectorAll('#view svg g[id] text'), function (t) {"
            "  var r = t.parentNode.querySelector('rect.bounds');"
            "  return [t.parentNode.id, t.getBBox().width, r.width.baseVal.value]; });")
        self.assertGreaterEqual(len(sizes), 2)
        for record, width, bounds in sizes:
            with self.subTest(record):
                self.assertGreater(width, bounds * 0.5)
                self.assertLessEqual(width, bounds * 1.01)

    def test_the_wheel_zooms_at_the_pointer(self):
        view = self.driver.find_element(By.ID, "view")
        before = self.view_box()
        point = "var p = s.createSVGPoint(); p.x = arguments[0]; p.y = arguments[1]; " \
                "p = p.matrixTransform(s.getScreenCTM().inverse()); return [p.x, p.y];"
        script = "var s = document.querySelector('#view svg'); " + point
        rect = view.rect
        x, y = rect["x"] + rect["width"] * 0.3, rect["y"] + rect["height"] * 0.4
        under = self.driver.execute_script(script, x, y)
        ActionChains(self.driver).scroll_from_origin(
            ScrollOrigin.from_viewport(int(x), int(y)), 0, -300).perform()
        after = self.view_box()
        self.assertLess(after[2], before[2] * 0.9)
        self.assertAlmostEqual(after[2] / after[3], before[2] / before[3], places=3)
        # The drawing's point under the pointer stayed there.
        moved = self.driver.execute_script(script, int(x), int(y))
        tolerance = before[2] / rect["width"] * 2
        self.assertAlmostEqual(moved[0], under[0], delta=tolerance)
        self.assertAlmostEqual(moved[1], under[1], delta=tolerance)
        # F fits the drawing to the window again.
        self.driver.find_element(By.TAG_NAME, "body").send_keys("f")
        self.assertEqual(self.view_box(), before)

    def test_a_drag_pans(self):
        view = self.driver.find_element(By.ID, "view")
        before = self.view_box()
        scale = self.driver.execute_script("return document.querySelector('#view svg').getScreenCTM().a")
        ActionChains(self.driver).move_to_element_with_offset(view, -200, 0).click_and_hold().move_by_offset(
            120, 40).release().perform()
        after = self.view_box()
        self.assertAlmostEqual(after[0], before[0] - 120 / scale, delta=2 / scale)
        self.assertAlmostEqual(after[1], before[1] - 40 / scale, delta=2 / scale)
        self.assertEqual(after[2:], before[2:])

    def test_hovering_a_figure_shows_its_record_and_jq_path(self):
        self.point_at(self.label("Main Street Station"))
        path = self.driver.find_element(By.ID, "path").text
        self.assertEqual(path, ".firstFigures[1]")
        shown = self.driver.find_element(By.ID, "record").get_attribute("textContent")
        # The record exactly as rrdump --json writes it, on its own line there.
        self.assertIn(shown + ",", self.json_lines)
        self.assertEqual(json.loads(shown), self.document["firstFigures"][1])
        copy = self.driver.find_element(By.ID, "copy")
        self.assertTrue(copy.is_enabled())
        copy.click()
        self.assertEqual([e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"], [])

    def test_a_search_centres_and_highlights_its_label(self):
        search = self.driver.find_element(By.ID, "search")
        search.clear()
        search.send_keys("south")
        label = self.label("South")
        group = label.find_element(By.XPATH, "..")
        self.assertIn("hit", group.get_attribute("class"))
        self.assertEqual(group.get_attribute("id"), "secondFigures-0")
        self.assertEqual(self.driver.find_element(By.ID, "found").text, "1 of 1")
        self.assertEqual(self.driver.find_element(By.ID, "path").text, ".secondFigures[0]")
        centre = self.driver.execute_script(
            "var b = arguments[0].getBoundingClientRect(), v = arguments[1].getBoundingClientRect();"
            "return [b.left + b.width / 2 - (v.left + v.width / 2), b.top + b.height / 2 - (v.top + v.height / 2),"
            " b.width];", label, self.driver.find_element(By.ID, "view"))
        self.assertLess(abs(centre[0]), 2)
        self.assertLess(abs(centre[1]), 2)
        self.assertGreater(centre[2], 50)  # zoomed in so that it reads well
        search.clear()
        search.send_keys("no such text")
        self.assertEqual(self.driver.find_element(By.ID, "found").text, "no match")
        search.clear()


def ink_box(image, inked):
    """The smallest box (left, top, right, bottom) around the pixels inked says are painted."""
    width, height = image.size
    pixels = image.load()
    xs, ys = [], []
    for y in range(height):
        for x in range(width):
            if inked(pixels[x, y]):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def labelled_records(svg):
    """The ids of the record groups of an SVG drawing that hold a label."""
    ids = [part.split('"', 1)[0] for part in svg.split('<g id="')[1:]]
    return [i for i in ids if "<text" in svg.split(f'<g id="{i}">', 1)[1].split("</g>", 1)[0]]


def compare_labels(case, svg, records):
    """Renders each record's label (and "legend": the legend's) alone with
    librsvg and with Chromium; the ink must land within two pixels, or 1% of
    a long label's length."""
    rsvg = shutil.which("rsvg-convert")
    if not rsvg:
        skip("rsvg-convert is not installed (Debian package librsvg2-bin)")
    driver = browser()
    compared = 0
    try:
        with tempfile.TemporaryDirectory() as work:
            work = pathlib.Path(work)
            for record in records:
                with case.subTest(record):
                    # Only this record's label is shown.
                    shown = f"#{record} text" if record != "legend" else ".legend text"
                    alone = svg.replace("</style>", "rect,line,path,polyline,polygon{display:none}\n"
                                        "text{visibility:hidden}\n" + shown + "{visibility:visible}\n</style>")
                    (work / "alone.svg").write_text(alone)
                    subprocess.run([rsvg, "-o", str(work / "rsvg.png"), str(work / "alone.svg")], check=True)
                    (work / "alone.html").write_text(
                        '<!DOCTYPE html><body style="margin:0;background:#fff"><img id="i" src="alone.svg"></body>')
                    driver.set_window_size(1400, 1400)
                    driver.get((work / "alone.html").as_uri())
                    driver.find_element(By.ID, "i").screenshot(str(work / "chromium.png"))
                    by_rsvg = Image.open(work / "rsvg.png").convert("RGBA")
                    by_chromium = Image.open(work / "chromium.png").convert("RGB")
                    case.assertEqual(by_rsvg.size, by_chromium.size)
                    a = ink_box(by_rsvg, lambda p: p[3] > 96)
                    b = ink_box(by_chromium, lambda p: min(p) < 160)
                    if a is None and b is None:
                        continue  # a label far below a pixel: neither draws ink
                    case.assertIsNotNone(a, f"Chromium drew {b}, librsvg nothing")
                    case.assertIsNotNone(b, f"librsvg drew {a}, Chromium nothing")
                    delta = max(2.0, 0.01 * (a[2] - a[0]))
                    for edge in range(4):
                        case.assertAlmostEqual(a[edge], b[edge], delta=delta, msg=f"librsvg {a}, Chromium {b}")
                    compared += 1
    finally:
        driver.quit()
    # Most of the labels are large enough to leave ink.
    case.assertGreater(compared, len(records) // 2)


class Labels(unittest.TestCase):
    """The sample's drawing rendered by librsvg and by Chromium: each label
    lands in the same place at the same size."""

    def test_labels_land_alike_in_librsvg_and_chromium(self):
        svg = rrdump("--svg", RR_FILE).decode()
        records = labelled_records(svg)
        self.assertGreaterEqual(len(records), 2)
        compare_labels(self, svg, records + ["legend"])


class Layout(unittest.TestCase):
    """A layout of hundreds of figures and labels: its page loads without
    errors with one group per record, every label fits its bounds in
    Chromium, and a sample of its labels lands alike in librsvg."""

    def test_the_page_of_a_large_layout(self):
        with tempfile.TemporaryDirectory() as work:
            page = pathlib.Path(work) / "layout.html"
            page.write_bytes(rrdump("--html", RR_FILE))
            document = json.loads(rrdump("--json", RR_FILE))
            driver = browser()
            try:
                driver.set_window_size(1400, 900)
                driver.get(page.as_uri())
                self.assertEqual([e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")], [])
                for key in ("firstFigures", "pieces", "secondFigures"):
                    self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, f'#view svg g[id^="{key}-"]')),
                                     len(document[key]))
                sizes = driver.execute_script(
                    "return Array.prototype.map.call(document.querySelectorAll('#view svg g[id] text'), function (t) {"
                    "  var r = t.parentNode.querySelector('rect.bounds'), b = t.getBBox();"
                    "  return [t.parentNode.id, b.width, r.width.baseVal.value, t.getAttribute('font-size'),"
                    "          r.height.baseVal.value, t.childNodes.length]; });")
                self.assertGreaterEqual(len(sizes), 100)
                for record, width, bounds, font, height, lines in sizes:
                    with self.subTest(record):
                        self.assertLessEqual(width, bounds * 1.01)
                        self.assertLessEqual(float(font.rstrip("px")) * lines, height * 1.001)
            finally:
                driver.quit()

    def test_labels_land_alike_in_librsvg_and_chromium(self):
        svg = rrdump("--svg", RR_FILE).decode()
        records = labelled_records(svg)
        self.assertGreaterEqual(len(records), 100)
        compare_labels(self, svg, records[:: len(records) // 6][:6])


def main():
    global RRDUMP, RR_FILE
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    RRDUMP, RR_FILE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    which = sys.argv[3] if len(sys.argv) > 3 else None
    suite = unittest.TestSuite()
    loader = unittest.TestLoader()
    for case in (Page, Labels, Layout):
        if case.__name__.lower() == which or (which is None and case is not Layout):
            suite.addTests(loader.loadTestsFromTestCase(case))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
