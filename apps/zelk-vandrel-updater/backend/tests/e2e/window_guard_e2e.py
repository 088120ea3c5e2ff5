"""End-to-end checks of what the real window lets in, under Xvfb and WebKitWebDriver: only the
updater's own page speaks to the back end, the window never leaves it, and no call a page can
make brings the program down or lands on a later page.

    window_guard_e2e.py <automation program>

A local HTTP server on 127.0.0.1 plays the other origin; a stand-in browser (the default handler
for http and https in the test's own XDG folders) records what it is handed; a loopback proxy
holds the metadata fetches until the test lets them go. Clicks through WebDriver are real input
events to the page; a script's a.click() and dispatched events are not.
"""

import http.server
import os
import re
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

from webdriver import Session, Xvfb

PROGRAM = None

FRAME_PAGE = b"""<!doctype html><title>frame</title><script>
const report = {api: typeof window.__WEBVIEW_IPC__, host: typeof window.__WEBVIEW_IPC_HOST__};
try { report.parentApi = typeof parent.__WEBVIEW_IPC__; } catch (e) { report.parentApi = "blocked"; }
const channel = window.webkit && window.webkit.messageHandlers &&
                window.webkit.messageHandlers.__webview_ipc;
report.channel = !!channel;
if (channel) {
  const body = JSON.stringify({cmd: "plugin:event|emit", args: {event: "frame-ran", payload: 1}});
  channel.postMessage("0".repeat(32) + " " + "0".repeat(32) + " 1 " + body);
  channel.postMessage(body);
}
setTimeout(() => parent.postMessage(report, "*"), 500);
</script>"""


class OtherOrigin(http.server.ThreadingHTTPServer):
    """Serves /frame.html, a redirect to the updater's own page at /redirect and a plain page for
    anything else; records every path asked for, posted to or not."""

    def __init__(self):
        self.paths = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.paths.append(self.path)
                if self.path == "/redirect":
                    self.send_response(302)
                    self.send_header("Location", "app://localhost/index.html?redirected")
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = FRAME_PAGE if self.path == "/frame.html" else b"<title>other</title>other"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_POST = do_GET

            def log_message(self, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server_address[1]}"
        threading.Thread(target=self.serve_forever, daemon=True).start()


