#!/usr/bin/env python3
"""rrdump's drawing and page in a real browser: headless Chromium through
Selenium (Debian packages chromium, chromium-driver, python3-selenium) and
librsvg's rsvg-convert (librsvg2-bin); pictures are read with python3-pil.

usage: browser_test.py RRDUMP RR_FILE [page|phone|compared|names|charsets|labels|layout]

page, phone, compared, names, charsets and labels take the bundled sample,
whose records they know (compared runs the carshufl beside RRDUMP, names and
charsets the rrpack); layout any file of hundreds of labels.

Exits 77 (a skip for ctest) when one of them is missing, saying which.
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import headless_chromium  # noqa: E402

SKIP = 77


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIP)


try:
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.action_builder import ActionBuilder
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("Selenium for Python 3 is not installed (Debian package python3-selenium)")
try:
    from PIL import Image
except ImportError:
    skip("PIL is not installed (Debian package python3-pil)")

RRDUMP = ""
RR_FILE = ""


def browser():
    try:
        return headless_chromium.start()
    except headless_chromium.Missing as missing:
        skip(str(missing))


def rrdump(*args):
    return subprocess.run([RRDUMP, *args], check=True, stdout=subprocess.PIPE).stdout


def rested(driver):
    """Waits until the drawing has been drawn anew after a zoom or a pan."""
    for _ in range(100):
        if driver.execute_script("return document.getElementById('drawing').style.transform === ''"):
            return
        time.sleep(0.05)
    raise AssertionError("the drawing never came to rest")


def view_box(driver):
    rested(driver)
    return [float(v) for v in driver.execute_script(
        "return document.getElementById('drawing').getAttribute('viewBox')").split()]


def text_of(driver, element_id):
    return driver.find_element(By.ID, element_id).get_attribute("textContent")


def severe(driver):
    return [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]


def emulate(driver, width, height, phone):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": phone})
    if phone:
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})


class Page(unittest.TestCase):
    """The page of rrdump --html of the sample, loaded from a file URL, on a
    screen of 1280 x 800."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        page = pathlib.Path(cls.dir.name) / "page.html"
        page.write_bytes(rrdump("--html", RR_FILE))
        cls.document = json.loads(rrdump("--json", RR_FILE))
        cls.driver = browser()
        emulate(cls.driver, 1280, 800, False)
        cls.driver.get(page.as_uri())

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.dir.cleanup()

    def setUp(self):
        if self.driver.find_element(By.ID, "tab-layout").get_attribute("aria-selected") != "true":
            self.driver.find_element(By.ID, "tab-layout").click()
        self.driver.find_element(By.ID, "fit").click()
        rested(self.driver)

    def label(self, text):
        for element in self.driver.find_elements(By.CSS_SELECTOR, "#drawing g[id] text"):
            if text in element.get_attribute("textContent"):
                return element
        self.fail(f"no label {text!r}")

    def points_of(self, element, across):
        """Points spread over element, in the window."""
        return self.driver.execute_script(
            "var b = arguments[0].getBoundingClientRect(), n = arguments[1], out = [];"
            "for (var i = 1; i <= n; i++) out.push([Math.round(b.left + b.width * i / (n + 1)),"
            "                                       Math.round(b.top + b.height / 2)]);"
            "return out;", element, across)

    def move_to(self, x, y):
        action = ActionBuilder(self.driver)
        action.pointer_action.move_to_location(x, y)
        action.perform()

    def test_loads_alone_without_errors(self):
        self.assertEqual(severe(self.driver), [])
        # Nothing but the page itself: no other file, no network.
        self.assertEqual(self.driver.execute_script("return performance.getEntriesByType('resource').length"), 0)
        self.assertIn("rrdump", self.driver.title)
        # The legend is the panel's alone.
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#drawing .legend")), 0)
        self.assertTrue(self.driver.find_element(By.ID, "legend").is_displayed())

    def test_one_element_per_figure_and_piece(self):
        for key in ("firstFigures", "pieces", "secondFigures"):
            with self.subTest(key):
                ids = [e.get_attribute("id") for e in
                       self.driver.find_elements(By.CSS_SELECTOR, f'#drawing g[id^="{key}-"]')]
                self.assertEqual(ids, [f"{key}-{i}" for i in range(len(self.document[key]))])

    def test_every_label_fits_its_bounds(self):
        sizes = self.driver.execute_script(
            "return Array.prototype.map.call(document.querySelectorAll('#drawing g[id] text'), function (t) {"
            "  var r = t.parentNode.querySelector('rect.bounds');"
            "  return [t.parentNode.id, t.getBBox().width, r.width.baseVal.value]; });")
        self.assertGreaterEqual(len(sizes), 2)
        for record, width, bounds in sizes:
            with self.subTest(record):
                self.assertGreater(width, bounds * 0.5)
                self.assertLessEqual(width, bounds * 1.01)

    def test_the_wheel_zooms_at_the_pointer(self):
        view = self.driver.find_element(By.ID, "view")
        before = view_box(self.driver)
        rect = view.rect
        x, y = int(rect["x"] + rect["width"] * 0.3), int(rect["y"] + rect["height"] * 0.4)
        under = self.driver.execute_script(
            "var s = document.getElementById('drawing'), p = s.createSVGPoint(); p.x = arguments[0]; p.y = arguments[1];"
            "p = p.matrixTransform(s.getScreenCTM().inverse()); return [p.x, p.y];", x, y)
        ActionChains(self.driver).scroll_from_origin(ScrollOrigin.from_viewport(x, y), 0, -300).perform()
        after = view_box(self.driver)
        self.assertLess(after[2], before[2] * 0.9)
        self.assertAlmostEqual(after[2] / after[3], before[2] / before[3], places=3)
        # The drawing's point under the pointer stayed there.
        moved = self.driver.execute_script(
            "var s = document.getElementById('drawing'), p = s.createSVGPoint(); p.x = arguments[0]; p.y = arguments[1];"
            "p = p.matrixTransform(s.getScreenCTM().inverse()); return [p.x, p.y];", x, y)
        tolerance = before[2] / rect["width"] * 2
        self.assertAlmostEqual(moved[0], under[0], delta=tolerance)
        self.assertAlmostEqual(moved[1], under[1], delta=tolerance)
        # F fits the drawing to the window again, and so does 0.
        body = self.driver.find_element(By.TAG_NAME, "body")
        body.send_keys("f")
        self.assertEqual(view_box(self.driver), before)
        body.send_keys("+")
        self.assertLess(view_box(self.driver)[2], before[2])
        body.send_keys("0")
        self.assertEqual(view_box(self.driver), before)

    def test_keys_and_buttons_zoom_and_pan(self):
        body = self.driver.find_element(By.TAG_NAME, "body")
        home = view_box(self.driver)
        cases = [(lambda: body.send_keys("+"), lambda b: b[2] < home[2] * 0.9),
                 (lambda: body.send_keys("-"), lambda b: b[2] > home[2] * 1.1),
                 (lambda: self.driver.find_element(By.ID, "zoom-in").click(), lambda b: b[2] < home[2] * 0.9),
                 (lambda: self.driver.find_element(By.ID, "zoom-out").click(), lambda b: b[2] > home[2] * 1.1),
                 (lambda: body.send_keys(Keys.ARROW_RIGHT), lambda b: b[0] > home[0] and b[2] == home[2]),
                 (lambda: body.send_keys(Keys.ARROW_LEFT), lambda b: b[0] < home[0] and b[2] == home[2]),
                 (lambda: body.send_keys(Keys.ARROW_DOWN), lambda b: b[1] > home[1] and b[2] == home[2]),
                 (lambda: body.send_keys(Keys.ARROW_UP), lambda b: b[1] < home[1] and b[2] == home[2])]
        for i, (act, holds) in enumerate(cases):
            with self.subTest(i):
                self.driver.find_element(By.ID, "fit").click()
                act()
                self.assertTrue(holds(view_box(self.driver)), view_box(self.driver))

    def test_a_drag_pans(self):
        view = self.driver.find_element(By.ID, "view")
        before = view_box(self.driver)
        scale = self.driver.execute_script("return document.getElementById('drawing').getScreenCTM().a")
        ActionChains(self.driver).move_to_element_with_offset(view, -200, 0).click_and_hold().move_by_offset(
            120, 40).release().perform()
        after = view_box(self.driver)
        self.assertAlmostEqual(after[0], before[0] - 120 / scale, delta=2 / scale)
        self.assertAlmostEqual(after[1], before[1] - 40 / scale, delta=2 / scale)
        self.assertEqual(after[2:], before[2:])

    def test_pointing_anywhere_at_a_label_shows_its_record_pretty_printed(self):
        # A label drawn under a larger one of the second list (South) still
        # names its own record wherever it is pointed at.
        for x, y in self.points_of(self.label("Main Street Station"), 5):
            with self.subTest((x, y)):
                self.move_to(x, y)
                self.assertEqual(text_of(self.driver, "path"), ".firstFigures[1]")
        shown = text_of(self.driver, "record")
        self.assertGreater(shown.count("\n"), 10)
        self.assertEqual(json.loads(shown), self.document["firstFigures"][1])
        copy = self.driver.find_element(By.ID, "copy")
        self.assertTrue(copy.is_enabled())
        copy.click()
        self.assertEqual([e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"], [])

    def test_a_point_list_shows_its_stored_points(self):
        # Midway along the second line of the first figure's point list.
        x, y = self.driver.execute_script(
            "var l = document.querySelector('#firstFigures-0 polyline'), m = l.getScreenCTM();"
            "var a = l.points.getItem(1).matrixTransform(m), b = l.points.getItem(2).matrixTransform(m);"
            "return [Math.round((a.x + b.x) / 2), Math.round((a.y + b.y) / 2)];")
        self.move_to(x, y)
        self.assertEqual(text_of(self.driver, "path"), ".firstFigures[0]")
        self.assertEqual(json.loads(text_of(self.driver, "record")), self.document["firstFigures"][0])

    def test_a_search_centres_highlights_and_raises_its_label(self):
        search = self.driver.find_element(By.ID, "search")
        search.clear()
        search.send_keys("main")
        label = self.label("Main Street")
        group = label.find_element(By.XPATH, "..")
        self.assertIn("hit", group.get_attribute("class"))
        self.assertEqual(group.get_attribute("id"), "firstFigures-1")
        self.assertEqual(text_of(self.driver, "found"), "1 of 1")
        self.assertEqual(text_of(self.driver, "path"), ".firstFigures[1]")
        rested(self.driver)
        centre = self.driver.execute_script(
            "var b = arguments[0].getBoundingClientRect(), v = arguments[1].getBoundingClientRect();"
            "return [b.left + b.width / 2 - (v.left + v.width / 2), b.top + b.height / 2 - (v.top + v.height / 2),"
            " b.width];", label, self.driver.find_element(By.ID, "view"))
        self.assertLess(abs(centre[0]), 2)
        self.assertLess(abs(centre[1]), 2)
        self.assertGreater(centre[2], 50)  # zoomed in so that it reads well
        # Above everything: at each point of it, the label's own record is
        # what is drawn on top, though South lies over it in the file.
        for x, y in self.points_of(label, 5):
            with self.subTest((x, y)):
                self.assertTrue(self.driver.execute_script(
                    "var hit = document.elementFromPoint(arguments[0], arguments[1]);"
                    "return !!hit && arguments[2].contains(hit);", x, y, group))
        search.clear()
        search.send_keys("no such text")
        self.assertEqual(text_of(self.driver, "found"), "no match")
        self.assertNotIn("hit", group.get_attribute("class"))
        search.clear()

    def test_the_trains_their_cars_and_the_search_for_a_name(self):
        self.driver.find_element(By.ID, "tab-trains").click()
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#rows-window .row:not([hidden])")
        trains = self.document["trains"]
        self.assertEqual(len(rows), len(trains) + sum(len(t["cars"]) for t in trains))
        texts = [r.get_attribute("textContent") for r in rows]
        self.assertTrue(texts[0].startswith(".trains[0]: 4 cars"), texts[0])
        # Each car's row: its index, kind and name, and the mark of a car
        # that may move: kind not 0, 1 or 2.
        at = 0
        for t, train in enumerate(trains):
            at += 1
            for c, car in enumerate(train["cars"]):
                with self.subTest(f".trains[{t}].cars[{c}]"):
                    row = rows[at]
                    cells = [s.get_attribute("textContent") for s in row.find_elements(By.TAG_NAME, "span")]
                    self.assertEqual(cells[:3], [str(c), str(car["kind"]), car["name"]])
                    self.assertEqual(cells[3:8], [str(car[f]) for f in
                                                  ("idByte1", "idByte2", "idByte3", "idWord1", "idWord2")])
                    self.assertEqual(cells[8] != "", car["kind"] not in (0, 1, 2))
                at += 1
        search = self.driver.find_element(By.ID, "search")
        search.clear()
        search.send_keys("GONDOLA")
        WebDriverWait(self.driver, 5).until(lambda d: text_of(d, "found") == "1 of 1")
        self.assertEqual(text_of(self.driver, "path"), ".trains[3].cars[1]")
        self.assertEqual(json.loads(text_of(self.driver, "record")), trains[3]["cars"][1])
        hit = self.driver.find_elements(By.CSS_SELECTOR, "#rows-window .row.hit")
        self.assertEqual(len(hit), 1)
        self.assertIn("Gondola with a rather long descriptive name", hit[0].get_attribute("textContent"))
        # A row chosen shows its record and jq path.
        rows[2].click()
        self.assertEqual(text_of(self.driver, "path"), ".trains[0].cars[1]")
        self.assertEqual(json.loads(text_of(self.driver, "record")), trains[0]["cars"][1])
        search.clear()
        self.assertEqual(severe(self.driver), [])


class Phone(unittest.TestCase):
    """The same page on a phone's screen, 390 x 844, by touch."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        page = pathlib.Path(cls.dir.name) / "page.html"
        page.write_bytes(rrdump("--html", RR_FILE))
        cls.driver = browser()
        emulate(cls.driver, 390, 844, True)
        cls.driver.get(page.as_uri())

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.dir.cleanup()

    def setUp(self):
        self.driver.find_element(By.ID, "fit").click()
        rested(self.driver)

    def touch(self, kind, points):
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
            "type": kind, "touchPoints": [{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)]})

    def sheet_top(self):
        time.sleep(0.3)  # the sheet slides
        return self.driver.execute_script("return document.getElementById('panel').getBoundingClientRect().top")

    def test_the_page_is_laid_out_for_the_screen(self):
        self.assertEqual(severe(self.driver), [])
        # The viewport tag: the page is as wide as the screen, unscaled.
        self.assertEqual(self.driver.execute_script("return document.documentElement.clientWidth"), 390)
        self.assertEqual(self.driver.execute_script("return window.visualViewport.scale"), 1)
        # The drawing takes the whole width; the panel is a closed sheet at
        # the bottom, which opens and closes.
        view = self.driver.find_element(By.ID, "view").rect
        self.assertEqual(view["width"], 390)
        self.assertGreater(view["height"], 600)
        self.assertGreater(self.sheet_top(), 844 - 60)
        sheet = self.driver.find_element(By.ID, "sheet")
        sheet.click()
        self.assertLess(self.sheet_top(), 844 * 0.6)
        self.assertTrue(self.driver.find_element(By.ID, "legend").is_displayed())
        sheet.click()
        self.assertGreater(self.sheet_top(), 844 - 60)

    def test_a_pinch_zooms_and_the_buttons_too(self):
        home = view_box(self.driver)
        self.touch("touchStart", [(150, 400), (240, 400)])
        for step in range(1, 11):
            self.touch("touchMove", [(150 - 6 * step, 400), (240 + 6 * step, 400)])
        self.touch("touchEnd", [])
        pinched = view_box(self.driver)
        # The fingers went from 90 to 210 pixels apart.
        self.assertAlmostEqual(pinched[2], home[2] * 90 / 210, delta=home[2] * 0.02)
        self.driver.find_element(By.ID, "fit").click()
        self.driver.find_element(By.ID, "zoom-in").click()
        self.assertLess(view_box(self.driver)[2], home[2] * 0.9)
        self.driver.find_element(By.ID, "fit").click()
        self.driver.find_element(By.ID, "zoom-out").click()
        self.assertGreater(view_box(self.driver)[2], home[2] * 1.1)
        self.assertEqual(severe(self.driver), [])

    def test_a_tap_on_a_label_shows_its_record_in_the_sheet(self):
        search = self.driver.find_element(By.ID, "search")
        search.clear()
        search.send_keys("main")
        search.clear()
        rested(self.driver)
        label = self.driver.execute_script(
            "var b = document.querySelector('#firstFigures-1 text').getBoundingClientRect();"
            "return [b.left + b.width / 2, b.top + b.height / 2];")
        self.touch("touchStart", [label])
        self.touch("touchEnd", [])
        self.assertEqual(text_of(self.driver, "sheet-path"), ".firstFigures[1]")
        self.assertLess(self.sheet_top(), 844 * 0.6)
        self.driver.find_element(By.ID, "sheet").click()


class Compared(unittest.TestCase):
    """The page of rrdump --html --compare after a seeded carshufl -b."""

    def test_the_moved_cars_are_marked_and_counted(self):
        carshufl = os.path.join(os.path.dirname(RRDUMP), "carshufl")
        with tempfile.TemporaryDirectory() as work:
            work = pathlib.Path(work)
            shutil.copy(RR_FILE, work / "S.RR")
            subprocess.run([carshufl, "-b", "--seed", "7", "S.RR"], cwd=work, check=True, stdout=subprocess.PIPE)
            listed = subprocess.run([RRDUMP, "--compare", "S.RR~", "S.RR"], cwd=work, check=True,
                                    stdout=subprocess.PIPE).stdout.decode().splitlines()
            self.assertGreater(len(listed), 0)
            page = work / "compare.html"
            page.write_bytes(subprocess.run([RRDUMP, "--html", "--compare", "S.RR~", "S.RR"], cwd=work, check=True,
                                            stdout=subprocess.PIPE).stdout)
            before = json.loads(subprocess.run([RRDUMP, "--json", "S.RR~"], cwd=work, check=True,
                                               stdout=subprocess.PIPE).stdout)
            driver = browser()
            try:
                emulate(driver, 1280, 800, False)
                driver.get(page.as_uri())
                self.assertEqual(severe(driver), [])
                # The page opens on the trains, the count told.
                self.assertEqual(driver.find_element(By.ID, "tab-trains").get_attribute("aria-selected"), "true")
                self.assertEqual(text_of(driver, "path"), listed[0].split(":")[0])
                self.assertEqual(text_of(driver, "changed"),
                                 f"{len(listed)} cars hold another identity than in S.RR~ (marked in the trains).")
                changed = driver.find_elements(By.CSS_SELECTOR, "#rows-window .row.changed")
                self.assertEqual(len(changed), len(listed))
                paths = []
                for row in changed:
                    row.click()
                    path = text_of(driver, "path")
                    paths.append(path)
                    t, c = (int(n) for n in path.replace(".trains[", "").replace("].cars[", " ").rstrip("]").split())
                    was = before["trains"][t]["cars"][c]
                    # Both identities: the car's record now, and what it held.
                    self.assertIn(f"was \"{was['name']}\", kind {was['kind']}", row.get_attribute("textContent"))
                    old = text_of(driver, "before")
                    self.assertTrue(old.startswith("in S.RR~:\n"), old)
                    held = json.loads(old.split("\n", 1)[1])
                    self.assertEqual(held, {k: was[k] for k in held})
                    self.assertEqual(set(held), {"kind", "idByte1", "idByte2", "idByte3", "idWord1", "idWord2", "name"})
                self.assertEqual(paths, [line.split(":")[0] for line in listed])
                # The button goes from one moved car to the next.
                for path in paths[1:] + paths[:1]:
                    driver.find_element(By.ID, "next-change").click()
                    self.assertEqual(text_of(driver, "path"), path)
            finally:
                driver.quit()


def pack(document, name, work):
    """The RR file that rrpack makes of document, as work/name."""
    rrpack = os.path.join(os.path.dirname(RRDUMP), "rrpack")
    (work / (name + ".json")).write_text(json.dumps(document))
    subprocess.run([rrpack, name + ".json", name], cwd=work, check=True)


def open_page(driver, work, name, *options):
    """Loads the page of rrdump --html OPTIONS work/name."""
    page = work / (name + ".html")
    page.write_bytes(subprocess.run([RRDUMP, "--html", *options, name], cwd=work, check=True,
                                    stdout=subprocess.PIPE).stdout)
    driver.get(page.as_uri())


class Names(unittest.TestCase):
    """Names and texts of any bytes reach the page's rows, labels and records
    as the other forms give them, in the charset asked for, and never as
    markup."""

    def test_names_of_any_bytes(self):
        document = json.loads(rrdump("--json", RR_FILE))
        name = '</script><b>"q" \\ \u00e9\u0001'
        document["trains"][0]["cars"][1]["name"] = name
        document["firstFigures"][1]["text"] = "<i>&amp;</i> \u00ff"
        # The label and the row in each charset: 0xE9 is \u0398 in code
        # page 437, 0xFF its no-break space.
        cases = [((), "<i>&amp;</i> \u00a0", '</script><b>"q" \\ \u0398\\x01'),
                 (("--charset=latin1",), "<i>&amp;</i> \u00ff", '</script><b>"q" \\ \u00e9\\x01'),
                 (("--charset=escapes",), "<i>&amp;</i> \\xff", '</script><b>\\"q\\" \\\\ \\xe9\\x01')]
        with tempfile.TemporaryDirectory() as work:
            work = pathlib.Path(work)
            pack(document, "NAMES.RR", work)
            driver = browser()
            try:
                emulate(driver, 1280, 800, False)
                for options, label, row_name in cases:
                    with self.subTest(options):
                        open_page(driver, work, "NAMES.RR", *options)
                        self.assertEqual(severe(driver), [])
                        self.assertEqual(driver.find_elements(By.CSS_SELECTOR, "b, i"), [])
                        shown = driver.find_element(By.CSS_SELECTOR, "#firstFigures-1 text").get_attribute(
                            "textContent")
                        self.assertEqual(shown, label)
                        driver.find_element(By.ID, "tab-trains").click()
                        row = driver.find_elements(By.CSS_SELECTOR, "#rows-window .row")[2]
                        self.assertEqual(row.find_elements(By.TAG_NAME, "span")[2].get_attribute("textContent"),
                                         row_name)
                        row.click()
                        # The record keeps the JSON form, whatever the charset.
                        self.assertEqual(json.loads(text_of(driver, "record"))["name"], name)
            finally:
                driver.quit()


class Charsets(unittest.TestCase):
    """A name and a label in code page 437, as the DOS systems wrote them:
    the page shows them as their users read them, finds them by what it
    shows, and says on its panel which charset it shows; in another charset
    it shows and finds them as that one shows them."""

    def test_a_search_finds_what_the_page_shows(self):
        document = json.loads(rrdump("--json", RR_FILE))
        # Bytes 0x81 and 0xE1: "ü" and "ß" in code page 437.
        document["trains"][0]["cars"][1]["name"] = "Z\u0081rich"
        document["firstFigures"][1]["text"] = "Stra\u00e1e"
        cases = [
            ((), "Z\u00fcrich", "Stra\u00dfe", "code page 437",
             {"Z\u00fcrich": True, "Z\u00dcRICH": True, "Zurich": False, "z\\x81": False},
             {"stra\u00dfe": True, "Stra\u00e1e": False}),
            (("--charset=latin1",), "Z\\x81rich", "Stra\u00e1e", "Latin-1",
             {"Z\u00fcrich": False, "z\\x81r": True}, {"stra\u00e1e": True, "stra\u00dfe": False}),
            (("--charset=escapes",), "Z\\x81rich", "Stra\\xe1e", "ASCII",
             {"Z\u00fcrich": False, "z\\x81r": True}, {"stra\\xe1": True, "stra\u00dfe": False}),
        ]
        with tempfile.TemporaryDirectory() as work:
            work = pathlib.Path(work)
            pack(document, "DOS.RR", work)
            driver = browser()
            try:
                emulate(driver, 1280, 800, False)
                for options, row_name, label, title, names, labels in cases:
                    with self.subTest(options):
                        open_page(driver, work, "DOS.RR", *options)
                        self.assertEqual(severe(driver), [])
                        self.assertEqual(text_of(driver, "texts"),
                                         f"texts in {title}; bytes that show no character as \\xhh")
                        search = driver.find_element(By.ID, "search")
                        # The layout: the label as shown, and found by it.
                        self.assertEqual(driver.find_element(By.CSS_SELECTOR, "#firstFigures-1 text")
                                         .get_attribute("textContent"), label)
                        for typed, found in labels.items():
                            search.clear()
                            search.send_keys(typed)
                            self.assertEqual(text_of(driver, "found"), "1 of 1" if found else "no match", typed)
                            if found:
                                self.assertEqual(text_of(driver, "path"), ".firstFigures[1]")
                                self.assertEqual(json.loads(text_of(driver, "record"))["text"], "Stra\u00e1e")
                        # The trains: the name as shown, and found by it.
                        search.clear()
                        driver.find_element(By.ID, "tab-trains").click()
                        row = driver.find_elements(By.CSS_SELECTOR, "#rows-window .row")[2]
                        self.assertEqual(row.find_elements(By.TAG_NAME, "span")[2].get_attribute("textContent"),
                                         row_name)
                        for typed, found in names.items():
                            search.clear()
                            search.send_keys(typed)
                            wanted = "1 of 1" if found else "no match"
                            WebDriverWait(driver, 5).until(lambda d, w=wanted: text_of(d, "found") == w)
                            if found:
                                self.assertEqual(text_of(driver, "path"), ".trains[0].cars[1]")
                                self.assertEqual(json.loads(text_of(driver, "record"))["name"], "Z\u0081rich")
                                hit = driver.find_elements(By.CSS_SELECTOR, "#rows-window .row.hit")
                                self.assertEqual(len(hit), 1)
                                self.assertIn(row_name, hit[0].get_attribute("textContent"))
                        search.clear()
                        driver.find_element(By.ID, "tab-layout").click()
            finally:
                driver.quit()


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
                emulate(driver, 1280, 800, False)
                driver.get(page.as_uri())
                self.assertEqual(severe(driver), [])
                for key in ("firstFigures", "pieces", "secondFigures"):
                    self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, f'#drawing g[id^="{key}-"]')),
                                     len(document[key]))
                sizes = driver.execute_script(
                    "return Array.prototype.map.call(document.querySelectorAll('#drawing g[id] text'), function (t) {"
                    "  var r = t.parentNode.querySelector('rect.bounds'), b = t.getBBox();"
                    "  return [t.parentNode.id, b.width, r.width.baseVal.value, t.getAttribute('font-size'),"
                    "          r.height.baseVal.value, t.childNodes.length]; });")
                self.assertGreaterEqual(len(sizes), 100)
                for record, width, bounds, font, height, lines in sizes:
                    with self.subTest(record):
                        self.assertLessEqual(width, bounds * 1.01)
                        self.assertLessEqual(float(font.rstrip("px")) * lines, height * 1.001)
                # Labels too small to read are left out, and drawn again
                # once zoomed in to read them.
                shown = "return Array.prototype.filter.call(document.querySelectorAll('#drawing g[id] text')," \
                        "  function (t) { return getComputedStyle(t).display !== 'none'; }).length"
                self.assertEqual(driver.execute_script(shown), len(sizes))
                for _ in range(12):
                    driver.find_element(By.ID, "zoom-out").click()
                rested(driver)
                self.assertEqual(driver.execute_script(shown), 0)
                driver.find_element(By.ID, "fit").click()
                rested(driver)
                self.assertEqual(driver.execute_script(shown), len(sizes))
            finally:
                driver.quit()

    def test_a_found_label_is_drawn_above_the_rest(self):
        document = json.loads(rrdump("--json", RR_FILE))
        texts = [f.get("text", "") for f in document["firstFigures"]]
        wanted = next(i for i, t in enumerate(texts) if t and texts.count(t) == 1 and i > len(texts) // 2)
        with tempfile.TemporaryDirectory() as work:
            page = pathlib.Path(work) / "layout.html"
            page.write_bytes(rrdump("--html", RR_FILE))
            driver = browser()
            try:
                emulate(driver, 1280, 800, False)
                driver.get(page.as_uri())
                driver.find_element(By.ID, "search").send_keys(texts[wanted])
                rested(driver)
                self.assertEqual(text_of(driver, "path"), f".firstFigures[{wanted}]")
                # Every point of the label shows the label's own record on
                # top, though the labels after it lie on it in the file.
                inside = driver.execute_script(
                    "var g = document.getElementById(arguments[0]), b = g.querySelector('text').getBoundingClientRect();"
                    "var out = [];"
                    "for (var i = 1; i < 10; i++) { var hit = document.elementFromPoint("
                    "  b.left + b.width * i / 10, b.top + b.height / 2); out.push(!!hit && g.contains(hit)); }"
                    "return out;", f"firstFigures-{wanted}")
                self.assertEqual(inside, [True] * 9)
            finally:
                driver.quit()

    def test_the_trains_build_only_the_rows_in_sight(self):
        document = json.loads(rrdump("--json", RR_FILE))
        total = len(document["trains"]) + sum(len(t["cars"]) for t in document["trains"])
        with tempfile.TemporaryDirectory() as work:
            page = pathlib.Path(work) / "layout.html"
            page.write_bytes(rrdump("--html", RR_FILE))
            driver = browser()
            try:
                emulate(driver, 1280, 800, False)
                driver.get(page.as_uri())
                driver.find_element(By.ID, "tab-trains").click()
                built = len(driver.find_elements(By.CSS_SELECTOR, "#rows-window .row"))
                self.assertGreater(total, 200)
                self.assertLess(built, 40)
                # Scrolled to the end, the last car is in sight.
                driver.execute_script("var r = document.getElementById('rows'); r.scrollTop = r.scrollHeight;")
                last = len(document["trains"]) - 1 - next(
                    i for i, t in enumerate(reversed(document["trains"])) if t["cars"])
                cars = document["trains"][last]["cars"]
                WebDriverWait(driver, 5).until(lambda d: any(
                    r.get_attribute("textContent").startswith(str(len(cars) - 1) + str(cars[-1]["kind"]))
                    for r in d.find_elements(By.CSS_SELECTOR, "#rows-window .row:not([hidden])")))
                self.assertEqual(len(driver.find_elements(By.CSS_SELECTOR, "#rows-window .row")), built)
                self.assertEqual(severe(driver), [])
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
    for case in (Page, Phone, Compared, Names, Charsets, Labels, Layout):
        if case.__name__.lower() == which or (which is None and case is not Layout):
            suite.addTests(loader.loadTestsFromTestCase(case))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
