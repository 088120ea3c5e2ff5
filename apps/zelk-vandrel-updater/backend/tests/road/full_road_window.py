"""The window side of the whole update road: starts the road variant of the program through
WebKitWebDriver under Xvfb and walks the operator's path from the driver check to the completed
screen, pressing the buttons the screens show. Every wait is bounded. What the page saw is
written to a JSON file for the caller to judge; the exit code is 0 only when the road was walked
to its end.

    full_road_window.py <program> <data home> <screenshot folder> <result file>
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from webdriver import Session, WebDriverError, Xvfb  # noqa: E402

# Keeps, from the moment it is installed, every state the page logs, every install-status number
# the page receives through its own listen, and every script error or error line of the page.
RECORDER = """
const done = arguments[arguments.length - 1];
const road = window.__ROAD__ = {states: [], statuses: [], errors: []};
const log = console.log;
console.log = function (...args) {
  const line = String(args[0]);
  if (line.startsWith('********** STATE ')) road.states.push(line.slice(17));
  return log.apply(this, args);
};
const error = console.error;
console.error = function (...args) {
  road.errors.push(args.map(String).join(' '));
  return error.apply(this, args);
};
window.addEventListener('error', e => road.errors.push('error: ' + e.message));
window.addEventListener('unhandledrejection', e => road.errors.push('rejection: ' + String(e.reason)));
window.__WEBVIEW_IPC__.listen('install-status', e => road.statuses.push(e.payload))
  .then(id => done(typeof id), e => done('listen failed: ' + String(e)));
"""

BAND_BUTTON = "[data-part=action-band] button"
# The configuration screen's step statuses, in order.
STEPS = "[...document.querySelectorAll('[data-screen=ConfigurationScreen] li[data-status]')]" \
        ".map(li => li.dataset.status)"


def screen(session):
    return session.execute(
        "const s = document.querySelector('[data-screen]'); return s ? s.dataset.screen : null")


def wait_for_screen(session, name, timeout):
    session.wait_for(f"return !!document.querySelector('[data-screen={name}]')", timeout)


def band_button(session, label, timeout):
    """Waits for the action band's button with `label`, enabled, and answers its element id."""
    session.wait_for(
        f"const b = document.querySelector('{BAND_BUTTON}');"
        f"return !!b && b.textContent.trim() === {json.dumps(label)} && !b.disabled", timeout)
    element = session.cmd("POST", "/element", {"using": "css selector", "value": BAND_BUTTON})
    return next(iter(element.values()))


def click(session, element):
    session.cmd("POST", f"/element/{element}/click", {})


def walk(session, shots, result):
    s = session
    s.wait_for("return document.readyState === 'complete' && !!window.__WEBVIEW_IPC__", 20)
    recorder = s.execute_async(RECORDER)
    if recorder != "number":
        raise WebDriverError(f"install-status listen: {recorder}")

    def step(name):
        result["steps"].append([name, round(time.monotonic() - started, 2)])

    started = time.monotonic()
    # The driver check finds the rules file: the intro screen offers "Start".
    wait_for_screen(s, "IntroScreen", 20)
    start = band_button(s, "Start", 20)
    step("drivers found")
    s.screenshot(os.path.join(shots, "1-intro.png"))
    click(s, start)

    # The metadata comes from the network, the controller is found and its version read.
    install = band_button(s, "Start installation", 40)
    wait_for_screen(s, "ConnectedScreen", 1)
    step("connected")
    result["device_card"] = s.execute(
        "return [...document.querySelectorAll('[data-screen=ConnectedScreen] dd')]"
        ".map(d => d.textContent.trim())")
    result["runtime_card"] = s.execute(
        "const c = document.querySelector('[data-part=runtime-card]');"
        "return c ? c.textContent.trim() : null")
    s.screenshot(os.path.join(shots, "2-connected.png"))
    click(s, install)

    wait_for_screen(s, "ConfigurationScreen", 15)
    step("configuration")
    s.wait_for("return window.__ROAD__.statuses.length > 0", 30)
    s.screenshot(os.path.join(shots, "3-configuration.png"))
    time.sleep(0.4)
    s.screenshot(os.path.join(shots, "3b-configuration.png"))
    # The runtime's download: the third step in progress, as drawn.
    s.wait_for(f"return JSON.stringify({STEPS}) === "
               "'[\"Success\",\"Success\",\"Progress\"]'", 60)
    step("runtime installation")
    result["runtime_band_spinner"] = s.execute(
        "return !!document.querySelector('[data-part=action-band] [data-part=action-spinner]')")
    s.screenshot(os.path.join(shots, "4-runtime.png"))

    wait_for_screen(s, "CompletedScreen", 60)
    step("completed")
    # Let a late, stray number show itself before the record is read.
    time.sleep(0.3)
    s.screenshot(os.path.join(shots, "5-completed.png"))
    result["completed_title"] = s.execute("return document.querySelector('h1').textContent.trim()")
    result["band_buttons"] = s.execute(
        f"return document.querySelectorAll('{BAND_BUTTON}').length")
    result["states"] = s.execute("return window.__ROAD__.states")
    result["statuses"] = s.execute("return window.__ROAD__.statuses")
    result["page_errors"] = s.execute("return window.__ROAD__.errors")


def main():
    program, data_home, shots, result_file = sys.argv[1:5]
    result = {"steps": []}
    xvfb = Xvfb(1280, 1024)
    session = None
    try:
        env = dict(os.environ, DISPLAY=xvfb.display, XDG_DATA_HOME=data_home)
        env.pop("WAYLAND_DISPLAY", None)
        session = Session(program, env)
        walk(session, shots, result)
    except Exception as error:  # every failure ends up in the result, the clean-up still runs
        result["error"] = f"{type(error).__name__}: {error}"
        if session is not None:
            try:
                result["screen_at_error"] = screen(session)
                session.screenshot(os.path.join(shots, "error.png"))
                result["states"] = session.execute("return window.__ROAD__ && window.__ROAD__.states")
                result["statuses"] = session.execute(
                    "return window.__ROAD__ && window.__ROAD__.statuses")
            except Exception:
                pass
    finally:
        if session is not None:
            try:
                session.cmd("DELETE", "/window")
            except Exception:
                pass  # the driver may report the window gone with the program
            result["exit_code"] = session.exit_code()
            session.close()
        xvfb.close()
        with open(result_file, "w") as f:
            json.dump(result, f)
    return 0 if "error" not in result else 1


if __name__ == "__main__":
    sys.exit(main())
