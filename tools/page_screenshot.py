#!/usr/bin/env python3
"""Saves a picture of a page of rrdump --html as headless Chromium shows it,
after typing a search into its box: the README's screenshots.

usage: tools/page_screenshot.py PAGE.html OUT.png [SEARCH [WIDTH HEIGHT [VIEW]]]

WIDTH and HEIGHT are the page's own size in pixels (1200 x 640 unless
given); up to 700 pixels wide the page is shown as a phone shows it, with a
touch screen. VIEW is layout (the default), trains (the trains and cars,
the search finding a car), or sheet (the layout with the record's sheet
open, on a narrow screen).

Needs Debian's chromium, chromium-driver and python3-selenium
(tools/install-deps); run it with Debian's /usr/bin/python3.
"""
import pathlib
import sys
import time

from selenium.webdriver.common.by import By

import headless_chromium  # the tools' folder


def main():
    if len(sys.argv) not in (3, 4, 6, 7):
        sys.exit(__doc__)
    page, out = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    search = sys.argv[3] if len(sys.argv) > 3 else ""
    width, height = (int(sys.argv[4]), int(sys.argv[5])) if len(sys.argv) > 5 else (1200, 640)
    shown = sys.argv[6] if len(sys.argv) > 6 else "layout"
    if shown not in ("layout", "trains", "sheet"):
        sys.exit(__doc__)
    driver = headless_chromium.start()
    try:
        phone = width <= 700
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": phone})
        if phone:
            driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 2})
        driver.get(page.as_uri())
        if shown == "trains":
            driver.find_element(By.ID, "tab-trains").click()
        if search:
            driver.find_element(By.ID, "search").send_keys(search)
        if shown == "sheet":
            driver.find_element(By.ID, "sheet").click()
        time.sleep(0.5)  # the search's wait, the drawing at rest, the sheet opened
        driver.save_screenshot(out)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
