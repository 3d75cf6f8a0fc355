#!/usr/bin/python3
"""The dashboard in a real headless Chromium against the real veltrax binary on a rendered scene.

Checks what a person watching the page would notice: it loads without console errors, every
score appears in its place as it arrives (printing how soon after its "/scores" message), the END
closes the visit, the darts are drawn where they landed on the board, the calibration overlays
load, a dart of the visit is corrected with two taps (the visit total follows), Recalibrate
shows its progress and each camera's result, a click on a camera's overlay sets that camera's
segment-20 point, and the page tells when the runtime stops and reconnects when it is back. With
--screenshot DIR it also saves a desktop and a phone-sized screenshot there; with
--max-latency-ms N it also holds every score's delay to N ms (a speed goal, for benchmarks).

Exit status 77 (skipped) only when Chromium, its driver or Selenium is not installed.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

PORT = 13520
PAGE = f"http://127.0.0.1:{PORT}/"
PAGE_LIMIT_BYTES = 150 * 1024
# A dart drawn further than this from where it landed is in the wrong place on the drawing
# (a segment is 18 degrees: at the treble ring neighbouring segments lie about 33 mm apart).
POSITION_TOLERANCE_MM = 12.0

# Records, for every element the page adds with a message timestamp (a dart of the visit, an
# END), what it shows and how many ms after that timestamp it appeared; and the most darts the
# board drawing held at once.
OBSERVER = """
window.__shown = []; window.__mostDarts = 0;
new MutationObserver((records) => {
  const now = Date.now();
  for (const record of records) for (const node of record.addedNodes) {
    if (!(node instanceof Element)) continue;
    for (const item of [node, ...node.querySelectorAll('[data-timestamp]')]) {
      if (!item.dataset || !item.dataset.timestamp) continue;
      if (!item.matches('.slot.dart, .end')) continue;
      // A dart drawn again (corrected) keeps the text it first appeared with.
      const key = item.dataset.timestamp + (item.matches('.end') ? ' end' : '');
      if (window.__shown.some((s) => s.key === key)) continue;
      window.__shown.push({ key, text: item.matches('.end') ? 'END' : item.firstChild.textContent,
                            delay: now - Number(item.dataset.timestamp) });
    }
  }
  window.__mostDarts = Math.max(window.__mostDarts,
                                document.querySelectorAll('#darts .dart').length);
}).observe(document.body, { childList: true, subtree: true });
"""


def browser_available():
    try:
        import selenium  # noqa: F401
    except ImportError:
        return False
    return shutil.which("chromium") is not None and shutil.which("chromedriver") is not None


def open_browser(width, height):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    # CI runs as root, where Chromium's sandbox cannot start.
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 f"--window-size={width},{height}"):
        options.add_argument(flag)
    options.page_load_strategy = "eager"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


class ScoreListener(threading.Thread):
    """An independent "/scores" client: every message with the time it arrived."""

    def __init__(self):
        super().__init__(daemon=True)
        import websocket
        self.socket = websocket.create_connection(f"ws://127.0.0.1:{PORT}/scores", timeout=300)
        self.messages = []

    def run(self):
        try:
            while True:
                text = self.socket.recv()
                if text:
                    self.messages.append(json.loads(text))
        except Exception:  # closed when the runtime stops
            pass


def wait_until(condition, seconds, step=0.2):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(step)
    return condition()


def service_up():
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{PORT}/health", timeout=1) as response:
            return response.status == 200
    except OSError:
        return False


def start_veltrax(build, scene, log):
    # Another program on the port would be tested instead of this build's.
    if not wait_until(lambda: not service_up(), 120, step=1):
        raise SystemExit(f"port {PORT} is taken by another program")
    cams = ",".join(os.path.join(scene, f"cam{i}.mp4") for i in range(3))
    process = subprocess.Popen([os.path.join(build, "veltrax"), "--width", "640", "--height",
                                "360", "--cams", cams], stdout=log, stderr=subprocess.STDOUT)
    if not wait_until(service_up, 240):
        process.kill()
        raise SystemExit("veltrax did not start its score service (see veltrax.log)")
    return process


def render_scene(build, scene):
    if os.path.exists(os.path.join(scene, "truth.json")):
        return
    subprocess.run([os.path.join(build, "veltrax-sim"), "scene", "--out", scene, "--rounds", "1",
                    "--width", "640", "--height", "360"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, text):
        print(("ok    " if condition else "FAIL  ") + text)
        if not condition:
            self.failures.append(text)


def scored_messages(listener):
    return [m["score"] for m in listener.messages]


def board_points(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#darts .dart')].map((g) => {"
        " const c = g.querySelector('circle');"
        " return [g.dataset.score, Number(c.getAttribute('cx')),"
        " -Number(c.getAttribute('cy'))]; });")


def check_darts_drawn(checks, drawn, truth_darts):
    """Each drawn dart lies near the truth dart of the same order in the visit."""
    checks.expect(len(drawn) == len(truth_darts),
                  f"{len(drawn)} darts drawn on the board for {len(truth_darts)} thrown")
    for (score, x, y), truth in zip(drawn, truth_darts):
        tx, ty = truth["boardMm"]
        distance = ((x - tx) ** 2 + (y - ty) ** 2) ** 0.5
        checks.expect(distance <= POSITION_TOLERANCE_MM,
                      f"{score} drawn at ({x:.1f}, {y:.1f}) mm, {distance:.1f} mm from where it "
                      f"landed ({tx:.1f}, {ty:.1f})")


def points(score):
    """What a score text is worth, as the page counts it."""
    if score == "BULL":
        return 50
    if score == "OUTER":
        return 25
    if score[:1] in "SDT" and score[1:].isdigit():
        return {"S": 1, "D": 2, "T": 3}[score[0]] * int(score[1:])
    return 0


def click_at(driver, element, dx, dy):
    """A real click dx, dy CSS pixels from the element's centre."""
    from selenium.webdriver.common.action_chains import ActionChains
    ActionChains(driver).move_to_element_with_offset(element, round(dx), round(dy)).click().perform()


