#!/usr/bin/env python3
"""Saves a picture of a page of rrdump --html as headless Chromium shows it,
after typing a search into its box: the README's screenshot.

usage: tools/page_screenshot.py PAGE.html OUT.png [SEARCH [WIDTH HEIGHT]]

Needs Debian's chromium, chromium-driver and python3-selenium
(tools/install-deps); run it with Debian's /usr/bin/python3.
"""
import pathlib
import sys

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.common.by import By


def main():
    if len(sys.argv) not in (3, 4, 6):
        sys.exit(__doc__)
    page, out = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    search = sys.argv[3] if len(sys.argv) > 3 else ""
    width, height = (int(sys.argv[4]), int(sys.argv[5])) if len(sys.argv) > 5 else (1200, 640)
    options = Options()
    for argument in ("--headless=new", "--no-sandbox", "--force-device-scale-factor=1", "--hide-scrollbars"):
        options.add_argument(argument)
    driver = webdriver.Chrome(options=options)
    try:
        driver.set_window_size(width, height)
        driver.get(page.as_uri())
        if search:
            driver.find_element(By.ID, "search").send_keys(search)
        driver.save_screenshot(out)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
