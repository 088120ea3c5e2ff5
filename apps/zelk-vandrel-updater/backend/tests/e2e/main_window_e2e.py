"""End-to-end checks of the real program's window under Xvfb, driven by WebKitWebDriver: title,
size rule by screen height, centring, the embedded page, the invoke channel, permissions, events,
the shell's open rule, and the exit code when the window is closed.

    main_window_e2e.py <automation program> <screen WxH>
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

from webdriver import Session, Xvfb

PROGRAM = None
SCREEN = (1280, 1024)


class MainWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb(*SCREEN)
        cls.data_home = tempfile.mkdtemp(prefix="zelk-e2e-data-")
        env = dict(os.environ, DISPLAY=cls.xvfb.display, XDG_DATA_HOME=cls.data_home)
        env.pop("WAYLAND_DISPLAY", None)
        cls.session = Session(PROGRAM, env)
        cls.session.wait_for("return document.readyState === 'complete' && !!window.__WEBVIEW_IPC__")

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        cls.xvfb.close()
        shutil.rmtree(cls.data_home, ignore_errors=True)

    def expected_height(self):
        return 800 if SCREEN[1] > 900 else 640

    def test_title(self):
        self.assertEqual(self.session.cmd("GET", "/title"), "ZELK VANDREL Updater")
        self.assertEqual(self.session.invoke("plugin:window|title"), ["ok", "ZELK VANDREL Updater"])

    def test_size_by_screen_height_and_centred(self):
        height = self.expected_height()
        size = self.session.execute("return [window.innerWidth, window.innerHeight]")
        self.assertEqual(size, [1024, height])
        self.assertEqual(self.session.invoke("plugin:window|inner_size"),
                         ["ok", {"width": 1024, "height": height}])
        rect = self.session.cmd("GET", "/window/rect")
        self.assertEqual((rect["width"], rect["height"]), (1024, height))
        self.assertEqual((rect["x"], rect["y"]),
                         ((SCREEN[0] - 1024) // 2, (SCREEN[1] - height) // 2))

    def test_window_defaults(self):
        s = self.session
        for query, value in (("is_resizable", True), ("is_decorated", True),
                             ("is_maximizable", True), ("is_minimizable", True),
                             ("is_closable", True), ("is_visible", True),
                             ("is_fullscreen", False), ("is_maximized", False),
                             ("scale_factor", 1.0)):
            self.assertEqual(s.invoke(f"plugin:window|{query}"), ["ok", value], query)

    def test_page_comes_from_the_embedded_set(self):
        s = self.session
        self.assertEqual(s.execute("return location.href"), "app://localhost/index.html")
        self.assertEqual(s.execute("return document.documentElement.lang"), "en")
        script = s.execute("return document.querySelector('script[type=module]').src")
        self.assertRegex(script, r"^app://localhost/assets/index-[\w-]{8}\.js$")
        self.assertTrue(s.execute(
            "return getComputedStyle(document.body).fontFamily !== '' && "
            "document.styleSheets.length > 0"))
        fetched = s.execute_async(
            "const done = arguments[0];"
            "fetch(document.querySelector('script[type=module]').src)"
            ".then(r => done([r.status, r.headers.get('content-type')]), e => done(String(e)));")
        self.assertEqual(fetched, [200, "text/javascript"])
        entry = s.execute_async(
            "const done = arguments[0];"
            "fetch('/assets/not-in-the-set.png').then(r => r.text()).then(t => done(t), "
            "e => done(String(e)));")
        self.assertIn('<html lang="en">', entry)
        self.assertTrue(s.wait_for("return document.getElementById('root').childElementCount > 0"))

    def test_commands_through_invoke(self):
        s = self.session
        self.assertEqual(s.invoke("get_application_version"), ["ok", "1.0"])
        self.assertEqual(s.invoke("no_such_command"), ["err", "Command no_such_command not found"])
        self.assertEqual(s.invoke("Find_Zelk"), ["err", "Command Find_Zelk not found"])
        self.assertEqual(s.invoke("find_zelk "), ["err", "Command find_zelk  not found"])

    def test_many_calls_in_flight(self):
        answers = self.session.execute_async(
            "const done = arguments[0]; const api = window.__WEBVIEW_IPC__;"
            "Promise.all(Array.from({length: 200}, (_, i) => i % 2"
            "  ? api.invoke('get_application_version', {})"
            "  : api.invoke('nope' + i, {}).catch(e => e))).then(done);")
        self.assertEqual(len(answers), 200)
        for i, answer in enumerate(answers):
            self.assertEqual(answer, "1.0" if i % 2 else f"Command nope{i} not found")

    def test_framework_information(self):
        s = self.session
        self.assertEqual(s.invoke("plugin:app|version"), ["ok", "1.0.0"])
        self.assertEqual(s.invoke("plugin:app|name"), ["ok", "ZELK VANDREL Updater"])
        self.assertEqual(s.invoke("plugin:app|identifier"), ["ok", "org.zelkvandrel.updater"])
        self.assertEqual(s.invoke("plugin:app|framework_version")[0], "ok")

    def test_permissions(self):
        s = self.session
        for operation in ("set_size", "close", "set_title"):
            status, text = s.invoke(f"plugin:window|{operation}", {"label": "main"})
            self.assertEqual(status, "err")
            self.assertEqual(
                text, f'plugin:window|{operation} not allowed on window "main": the application '
                f'does not grant core:window:allow-{operation.replace("_", "-")}')
        for operation in ("execute", "spawn"):
            status, text = s.invoke(f"plugin:shell|{operation}", {"program": "sh"})
            self.assertEqual(status, "err")
            self.assertTrue(text.startswith(f'plugin:shell|{operation} not allowed on window'), text)
        self.assertEqual(s.invoke("plugin:window|fly"), ["err", "plugin:window|fly not found"])
        # The window is untouched by the refused calls.
        self.assertEqual(s.cmd("GET", "/title"), "ZELK VANDREL Updater")
        self.assertEqual(s.execute("return window.innerWidth"), 1024)

    def test_listen_and_unlisten(self):
        result = self.session.execute_async(
            "const done = arguments[0]; const api = window.__WEBVIEW_IPC__; const seen = [];"
            "(async () => {"
            "  const id = await api.listen('e2e-ping', e => seen.push([e.event, e.payload]));"
            "  await api.emit('e2e-ping', 7);"
            "  await api.emit('e2e-other', 8);"
            "  await api.unlisten('e2e-ping', id);"
            "  await api.emit('e2e-ping', 9);"
            "  await new Promise(r => setTimeout(r, 100));"
            "  done([typeof id, seen]);"
            "})().catch(e => done(['error', String(e)]));")
        self.assertEqual(result, ["number", [["e2e-ping", 7]]])

    def test_shell_open_refuses_outside_its_pattern(self):
        for target in ("tel:1", "https://a", "http://a", "file:///etc/passwd", "ftp://example.org",
                       "/etc/passwd"):
            status, text = self.session.invoke("plugin:shell|open", {"path": target})
            self.assertEqual(status, "err", target)
            self.assertTrue(text.startswith(f'shell open refused: "{target}"'), text)

    def test_data_folder_created(self):
        data = os.path.join(self.data_home, "org.zelkvandrel.updater")
        self.assertTrue(os.path.isdir(data))
        # The web engine keeps its files in a folder of its own, never beside the release files.
        engine = os.path.join(data, "webview")
        deadline = time.monotonic() + 20
        while not os.path.exists(os.path.join(engine, "hsts-storage.sqlite")):
            self.assertLess(time.monotonic(), deadline, sorted(os.listdir(data)))
            time.sleep(0.1)
        for name in ("hsts-storage.sqlite", "WebKitCache", "CacheStorage", "mediakeys", "storage"):
            self.assertFalse(os.path.exists(os.path.join(data, name)), name)

    def test_zy_other_origins_are_never_shown(self):
        # A page of another origin never replaces the application's page, so it is granted
        # nothing (window_guard_e2e.py tries every way in).
        s = self.session
        s.execute("window.__stays = 1; location.href = 'data:text/html,<title>other</title>';")
        time.sleep(0.5)
        self.assertEqual(s.execute("return [location.href, window.__stays]"),
                         ["app://localhost/index.html", 1])
        self.assertEqual(s.invoke("get_application_version"), ["ok", "1.0"])

    def test_zz_closing_the_window_ends_the_process_with_0(self):
        s = self.session
        # Calls still in flight do not hold the process.
        s.execute("for (let i = 0; i < 50; i++) window.__WEBVIEW_IPC__.invoke('find_zelk', {}).catch(() => {});")
        try:
            s.cmd("DELETE", "/window")
        except Exception:
            pass  # the driver may report the window gone with the program
        self.assertEqual(s.exit_code(), 0)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    SCREEN = tuple(int(v) for v in sys.argv[2].split("x"))
    unittest.main(argv=[sys.argv[0], "-v"])