def get_json(path):
    with urllib.request.urlopen(f"http://127.0.0.1:{PORT}{path}", timeout=5) as response:
        return json.loads(response.read())


def correct_first_dart(driver, checks):
    """Taps the visit's first dart, then the treble 20 on the board drawing."""
    slot = driver.find_element("css selector", "#visit .slot.dart")
    slot.click()
    checks.expect(wait_until(lambda: "shown" in driver.find_element("id", "correct-hint")
                             .get_attribute("class"), 5),
                  "a tap on a dart of the visit asks for the bed it really hit")
    board = driver.find_element("id", "board")
    scale = board.size["width"] / 460.0  # the drawing's viewBox is 460 mm wide
    click_at(driver, board, 0, -103 * scale)  # the treble 20, 103 mm above the bull
    checks.expect(wait_until(lambda: driver.execute_script(
        "const s = document.querySelector('#visit .slot.dart');"
        "return s && s.firstChild.textContent === 'T20';"), 10),
        "the corrected dart shows T20")
    shown = driver.execute_script(
        "return [[...document.querySelectorAll('#visit .slot.dart')]"
        ".map((s) => s.firstChild.textContent), document.getElementById('total').firstChild"
        ".textContent];")
    checks.expect(int(shown[1]) == sum(points(score) for score in shown[0]),
                  f"the visit total {shown[1]} follows the corrected darts {shown[0]}")


def recalibrate(driver, checks):
    """Recalibrate while the board is clear: progress, then the result of every camera."""
    driver.find_element("id", "recalibrate").click()
    checks.expect(wait_until(lambda: driver.find_element("id", "recalibration")
                             .get_attribute("class") in ("succeeded", "failed"), 60),
                  "Recalibrate ends with a result")
    # The page redraws the list on every status it polls, so result and list are read in one
    # script call (an element found in one call may be gone by the next).
    shown = {}

    def read_result():
        shown["value"] = driver.execute_script(
            "return [document.getElementById('recalibration').innerText, [...document"
            ".querySelectorAll('#recalibration-cameras li')].map((li) => li.innerText)];")
        return len(shown["value"][1]) == 3

    wait_until(read_result, 10)
    result, cameras = shown["value"]
    checks.expect(result.startswith("Recalibration succeeded"), f"the page says: {result}")
    checks.expect(len(cameras) == 3 and all(": usable, segment 20 by " in c for c in cameras),
                  f"each camera's result is shown: {cameras}")


def set_segment20(driver, checks):
    """Clicks camera 0's overlay 40 px above its bull (inside the segment at the top)."""
    bull = get_json("/calibration")["cameras"][0]["summary"]["bull"]
    overlay = driver.find_element("css selector", "#camera-0 img.overlay")
    natural = driver.execute_script("return [arguments[0].naturalWidth, arguments[0].naturalHeight]",
                                    overlay)
    scale = overlay.size["width"] / natural[0]
    click_at(driver, overlay, (bull["x"] - natural[0] / 2) * scale,
             (bull["y"] - 40 - natural[1] / 2) * scale)
    checks.expect(wait_until(lambda: "0" in get_json("/config")["seg20"], 10),
                  "a click on camera 0's overlay sets its segment-20 point")
    point = get_json("/config")["seg20"].get("0", {"x": -99, "y": -99})
    checks.expect(abs(point["x"] - bull["x"]) <= 3 and abs(point["y"] - (bull["y"] - 40)) <= 3,
                  f"the point {point} is the clicked pixel (bull {bull}, 40 px above)")
    checks.expect(wait_until(lambda: "override" in driver.find_element("id", "camera-0").text, 10),
                  "camera 0's card says the user's point decided segment 20")