class HoldingProxy:
    """Accepts the program's proxy connections and holds each one until released; a released
    connection is closed unanswered, so that fetch fails."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(64)
        self.url = f"http://127.0.0.1:{self.server.getsockname()[1]}"
        self.held = []
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.held.append(connection)

    def count(self):
        with self.lock:
            return len(self.held)

    def release(self, first, last):
        with self.lock:
            for connection in self.held[first:last]:
                connection.close()


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class WindowGuard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb(1280, 1024)
        cls.home = tempfile.mkdtemp(prefix="webview-guard-")
        data_home = os.path.join(cls.home, "data")
        config_home = os.path.join(cls.home, "config")
        cls.opened = os.path.join(cls.home, "browser-opened")
        # The stand-in browser: the default handler of http and https records its argument.
        write(os.path.join(cls.home, "browser.sh"),
              f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{cls.opened}"\n', 0o755)
        write(os.path.join(data_home, "applications", "record-browser.desktop"),
              "[Desktop Entry]\nType=Application\nName=Recorder\n"
              f"Exec={cls.home}/browser.sh %u\n"
              "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        write(os.path.join(config_home, "mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/http=record-browser.desktop\n"
              "x-scheme-handler/https=record-browser.desktop\n")
        cls.other = OtherOrigin()
        cls.proxy = HoldingProxy()
        env = dict(os.environ, DISPLAY=cls.xvfb.display, XDG_DATA_HOME=data_home,
                   XDG_CONFIG_HOME=config_home)
        env.pop("WAYLAND_DISPLAY", None)
        cls.session = Session(PROGRAM, env, proxy=cls.proxy.url)
        cls.data_home = data_home
        cls.wait_ready(cls.session)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.xvfb.close()
        cls.other.shutdown()
        shutil.rmtree(cls.home, ignore_errors=True)

    @staticmethod
    def wait_ready(session):
        session.wait_for("return document.readyState === 'complete' && !!window.__WEBVIEW_IPC__")

    def peak_resident_kib(self):
        """VmHWM of the program itself (not of the web engine's own processes)."""
        program = os.path.realpath(PROGRAM)
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") != program:
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if f"XDG_DATA_HOME={self.data_home}".encode() not in f.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/status") as f:
                    return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))
            except OSError:
                continue
        self.fail("the program's process was not found")

    def browser_opened(self):
        try:
            with open(self.opened) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def assert_page_in_place(self):
        s = self.session
        self.assertEqual(s.execute("return [location.href, window.__marker]"),
                         ["app://localhost/index.html", 1])
        self.assertEqual(s.invoke("get_application_version"), ["ok", "1.0"])

    def test_other_origins_cannot_be_reached(self):
        s = self.session
        other = self.other.url
        s.execute("window.__marker = 1;")
        s.execute(
            "for (const [id, href] of arguments[0]) {"
            "  const a = document.createElement('a'); a.id = id; a.href = href;"
            "  a.textContent = id; a.style = 'position:fixed;top:0;left:0;z-index:99;"
            "  display:block;width:50px;height:50px;background:red';"
            "  document.body.append(a); }"
            "const b = document.createElement('button'); b.id = 'opener';"
            "b.style = 'position:fixed;top:0;left:0;z-index:100;width:50px;height:50px';"
            "b.onclick = () => { window.open(b.dataset.target); };"
            "document.body.append(b);",
            [["web-link", "https://example.org/shell-pattern"], ["local-link", f"{other}/link"],
             ["short-link", "tel:1"], ["file-link", "file:///etc/hostname"]])
        for link in ("web-link", "local-link", "short-link", "file-link"):
            s.execute(f"for (const e of document.querySelectorAll('a,button')) "
                      f"e.style.zIndex = e.id === '{link}' ? 101 : 1;")
            s.click(f"#{link}")
            self.assert_page_in_place()
        for target in (f"{other}/opened", "file:///etc/hostname", "data:text/html,<p>x</p>"):
            s.execute("const b = document.getElementById('opener'); b.dataset.target = arguments[0];"
                      "for (const e of document.querySelectorAll('a')) e.style.zIndex = 1;"
                      "b.style.zIndex = 101;", target)
            s.click("#opener")
            self.assert_page_in_place()
        # A script navigation, to the other origin, to a file (what a dropped file becomes) and
        # to a data: page.
        for target in (f"{other}/scripted", "file:///etc/hostname", "data:text/html,<p>x</p>",
                       "about:blank"):
            s.execute("location.href = arguments[0];", target)
            time.sleep(0.5)
            self.assert_page_in_place()
        s.wait_for("return true")
        deadline = time.monotonic() + 10
        while len(self.browser_opened()) < 3 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(sorted(self.browser_opened()),
                         sorted(["https://example.org/shell-pattern", f"{other}/link",
                                 f"{other}/opened"]))
        # Links handed to the browser were never loaded by the window, and a script navigation
        # was refused before its request.
        self.assertNotIn("/link", self.other.paths)
        self.assertNotIn("/opened", self.other.paths)
        self.assertNotIn("/scripted", self.other.paths)

    def test_frames_load_nothing_from_another_origin(self):
        # Frames put into the page by script and aimed at the other origin every way a frame can
        # be: a page (one that would forge calls), a redirect to the updater's own page, a form
        # posted into a frame, an about:blank frame that navigates itself or opens a window, a
        # refresh in one.
        # The server hears nothing at all, no forged call runs, and the page stays as it was.
        s = self.session
        other = OtherOrigin()  # its own, so any request it gets is one of this test's
        try:
            s.execute("window.__marker = 1;")
            seen = s.execute_async(
                "const [origin, done] = arguments; const api = window.__WEBVIEW_IPC__;"
                "const seen = []; const frames = [];"
                "const frame = (name, src) => { const f = document.createElement('iframe');"
                "  if (name) f.name = name; if (src) f.src = src;"
                "  document.body.append(f); frames.push(f); return f; };"
                "(async () => {"
                "  const id = await api.listen('frame-ran', e => seen.push(e.payload));"
                "  frame('', origin + '/frame.html');"
                "  frame('', origin + '/redirect');"
                "  frame('posted', null);"
                "  const form = document.createElement('form'); form.method = 'post';"
                "  form.action = origin + '/form'; form.target = 'posted';"
                "  document.body.append(form); form.submit(); form.remove();"
                "  frame('', null).contentWindow.eval("
                "    `location.href = ${JSON.stringify(origin + '/self')}`);"
                "  frame('', null).contentWindow.eval("
                "    `window.open(${JSON.stringify(origin + '/opened-by-frame')})`);"
                "  const refreshed = frame('', null).contentDocument;"
                "  refreshed.write(`<meta http-equiv=refresh content='0;url=${origin}/refresh'>`);"
                "  refreshed.close();"
                "  await new Promise(r => setTimeout(r, 1500));"
                "  await api.emit('frame-ran', 'control');"
                "  await new Promise(r => setTimeout(r, 300));"
                "  await api.unlisten('frame-ran', id);"
                "  for (const f of frames) f.remove();"
                "  done(seen);"
                "})().catch(e => done(['error', String(e)]));",
                other.url)
            self.assertEqual(seen, ["control"])
            self.assertEqual(other.paths, [])
            self.assert_page_in_place()
        finally:
            other.shutdown()

    def test_only_the_operators_click_hands_an_address_over(self):
        s = self.session
        s.execute(
            "window.__marker = 1; const box = document.createElement('div'); box.id = 'handoff';"
            "box.style = 'position:fixed;top:100px;left:0;z-index:200';"
            "const link = (id, href, target) => { const a = document.createElement('a');"
            "  a.id = id; a.href = href; if (target) a.target = target; a.textContent = id;"
            "  a.style = 'display:block;width:120px;height:30px;background:red';"
            "  box.append(a); return a; };"
            "link('plain', 'https://example.org/plain');"
            "link('blank', 'https://example.org/blank', '_blank');"
            "const burst = [0, 1, 2, 3, 4].map(i => link(`burst${i}`,"
            "  `https://example.org/burst-${i}`, i % 2 ? '_blank' : ''));"
            "const b = document.createElement('button'); b.id = 'burst'; b.textContent = 'burst';"
            "b.style = 'display:block;width:120px;height:30px';"
            "b.onclick = () => { for (const a of burst) a.click(); };"
            "box.append(b); document.body.append(box);")
        try:
            before = self.browser_opened()

            def handed(count):
                deadline = time.monotonic() + 10
                while len(self.browser_opened()) < len(before) + count and \
                        time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(1)  # time for any further launch to show
                return self.browser_opened()[len(before):]

            # Scripted clicks, five on each link, and a synthetic click event: nothing.
            s.execute("for (const id of ['plain', 'blank']) {"
                      "  const a = document.getElementById(id);"
                      "  for (let i = 0; i < 5; ++i) a.click();"
                      "  a.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true,"
                      "                                            view: window})); }")
            self.assertEqual(handed(0), [])
            self.assert_page_in_place()
            # One click of the operator on each link: that address, once.
            s.click("#plain")
            self.assertEqual(handed(1), ["https://example.org/plain"])
            s.click("#blank")
            self.assertEqual(handed(2), ["https://example.org/plain", "https://example.org/blank"])
            # One click whose handler clicks five links: one address, the first.
            s.click("#burst")
            self.assertEqual(handed(3)[2:], ["https://example.org/burst-0"])
            self.assert_page_in_place()
            # The page's own call of the shell's open stays granted as it was.
            self.assertEqual(s.invoke("plugin:shell|open", {"path": "https://example.org/call"}),
                             ["ok", None])
            self.assertEqual(handed(4)[3:], ["https://example.org/call"])
        finally:
            s.execute("document.getElementById('handoff').remove();")
            # The other tests count the browser's launches from none.
            if os.path.exists(self.opened):
                os.remove(self.opened)

    def test_wrapped_globals_learn_no_key(self):
        seen = self.session.execute_async(
            "const done = arguments[0]; const seen = [];"
            "const channel = window.webkit.messageHandlers.__webview_ipc;"
            "const post = channel.postMessage, stringify = JSON.stringify;"
            "channel.postMessage = function (m) { seen.push('post ' + m); return post.call(this, m); };"
            "JSON.stringify = function (...a) { const t = stringify(...a); seen.push('stringify ' + t);"
            "  return t; };"
            "Object.defineProperty(Object.prototype, 'toJSON', { configurable: true, value:"
            "  function () { seen.push('toJSON ' + Object.keys(this).join()); return this; } });"
            "window.__WEBVIEW_IPC__.invoke('get_application_version', {probe: 1}).then(v => {"
            "  JSON.stringify = stringify; channel.postMessage = post;"
            "  delete Object.prototype.toJSON; done([v, seen]); });")
        answer, calls = seen
        self.assertEqual(answer, "1.0")
        for call in calls:
            self.assertNotRegex(call, r"[0-9a-f]{32}")
        self.assertFalse([c for c in calls if c.startswith("post ")], calls)

    def test_deep_huge_and_malformed_arguments_are_refused(self):
        s = self.session
        before = self.peak_resident_kib()
        deep_host = s.execute_async(
            "const done = arguments[0]; let v = 0; for (let i = 0; i < 1000; ++i) v = [v];"
            "window.__WEBVIEW_IPC__.invoke('get_application_version', {v})"
            ".then(x => done(['ok', x]), e => done(['err', e]));")
        self.assertEqual(deep_host,
                         ["err", "call refused: its message nests deeper than 64 levels"])
        # The web engine's own JSON.stringify gives up somewhere below 100,000 levels; whichever
        # side refuses, the call gets its answer.
        for levels in (60000, 100000):
            deep = s.execute_async(
                "const done = arguments[1]; let v = 0; for (let i = 0; i < arguments[0]; ++i) v = [v];"
                "window.__WEBVIEW_IPC__.invoke('get_application_version', {v})"
                ".then(x => done(['ok', x]), e => done(['err', String(e)]));", levels)
            print(f"\n{levels} levels: {deep}", flush=True)
            self.assertEqual(deep[0], "err")
            self.assertRegex(deep[1], r"^(call refused: its message nests deeper than 64 levels|"
                                      r"invalid args for command get_application_version: "
                                      r"RangeError)")
        huge = s.execute_async(
            "const done = arguments[0]; const text = 'x'.repeat(100 * 1024 * 1024);"
            "window.__WEBVIEW_IPC__.invoke('get_application_version', {text})"
            ".then(x => done(['ok', x]), e => done(['err', e]));")
        self.assertEqual(huge, ["err", "call of get_application_version refused: its message is "
                                       "over the limit of 1048576 bytes"])
        near = s.execute_async(
            "const done = arguments[0]; const text = '\u00e9'.repeat(500 * 1024);"
            "window.__WEBVIEW_IPC__.invoke('get_application_version', {text})"
            ".then(x => done(['ok', x]), e => done(['err', e]));")
        self.assertEqual(near, ["ok", "1.0"])
        for text, answer in (("\ud800", None), ("x\udfffy", None), ("\ud83d\ude00", "1.0"),
                             ("\\ud800", "1.0")):
            got = s.invoke("get_application_version", {"text": text})
            if answer is None:
                self.assertEqual(got, ["err", "call of get_application_version refused: a text in "
                                              "its arguments holds a lone surrogate"], repr(text))
            else:
                self.assertEqual(got, ["ok", answer], repr(text))
        self.assertEqual(s.invoke("get_application_version"), ["ok", "1.0"])
        after = self.peak_resident_kib()
        print(f"\npeak resident memory of the program: {before} KiB before, {after} KiB after "
              f"the deep, huge and malformed calls (+{after - before} KiB)", flush=True)
        self.assertLess(after - before, 40 * 1024)

    def test_zz_reload_drops_answers_meant_for_the_earlier_page(self):
        # Metadata fetches run one at a time: the proxy holds the first, and the other calls wait
        # for it, then share the next fetch.
        s = self.session
        s.execute("for (let i = 0; i < 6; ++i) {"
                  "  window.__WEBVIEW_IPC__.invoke('get_application_metadata').catch(() => {});"
                  "  window.__WEBVIEW_IPC__.invoke('get_zelk_vandrel_version').catch(() => {}); }")
        deadline = time.monotonic() + 15
        while self.proxy.count() < 1 and time.monotonic() < deadline:
            time.sleep(0.05)
        earlier = self.proxy.count()
        self.assertGreaterEqual(earlier, 1)
        s.execute("window.__earlier = 1; location.reload();")
        s.wait_for("return document.readyState === 'complete' && !!window.__WEBVIEW_IPC__ && "
                   "window.__earlier === undefined")
        s.execute("window.__settled = [];"
                  "for (let i = 0; i < 16; ++i) window.__WEBVIEW_IPC__.invoke("
                  "  i % 2 ? 'get_application_metadata' : 'get_zelk_vandrel_version')"
                  "  .then(() => __settled.push(i), () => __settled.push(i));")
        # The version reads fail at once (no controller); the metadata reads wait.
        s.wait_for("return __settled.length === 8")
        # The earlier page's held fetch now fails and its call answers; the next fetch, shared by
        # the earlier page's other calls and this page's, is held in turn. None of the earlier
        # page's answers may settle a call of this page. Give them time to arrive.
        self.proxy.release(0, earlier)
        deadline = time.monotonic() + 15
        while self.proxy.count() < earlier + 1 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreaterEqual(self.proxy.count(), earlier + 1)
        time.sleep(2)
        self.assertEqual(sorted(s.execute("return __settled")), list(range(0, 16, 2)))
        self.proxy.release(earlier, None)
        s.wait_for("return __settled.length === 16", timeout=30)
        self.assertEqual(sorted(s.execute("return __settled")), list(range(16)))

if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
