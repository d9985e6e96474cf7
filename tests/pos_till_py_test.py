"""The example till examples/pos_python/till.py end to end, as a POS
developer tests a till in CI: started as a process against a virtual
keyboard of the test's own (state file and control folder), driven by
qdv-vkbd, its lines and the keyboard's display and log compared.

Needs QDV_LIBRARY_DIR (the libraries), QDV_TEST_VKBD (qdv-vkbd) and
PYTHONPATH (the package), as tests/CMakeLists.txt sets them.
"""

import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TILL = os.path.join(HERE, "..", "examples", "pos_python", "till.py")
VKBD = os.environ.get("QDV_TEST_VKBD", "qdv-vkbd")
PATIENCE = 60  # seconds; only a failing test waits that long


class TillTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="qdv-till-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        os.mkdir(os.path.join(self.folder, "run"), 0o700)
        ini = os.path.join(self.folder, "qdv.ini")
        with open(ini, "w") as settings:
            settings.write("[system]\nplatform=NT\nmajor=5\n[vkbd]\nstate=%s\n"
                           % os.path.join(self.folder, "vkbd.state"))
        self.env = dict(os.environ, QDV_CONFIG=ini, HOME=self.folder,
                        XDG_RUNTIME_DIR=os.path.join(self.folder, "run"))
        self.till = subprocess.Popen([sys.executable, TILL], env=self.env, cwd=self.folder,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.addCleanup(self.stop)
        self.lines = queue.Queue()
        threading.Thread(target=self.read_lines, daemon=True).start()
        self.assertEqual(self.next_line(), "ready US")

    def read_lines(self):
        for line in self.till.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_line(self):
        try:
            return self.lines.get(timeout=PATIENCE)
        except queue.Empty:
            return None

    def stop(self):
        if self.till.poll() is None:
            self.till.send_signal(signal.SIGTERM)
        self.till.wait(PATIENCE)

    def vkbd(self, *args):
        done = subprocess.run([VKBD, *args, "--pid", str(self.till.pid)], env=self.env,
                              capture_output=True, text=True, timeout=PATIENCE)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def vkbd_until(self, expected, *args):
        """qdv-vkbd's output once it holds `expected` (the till's loop
        sends the display in its own time)."""
        deadline = time.monotonic() + PATIENCE
        shown = self.vkbd(*args)
        while expected not in shown and time.monotonic() < deadline:
            time.sleep(0.02)
            shown = self.vkbd(*args)
        return shown

    def test_greets_beeps_shows_the_card_masked_and_the_key_lock(self):
        self.assertEqual(self.vkbd_until("Please swipe your card", "display"),
                         "Welcome\nPlease swipe your card\n")

        self.vkbd("scan", "4006381333931")
        self.assertEqual(self.next_line(), "barcode 4006381333931 EAN-13 ok")
        self.assertIn("EF 2B     beep", self.vkbd_until("beep", "log"))
        self.assertIn("Item 4006381333931", self.vkbd_until("Item 4006381333931", "display"))

        self.vkbd("swipe", "--track1", "%B4111111111111111^DOE/JOHN^2912101?",
                  "--track2", ";4111111111111111=2912101?",
                  "--track3", ";011234567890123445=7247241?")
        self.assertEqual(self.next_line(),
                         "card 411111******1111 DOE/JOHN expires 12/29 (tracks 1 2 3)")

        self.vkbd("keylock", "2")
        self.assertEqual(self.next_line(), "key lock 2")

        self.till.send_signal(signal.SIGTERM)
        self.assertEqual(self.next_line(), "bye")
        self.assertEqual(self.till.wait(PATIENCE), 0, self.till.stderr.read())


if __name__ == "__main__":
    unittest.main()