def save_screenshots(driver, directory):
    """The desktop window, and a phone's: its first screen and the whole page's length."""
    os.makedirs(directory, exist_ok=True)
    paths = []
    for name, width, height in (("desktop", 1280, 1900), ("phone", 390, 844),
                                ("phone_full", 390, 2900)):
        driver.set_window_size(width, height)
        time.sleep(0.5)
        paths.append(os.path.join(directory, f"dashboard_{name}.png"))
        driver.save_screenshot(paths[-1])
    driver.set_window_size(1280, 1000)
    print("screenshots: " + " ".join(paths))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build directory with veltrax, veltrax-sim")
    parser.add_argument("--scene", help="scene directory (rendered there when missing)")
    parser.add_argument("--screenshot", help="directory to save screenshots in")
    parser.add_argument("--max-latency-ms", type=int,
                        help="fail when a score reaches the page later than this after its "
                             "/scores message was built")
    args = parser.parse_args()
    if not browser_available():
        print("skipped: chromium, chromedriver or python3-selenium is not installed")
        return 77

    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="veltrax-dashboard-")
    scene = os.path.abspath(args.scene) if args.scene else os.path.join(work, "scene")
    render_scene(build, scene)
    truth = json.load(open(os.path.join(scene, "truth.json")))
    expected = [t["score"] for t in truth["throws"]]
    truth_darts = [t for t in truth["throws"] if t["score"] != "END"][:3]
    os.chdir(work)
    checks = Checks()
    log = open("veltrax.log", "w")
    # The browser is up before the runtime so the page is open before the first dart lands.
    driver = open_browser(1280, 1000)
    veltrax = start_veltrax(build, scene, log)
    try:
        listener = ScoreListener()
        listener.start()
        driver.get(PAGE)
        driver.execute_script(OBSERVER)
        page = urllib.request.urlopen(PAGE, timeout=5).read()
        checks.expect(len(page) <= PAGE_LIMIT_BYTES,
                      f"page and its assets weigh {len(page)} bytes (at most {PAGE_LIMIT_BYTES})")
        overlays_loaded = ("const all = [...document.querySelectorAll('img.overlay')];"
                           "return all.length === 3 &&"
                           " all.every((i) => i.complete && i.naturalWidth > 0);")
        checks.expect(wait_until(lambda: driver.execute_script(overlays_loaded), 20),
                      "the three calibration overlays load")

        # The first dart is corrected on the page, then the visit goes on to its END.
        wait_until(lambda: len(listener.messages) >= 1, 240)
        correct_first_dart(driver, checks)
        wait_until(lambda: len(listener.messages) >= 3, 240)
        wait_until(lambda: len(board_points(driver)) >= 3, 5)
        drawn = board_points(driver)
        if args.screenshot:
            save_screenshots(driver, args.screenshot)
        wait_until(lambda: len(listener.messages) >= len(expected), 120)
        time.sleep(0.5)
        check_darts_drawn(checks, drawn, truth_darts)

        scores = scored_messages(listener)
        shown = driver.execute_script("return window.__shown")
        checks.expect(scores == expected, f"/scores sent {scores}, the scene threw {expected}")
        checks.expect([s["text"] for s in shown] == scores,
                      f"the page showed {[s['text'] for s in shown]} in that order")
        delays = [s["delay"] for s in shown]
        print("figure: ms from each /scores message being built to its score on the page: " +
              ", ".join(f"{s['text']} {s['delay']}" for s in shown))
        # A speed goal, checked only when asked (scripts/bench_dashboard): a loaded machine
        # must not fail the functional test.
        if args.max_latency_ms is not None:
            checks.expect(bool(delays) and max(delays) <= args.max_latency_ms,
                          f"every score shown within {args.max_latency_ms} ms of its /scores "
                          "message")
        visit = driver.execute_script(
            "return [document.querySelectorAll('#visit .slot.dart').length,"
            " document.querySelector('#history .visit .end') !== null,"
            " document.querySelectorAll('#darts .dart').length]")
        checks.expect(visit == [0, True, 0],
                      f"END closed the visit into the history and cleared the board: {visit}")

        # The board is clear: recalibrate, then set a segment-20 point.
        recalibrate(driver, checks)
        set_segment20(driver, checks)

        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        checks.expect(not errors, f"no console errors {errors if errors else ''}")

        # The runtime stops: the page says so; it comes back: the page reconnects.
        veltrax.send_signal(signal.SIGINT)
        veltrax.wait(timeout=30)
        checks.expect(wait_until(lambda: "stopped" in driver.find_element("id", "notice").text, 10),
                      "the page tells that Veltrax has stopped")
        veltrax = start_veltrax(build, scene, log)
        checks.expect(wait_until(lambda: driver.find_element("id", "link").text == "live" and
                                 driver.find_element("id", "notice").text == "", 15),
                      "the page reconnects when Veltrax is back")
    finally:
        driver.quit()
        if veltrax.poll() is None:
            veltrax.send_signal(signal.SIGINT)
            try:
                veltrax.wait(timeout=30)
            except subprocess.TimeoutExpired:
                veltrax.kill()
        log.close()
    if checks.failures:
        print(open(os.path.join(work, "veltrax.log")).read()[-4000:])
    shutil.rmtree(work, ignore_errors=True)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
