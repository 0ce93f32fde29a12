"""Starts headless Chromium under Selenium, the one way the project's browser
tests and its page tools do: Debian's chromium and chromedriver, found on the
PATH; no network of its own (no background fetches, updates or sync), so that
whatever a page loads is the page's; a device scale of 1, so that a screenshot
has the size asked for. The sandbox is given up only when running as root,
where Chromium refuses to start with it.

    import headless_chromium
    driver = headless_chromium.start(downloads=folder)   # or raises Missing
"""
import os
import shutil


class Missing(Exception):
    """What is not installed, as a sentence."""


ARGUMENTS = ("--headless=new", "--disable-gpu", "--force-device-scale-factor=1", "--hide-scrollbars",
             "--allow-file-access-from-files", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--disable-quic")


def start(downloads=None, width=None, height=None):
    """A Chrome driver, logging the browser console; downloads, if given, go
    into that folder without asking."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        raise Missing("Selenium for Python 3 is not installed (Debian package python3-selenium)") from None
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        raise Missing("Chromium or its driver is not installed (Debian packages chromium, chromium-driver)")
    options = Options()
    options.binary_location = chromium
    for argument in ARGUMENTS:
        options.add_argument(argument)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if width and height:
        options.add_argument(f"--window-size={width},{height}")
    if downloads is not None:
        options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                                  "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    chrome = webdriver.Chrome(service=Service(driver), options=options)
    if downloads is not None:
        chrome.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(downloads)})
    return chrome
