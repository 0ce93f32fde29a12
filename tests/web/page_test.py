#!/usr/bin/env python3
"""carshufl.html in a real browser (headless Chromium through Selenium:
Debian packages chromium, chromium-driver, python3-selenium), checked against
the command-line tools on the same files.

usage: page_test.py PAGE CARSHUFL RRDUMP RRPACK MAKE_LARGE SAMPLE

The page opens the sample and a 10 MB file that make_large writes, shuffles
each with seed 7 and downloads it: the bytes are carshufl --seed 7 -o's. It
edits a car's name: the bytes are those of rrdump --json | jq | rrpack. A
file cut short shows carshufl's messages. No console errors, nothing fetched.

Exits 77 (a skip for ctest) when the page, the browser, its driver or
Selenium is missing, saying which.
"""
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
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("Selenium for Python 3 is not installed (Debian package python3-selenium)")

PAGE = CARSHUFL = RRDUMP = RRPACK = MAKE_LARGE = SAMPLE = ""


def browser(downloads):
    try:
        return headless_chromium.start(downloads=downloads)
    except headless_chromium.Missing as missing:
        skip(str(missing))


def run(*args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, **kwargs).stdout


class Page(unittest.TestCase):
    """The page, opened from a file URL, on files in a scratch folder."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dir = pathlib.Path(cls.scratch.name)
        cls.downloads = cls.dir / "downloads"
        cls.downloads.mkdir()
        cls.sample = cls.dir / "SAMPLE.RR"
        shutil.copyfile(SAMPLE, cls.sample)
        # About 10 MB: 400 trains of 1,000 cars.
        cls.large = cls.dir / "LARGE.RR"
        run(MAKE_LARGE, str(cls.large), "400", "1000")
        cls.driver = browser(cls.downloads)
        cls.driver.set_window_size(1400, 900)
        cls.driver.get(pathlib.Path(PAGE).resolve().as_uri())
        WebDriverWait(cls.driver, 60).until(lambda d: d.execute_script("return document.body.dataset.ready"))

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.scratch.cleanup()

    def element(self, id_):
        return self.driver.find_element(By.ID, id_)

    def step(self):
        return self.element("step").text

    def wait_for_step(self, text):
        WebDriverWait(self.driver, 120).until(lambda d: text in self.step())

    def open(self, path):
        self.driver.execute_script("document.getElementById('step').textContent = '';"
                                   "document.getElementById('messages').textContent = '';")
        self.element("pick").send_keys(str(path))
        WebDriverWait(self.driver, 120).until(
            lambda d: "as opened" in self.step() or self.element("messages").text)

    def click(self, id_):
        self.element(id_).click()

    def download(self):
        """Downloads the file as it is now; its bytes."""
        for old in self.downloads.iterdir():
            old.unlink()
        self.click("download")
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            done = [p for p in self.downloads.iterdir() if not p.name.endswith(".crdownload")]
            if done:
                time.sleep(0.2)  # the name appears before the last bytes are in
                return done[0].name, done[0].read_bytes()
            time.sleep(0.1)
        self.fail("no download")

    def carshufl_output(self, path, seed):
        out = self.dir / ("carshufl-" + path.name)
        run(CARSHUFL, "--seed", str(seed), "-o", str(out), str(path))
        return out.read_bytes()

    def shuffle(self, seed):
        seed_box = self.element("seed")
        seed_box.clear()
        seed_box.send_keys(str(seed))
        self.click("shuffle")
        self.wait_for_step(f"shuffled with seed {seed}")

    def test_a_shuffle_downloads_the_bytes_carshufl_writes(self):
        for path in (self.sample, self.large):
            with self.subTest(path.name):
                self.open(path)
                self.assertIn("as opened", self.step(), self.element("messages").text)
                self.shuffle(7)
                messages = self.element("messages").text
                self.assertTrue(messages.startswith(f"Randomizing {path.name}\nseed 7\nswap train="), messages)
                name, data = self.download()
                self.assertEqual(name, path.name)
                self.assertEqual(data, self.carshufl_output(path, 7))

    def test_undo_goes_back_to_the_file_as_opened_and_redo_forward(self):
        self.open(self.sample)
        opened = self.download()[1]
        self.assertEqual(opened, self.sample.read_bytes())
        self.shuffle(7)
        self.shuffle(8)
        twice = self.download()[1]
        self.click("undo")
        self.click("undo")
        self.wait_for_step("as opened")
        self.assertTrue(self.element("undo").get_attribute("disabled"))
        self.assertEqual(self.download()[1], opened)
        self.click("redo")
        self.click("redo")
        self.wait_for_step("shuffled with seed 8")
        self.assertEqual(self.download()[1], twice)

    def test_an_edited_name_gives_the_bytes_of_rrdump_jq_rrpack(self):
        self.open(self.sample)
        path_box = self.element("path")
        path_box.clear()
        path_box.send_keys(".trains[0].cars[1]")
        self.click("show")
        record = self.element("record").get_attribute("value")
        self.assertIn('"name":', record)
        self.driver.execute_script(
            "var box = document.getElementById('record');"
            "var car = JSON.parse(box.value); car.name = 'Edited in the page'; box.value = JSON.stringify(car);")
        self.click("apply")
        self.wait_for_step("edited .trains[0].cars[1]")
        edited = self.download()[1]

        dumped = run(RRDUMP, "--json", str(self.sample))
        changed = run("jq", '.trains[0].cars[1].name = "Edited in the page"', input=dumped)
        out = self.dir / "PACKED.RR"
        run(RRPACK, "-", str(out), input=changed)
        self.assertEqual(edited, out.read_bytes())

    def test_a_faulty_record_shows_its_faults_by_jq_path_and_changes_nothing(self):
        self.open(self.sample)
        before = self.download()[1]
        path_box = self.element("path")
        path_box.clear()
        path_box.send_keys(".trains[0].cars[1]")
        self.click("show")
        self.driver.execute_script(
            "var box = document.getElementById('record');"
            "var car = JSON.parse(box.value); car.kind = 300; box.value = JSON.stringify(car);")
        self.click("apply")
        faults = self.element("faults").text
        self.assertTrue(faults.startswith(".trains[0].cars[1].kind: "), faults)
        self.assertIn("as opened", self.step())
        self.assertEqual(self.download()[1], before)

    def test_a_damaged_file_gets_the_messages_of_the_command_line(self):
        cut = self.dir / "CUT.RR"
        cut.write_bytes(self.sample.read_bytes()[:-5])
        self.open(cut)
        told = subprocess.run([CARSHUFL, "--seed", "7", "-n", cut.name], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, cwd=self.dir)
        self.assertEqual(told.returncode, 1)
        self.assertEqual(self.element("messages").text + "\n", told.stdout.decode())
        self.assertTrue(self.element("shuffle").get_attribute("disabled"))

    def test_zz_no_console_errors_and_nothing_fetched(self):
        logs = [entry for entry in self.driver.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]
        self.assertEqual(logs, [])
        self.assertEqual(self.driver.execute_script("return performance.getEntriesByType('resource').length"), 0)


def main():
    global PAGE, CARSHUFL, RRDUMP, RRPACK, MAKE_LARGE, SAMPLE
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    PAGE, CARSHUFL, RRDUMP, RRPACK, MAKE_LARGE, SAMPLE = sys.argv[1:]
    if not pathlib.Path(PAGE).is_file():
        skip(f"no page {PAGE}: build it with cmake --workflow --preset web")
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
