#!/usr/bin/env python3
"""Saves a picture of carshufl.html as headless Chromium shows it after it
opened an RR file and shuffled it with a seed: the README's screenshot.

usage: tools/web_screenshot.py PAGE.html RR_FILE OUT.png [SEED [WIDTH HEIGHT]]

Needs Debian's chromium, chromium-driver and python3-selenium
(tools/install-deps); run it with Debian's /usr/bin/python3.
"""
import pathlib
import sys

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import headless_chromium  # the tools' folder


def main():
    if len(sys.argv) not in (4, 5, 7):
        sys.exit(__doc__)
    page, rr_file, out = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve(), sys.argv[3]
    seed = sys.argv[4] if len(sys.argv) > 4 else "7"
    width, height = (int(sys.argv[5]), int(sys.argv[6])) if len(sys.argv) > 6 else (1280, 760)
    driver = headless_chromium.start()
    try:
        driver.set_window_size(width, height)
        driver.get(page.as_uri())
        WebDriverWait(driver, 60).until(lambda d: d.execute_script("return document.body.dataset.ready"))
        driver.find_element(By.ID, "pick").send_keys(str(rr_file))
        WebDriverWait(driver, 60).until(lambda d: "as opened" in d.find_element(By.ID, "step").text)
        box = driver.find_element(By.ID, "seed")
        box.clear()
        box.send_keys(seed)
        driver.find_element(By.ID, "shuffle").click()
        WebDriverWait(driver, 60).until(lambda d: "shuffled" in d.find_element(By.ID, "step").text)
        driver.save_screenshot(out)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
