"""A small W3C WebDriver client over loopback, and the Xvfb + WebKitWebDriver set-up that the
window tests and the start-up benchmark drive the real program with."""

import base64
import ctypes
import ctypes.util
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request


# The driver is on loopback: never through a proxy, whatever the environment says.
_opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Xvfb:
    """An X server of its own with one screen of the given size, on a free display number."""

    def __init__(self, width, height):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-br"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.process.kill()
            raise WebDriverError("Xvfb did not start")
        self.display = f":{number}"

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)

    def colours(self, x, y, width, height, step=4):
        """Distinct pixel values the X server shows in the rectangle (every `step`th pixel): what
        is on the screen, not what the web engine believes it painted. A blank window has one."""
        xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XGetImage.restype = ctypes.c_void_p
        xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        xlib.XGetPixel.restype = ctypes.c_ulong
        xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(self.display.encode())
        if not display:
            raise WebDriverError(f"cannot open display {self.display}")
        try:
            all_planes, z_pixmap = 0xFFFFFFFF, 2
            image = xlib.XGetImage(display, xlib.XDefaultRootWindow(display), x, y, width, height,
                                   all_planes, z_pixmap)
            if not image:
                return set()
            seen = {xlib.XGetPixel(image, i, j) for j in range(0, height, step)
                    for i in range(0, width, step)}
            xlib.XDestroyImage(image)
            return seen
        finally:
            xlib.XCloseDisplay(display)


def loopback_only(env, proxy="http://127.0.0.1:9"):
    """`env` with every HTTP(S) request of the program sent to `proxy` on loopback, by default a
    closed port: a page that fetches its metadata during a test gets a quick failure, and nothing
    leaves the machine."""
    env = dict(env)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                 "all_proxy"):
        env[name] = proxy
    # The driver reaches the program's inspector on loopback directly.
    env["no_proxy"] = env["NO_PROXY"] = "127.0.0.1,localhost,::1"
    return env


class Session:
    """One WebDriver session on a program started by WebKitWebDriver."""

    def __init__(self, program, env, args=("--automation",), proxy="http://127.0.0.1:9",
                 stdout=None):
        """`stdout`: None leaves the program the driver's standard output; "closed" starts it with
        descriptor 1 closed, "reader-gone" with it on a pipe whose reader has already gone."""
        self.port = free_port()
        self.workdir = tempfile.mkdtemp(prefix="zelk-e2e-")
        self.exit_file = os.path.join(self.workdir, "exit-code")
        # The driver starts the program through this wrapper so the test learns its exit code.
        self.wrapper = os.path.join(self.workdir, "program.sh")
        with open(self.wrapper, "w") as f:
            if stdout is None:
                f.write(f'#!/bin/sh\n"{program}" "$@"\necho $? > "{self.exit_file}"\n')
            else:
                # SIGPIPE is at its default action in the program, as a shell would start it.
                f.write(f"#!{sys.executable}\n"
                        "import os, subprocess, sys\n"
                        f"if {stdout == 'closed'}:\n"
                        "    out = dict(preexec_fn=lambda: os.close(1))\n"
                        "else:\n"
                        "    read_end, write_end = os.pipe()\n"
                        "    os.close(read_end)\n"
                        "    out = dict(stdout=write_end)\n"
                        f"code = subprocess.call([{program!r}] + sys.argv[1:], **out)\n"
                        f"with open({self.exit_file!r}, 'w') as f:\n"
                        "    f.write(f'{code}\\n')\n")
        os.chmod(self.wrapper, 0o755)
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", "--host=127.0.0.1"],
            env=loopback_only(env, proxy),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        deadline = time.monotonic() + 15
        while True:
            try:
                self.request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError, WebDriverError):
                if time.monotonic() > deadline:
                    raise WebDriverError("WebKitWebDriver did not answer")
                time.sleep(0.05)
        self.started = time.monotonic()
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.wrapper, "args": list(args)}}}}
        self.id = self.request("POST", "/session", caps)["sessionId"]

    def request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with _opener.open(req, timeout=timeout) as response:
                value = json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            raise WebDriverError(f"{method} {path}: {error.code} {detail}") from None
        return value

    def cmd(self, method, path, body=None):
        return self.request(method, f"/session/{self.id}{path}", body)

    def execute(self, script, *args):
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with `done` as its last argument; answers what `done` is called with."""
        return self.cmd("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls a command through the page's invoke channel: ["ok", value] or ["err", value]."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__WEBVIEW_IPC__.invoke(arguments[0], arguments[1])"
            ".then(v => done(['ok', v]), e => done(['err', e]));",
            command, {} if args is None else args)

    def element(self, css):
        """The W3C reference of the first element matching `css`."""
        return self.cmd("POST", "/element", {"using": "css selector", "value": css})

    def click(self, css):
        """A real click (a user gesture to the page) on the first element matching `css`."""
        element = self.element(css)["element-6066-11e4-a52e-4f735466cecf"]
        return self.cmd("POST", f"/element/{element}/click", {})

    def wait_for(self, script, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.execute(script)
            except WebDriverError as error:
                # A script sent while the page unloads (a reload, a navigation) is dropped with
                # "no such frame": the next look finds the new document.
                if "no such frame" not in str(error) or time.monotonic() > deadline:
                    raise
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise WebDriverError(f"timed out waiting for: {script}")
            time.sleep(0.05)

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.cmd("GET", "/screenshot")))

    def exit_code(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.exit_file):
                with open(self.exit_file) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.05)
        return None

    def close(self):
        try:
            self.request("DELETE", f"/session/{self.id}", timeout=10)
        except Exception:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
