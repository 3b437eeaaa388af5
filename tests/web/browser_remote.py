#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web remote in a real browser (headless Chromium through Selenium).

Run by web_browser_tests against a running tavrel:
  browser_remote.py operate BASE_URL CODE VIEW_CODE SHOT_DIR
  browser_remote.py confirm BASE_URL CODE
  browser_remote.py refused BASE_URL CODE
Where the program must be asked (was the cue heard?), a line "ASK what" is
written and the answer ("yes"/"no") read from standard input. Each step
done is written as "OK step"; a failure ends with an exception.
"""
import os
import shutil
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


def browser():
    """A fresh headless Chromium; its profile folder goes with quit()."""
    user_data = tempfile.mkdtemp(prefix="chromium-")
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for arg in ("--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-dev-shm-usage",
                "--user-data-dir=" + user_data, "--window-size=390,844"):
        o.add_argument(arg)
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    quit_ = d.quit

    def quit_and_clean():
        quit_()
        shutil.rmtree(user_data, ignore_errors=True)
    d.quit = quit_and_clean
    return d


def view_size(d, width, height, mobile):
    """The page's viewport as a phone or tablet has it (a desktop window
    cannot be made narrower than 500 pixels)."""
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": 1,
                       "mobile": mobile})


def say(line):
    print(line, flush=True)


def ask(what):
    say("ASK " + what)
    answer = sys.stdin.readline().strip()
    if answer != "yes":
        raise AssertionError("the program says no to: " + what)


def wait(d, what, check, limit=20):
    end = time.time() + limit
    last = None
    while time.time() < end:
        try:
            last = check()
            if last:
                return last
        except Exception as e:  # an element between two draws
            last = e
        time.sleep(0.05)
    raise AssertionError("timed out waiting for %s (last: %r)" % (what, last))


def text(d, css):
    return d.find_element(By.CSS_SELECTOR, css).text


def shown(d, element_id):
    return d.find_element(By.ID, element_id).is_displayed()


def log_in(d, code):
    wait(d, "the login form", lambda: shown(d, "login"))
    field = d.find_element(By.ID, "code")
    field.clear()
    field.send_keys(code)
    d.find_element(By.ID, "loginButton").click()


def playing_line(d, row):
    """The playing line of a row as the page shows it now: elapsed text and
    the bar's width in pixels, or None."""
    return d.execute_script("""
        const l = document.querySelector('#playing .line[data-row="' + arguments[0] + '"]');
        if (!l) return null;
        return {elapsed: l.querySelector('.elapsed').textContent,
                width: l.querySelector('.bar > span').getBoundingClientRect().width};
    """, row)


def operate(base, code, view_code, shots):
    d = browser()
    try:
        view_size(d, 390, 844, True)
        d.get(base)
        log_in(d, "000000")
        wait(d, "the wrong code refused", lambda: text(d, "#loginError") == "Wrong code")
        assert not shown(d, "main")
        say("OK wrong code")

        log_in(d, code)
        wait(d, "the list", lambda: len(d.find_elements(By.CSS_SELECTOR, "#cues tbody tr")) == 4)
        assert not shown(d, "viewOnly")
        assert text(d, '#cues tr[data-row="0"] td.desc') == "Rain"
        assert "selected" in d.find_element(By.CSS_SELECTOR, '#cues tr[data-row="0"]').get_attribute("class")
        assert text(d, "#selected") == "1 Rain", text(d, "#selected")
        assert text(d, "#next") == "2 Thunder"
        assert text(d, "#showName") == "show"
        cookie = d.get_cookie("tavrel_session")
        assert cookie and cookie["httpOnly"] and cookie["sameSite"] == "Strict", cookie
        assert d.execute_script("return document.cookie") == ""
        d.save_screenshot(os.path.join(shots, "web-phone.png"))
        say("OK list")

        # Two taps at once: GO protection lets the first one through only.
        d.execute_script("const go = document.getElementById('go'); go.click(); go.click();")
        ask("heard")
        wait(d, "GO protection's answer", lambda: "GO Protection" in text(d, "#notice"))
        first = wait(d, "the playing cue", lambda: playing_line(d, 0))
        later = wait(d, "the elapsed time to move",
                     lambda: playing_line(d, 0)["elapsed"] != first["elapsed"] and playing_line(d, 0))
        wait(d, "the bar to grow", lambda: playing_line(d, 0)["width"] > later["width"])
        assert playing_line(d, 1) is None
        d.save_screenshot(os.path.join(shots, "web-phone-playing.png"))
        view_size(d, 1024, 768, True)
        time.sleep(0.3)
        d.save_screenshot(os.path.join(shots, "web-tablet.png"))
        view_size(d, 390, 844, True)
        say("OK go")

        d.find_element(By.ID, "stopAll").click()
        wait(d, "the playing list to empty", lambda: not d.find_elements(By.CSS_SELECTOR, "#playing .line"))
        ask("silent")
        say("OK stop all")

        d.find_element(By.CSS_SELECTOR, '#cues tr[data-row="2"] td.desc').click()
        wait(d, "cue 3 selected", lambda: text(d, "#selected") == "3 Wind")
        assert "selected" in d.find_element(By.CSS_SELECTOR, '#cues tr[data-row="2"]').get_attribute("class")
        say("OK select")

        # A forged token, then none: back to the login, nothing shown.
        d.delete_all_cookies()
        d.add_cookie({"name": "tavrel_session", "value": "0" * 64, "path": "/", "httpOnly": True,
                      "sameSite": "Strict"})
        d.refresh()
        wait(d, "the login after a forged token", lambda: shown(d, "login"))
        assert not shown(d, "main")
        d.delete_all_cookies()
        d.refresh()
        wait(d, "the login without a cookie", lambda: shown(d, "login"))
        assert not shown(d, "main")
        say("OK refused sessions")

        log_in(d, view_code)
        wait(d, "the view-only page", lambda: shown(d, "viewOnly"))
        assert not d.find_element(By.ID, "go").is_enabled()
        # Even a GO button made usable on the page is refused by the program.
        d.execute_script("document.getElementById('go').disabled = false")
        d.find_element(By.ID, "go").click()
        wait(d, "the refusal", lambda: text(d, "#notice") == "This browser may only watch")
        ask("silent")
        say("OK view only")
    finally:
        d.quit()


def confirm(base, code):
    """With GO to be confirmed, the first tap only asks; the second fires."""
    d = browser()
    try:
        view_size(d, 390, 844, True)
        d.get(base)
        log_in(d, code)
        wait(d, "the list", lambda: d.find_elements(By.CSS_SELECTOR, "#cues tbody tr"))
        d.find_element(By.ID, "go").click()
        assert text(d, "#go") == "Tap to confirm GO", text(d, "#go")
        ask("not fired")
        d.find_element(By.ID, "go").click()
        assert text(d, "#go") == "GO"
        ask("fired")
        say("OK confirm")
    finally:
        d.quit()


def refused(base, code):
    d = browser()
    try:
        try:
            d.get(base)
        except Exception:
            pass  # the connection is cut: the browser shows its own error
        time.sleep(0.5)
        assert not d.find_elements(By.ID, "login"), "the page came"
        say("OK refused host")
    finally:
        d.quit()


if __name__ == "__main__":
    if sys.argv[1] == "operate":
        operate(*sys.argv[2:6])
    elif sys.argv[1] == "confirm":
        confirm(*sys.argv[2:4])
    else:
        refused(*sys.argv[2:4])
    say("DONE")
