"""End-to-end checks of a start without a usable standard output, as desktop launchers and service
managers start programs: with descriptor 1 closed, and on a pipe whose reader has gone. With
LANG=C.UTF-8 the page's language call writes a diagnostic line at once; the window must still
show the page, answer calls and end with exit code 0 when it is closed.

    start_streams_e2e.py <automation program>
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

from webdriver import Session, Xvfb

PROGRAM = None


class StartWithoutStandardOutput(unittest.TestCase):
    def start_and_close(self, stdout):
        xvfb = Xvfb(1280, 1024)
        data_home = tempfile.mkdtemp(prefix="zelk-e2e-data-")
        env = dict(os.environ, DISPLAY=xvfb.display, XDG_DATA_HOME=data_home, LANG="C.UTF-8")
        for name in ("LC_ALL", "LC_MESSAGES", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        session = Session(PROGRAM, env, stdout=stdout)
        try:
            session.wait_for("return document.readyState === 'complete' && "
                             "!!window.__WEBVIEW_IPC__ && "
                             "document.getElementById('root').childElementCount > 0")
            # C.UTF-8 names no language: the call fails with null, and its line goes nowhere.
            self.assertEqual(session.invoke("get_application_language"), ["err", None])
            self.assertEqual(session.invoke("get_application_version"), ["ok", "1.0"])
            # The page is on the X screen, not an empty grey window.
            rect = session.cmd("GET", "/window/rect")
            deadline = time.monotonic() + 15
            while True:
                colours = xvfb.colours(rect["x"], rect["y"], rect["width"], rect["height"])
                if len(colours) > 8 or time.monotonic() > deadline:
                    break
                time.sleep(0.1)
            self.assertGreater(len(colours), 8, f"the window shows {len(colours)} colours")
            try:
                session.cmd("DELETE", "/window")
            except Exception:
                pass  # the driver may report the window gone with the program
            self.assertEqual(session.exit_code(), 0)
        finally:
            session.close()
            xvfb.close()
            shutil.rmtree(data_home, ignore_errors=True)

    def test_standard_output_closed(self):
        self.start_and_close("closed")

    def test_standard_output_on_a_pipe_without_reader(self):
        self.start_and_close("reader-gone")


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"])
