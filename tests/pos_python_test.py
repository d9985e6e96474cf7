"""The Python package `qdv` end to end: this process loads the kit and the
device service library through it (ctypes, from QDV_LIBRARY_DIR), its
virtual keyboard is plugged in at the kit's open with a state file and a
control folder of the test's own, and qdv-vkbd (QDV_TEST_VKBD) swipes,
scans and turns the key lock from outside, as a developer tests a till.

Run by CTest (tests/CMakeLists.txt) with the sanitizer build's libraries
and the sanitizer runtimes preloaded, or by hand against a release build:

    QDV_LIBRARY_DIR=build/bin QDV_TEST_VKBD=build/bin/qdv-vkbd \\
        PYTHONPATH=pos/python python3 -m unittest discover -s tests -p 'pos_python_test.py'
"""

import asyncio
import ctypes
import os
import selectors
import shutil
import subprocess
import tempfile
import time
import unittest

VKBD = os.environ.get("QDV_TEST_VKBD", "qdv-vkbd")
FOLDER = tempfile.mkdtemp(prefix="qdv-python-")
# The settings are read when the libraries first look for hardware: set
# before qdv is imported.
os.mkdir(os.path.join(FOLDER, "run"), 0o700)
with open(os.path.join(FOLDER, "qdv.ini"), "w") as ini:
    ini.write("[system]\nplatform=NT\nmajor=5\n[vkbd]\nstate=%s\n"
              % os.path.join(FOLDER, "vkbd.state"))
os.environ["QDV_CONFIG"] = os.path.join(FOLDER, "qdv.ini")
os.environ["XDG_RUNTIME_DIR"] = os.path.join(FOLDER, "run")

import qdv  # noqa: E402  (after the settings, on purpose)

TRACK1 = "%B4111111111111111^MUSTERMANN/ERIKA Q^2912101000000000000?K"
TRACK2 = ";4111111111111111=29121010000000000?4"


def tearDownModule():
    shutil.rmtree(FOLDER, ignore_errors=True)


def vkbd(*args):
    """Runs qdv-vkbd against this process's keyboard; its output."""
    done = subprocess.run([VKBD, *args, "--pid", str(os.getpid())],
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("qdv-vkbd %s: %s" % (" ".join(args), done.stderr))
    return done.stdout


class KeyboardTest(unittest.TestCase):
    def setUp(self):
        self.keyboard = qdv.PosKeyboard().open()
        self.addCleanup(self.keyboard.close)

    def wait(self):
        event = self.keyboard.wait_event(timeout=60)
        self.assertIsNotNone(event, "no event came")
        return event


class CardTest(KeyboardTest):
    def test_a_swipe_is_a_card_shown_masked(self):
        self.keyboard.card_tracks = 0b011
        vkbd("swipe", "--track1", TRACK1, "--track2", TRACK2)
        event = self.wait()
        self.assertIsInstance(event, qdv.CardEvent)
        card = event.card
        self.assertTrue(card.ok, card.reason)
        self.assertEqual(card.account_number, "4111111111111111")
        self.assertEqual(card.masked_account_number, "411111******1111")
        self.assertEqual((card.surname, card.first_name, card.middle_name),
                         ("MUSTERMANN", "ERIKA", "Q"))
        self.assertEqual((card.expiry, card.service_code, card.tracks), ("2912", "101", (1, 2)))
        self.assertEqual(card.track2.discretionary, "0000000000")
        for shown in (str(event), repr(event), str(card), repr(card), repr(card.track1)):
            self.assertNotIn("4111111111111111", shown)
            self.assertNotIn("0000000000", shown)
        self.assertEqual(str(card),
                         "card 411111******1111 MUSTERMANN/ERIKA Q expires 12/29 (tracks 1 2)")
        with self.assertRaises(AttributeError):
            card.__dict__  # no attribute dump shows the number

    def test_a_broken_track_says_why(self):
        self.keyboard.card_tracks = 0b010
        vkbd("swipe", "--track2", ";41111A1111111111=2912101?")
        card = self.wait().card
        self.assertFalse(card.ok)
        self.assertIsNone(card.account_number)
        self.assertIsNone(card.track2)
        self.assertEqual(card.track2_error.reason,
                         "track 2: account number: 'A' at position 7 is not a digit")

    def test_parsing_without_the_keyboard(self):
        track = qdv.parse_track1(TRACK1)
        self.assertEqual((track.surname, track.account_number), ("MUSTERMANN", "4111111111111111"))
        with self.assertRaises(qdv.TrackError) as caught:
            qdv.parse_track2(";4111111111111112=2912101?")
        self.assertEqual(str(caught.exception),
                         "track 2: account number: its check digit is wrong (Luhn)")
        self.assertFalse(qdv.parse_card(track3=";123?").ok)


class BarcodeAndKeylockTest(KeyboardTest):
    def test_symbologies_a_rule_and_text_in_the_code_page(self):
        qdv.add_barcode_rule("]C1", "", "Code 128")
        self.addCleanup(qdv.clear_barcode_rules)
        for text in ("4006381333931", "4006381333932", "]C1ABC-123", "Grüße £5"):
            vkbd("scan", text)
        got = [(e.text, e.symbology, e.barcode.check_digit)
               for e in (self.wait() for _ in range(4))]
        self.assertEqual(got, [("4006381333931", "EAN-13", "ok"),
                               ("4006381333932", "EAN-13", "wrong"),
                               ("ABC-123", "Code 128", "none"),
                               ("Grüße £5", "unknown", "none")])

    def test_the_key_lock_position_is_kept(self):
        self.assertIsNone(self.keyboard.keylock_position)
        vkbd("keylock", "3")
        event = self.wait()
        self.assertEqual((type(event), event.position), (qdv.KeylockEvent, 3))
        self.assertEqual(self.keyboard.keylock_position, 3)


class QueueTest(KeyboardTest):
    def test_frozen_events_wait_in_order(self):
        self.keyboard.freeze_events = True
        for text in ("A1", "A2", "A3"):
            vkbd("scan", text)
        deadline = time.monotonic() + 60
        while self.keyboard.pending < 3 and time.monotonic() < deadline:
            self.keyboard.dispatch()
        self.assertEqual(self.keyboard.pending, 3)
        self.assertIsNone(self.keyboard.next_event())
        self.keyboard.freeze_events = False
        events = list(self.keyboard.events())
        self.assertEqual([e.text for e in events], ["A1", "A2", "A3"])
        self.assertEqual([e.sequence for e in events], [1, 2, 3])

    def test_a_selectors_loop_with_the_callback(self):
        got = []
        self.keyboard.on_event = got.append
        vkbd("scan", "96385074")
        with selectors.DefaultSelector() as loop:
            loop.register(self.keyboard, selectors.EVENT_READ)
            deadline = time.monotonic() + 60
            while not got and time.monotonic() < deadline:
                loop.select(timeout=1)
                self.keyboard.dispatch()
        self.assertEqual([(e.text, e.symbology) for e in got], [("96385074", "EAN-8")])

    def test_asyncio_reads_the_descriptor(self):
        async def scan_and_wait():
            arrived = asyncio.get_running_loop().create_future()
            self.keyboard.on_event = lambda e: arrived.done() or arrived.set_result(e)
            asyncio.get_running_loop().add_reader(self.keyboard.fileno(), self.keyboard.dispatch)
            scanner = await asyncio.create_subprocess_exec(
                VKBD, "scan", "036000291452", "--pid", str(os.getpid()))
            self.assertEqual(await scanner.wait(), 0)
            return await asyncio.wait_for(arrived, 60)

        event = asyncio.run(scan_and_wait())
        self.assertEqual((event.text, event.symbology), ("036000291452", "UPC-A"))

    def test_a_language_the_program_sets_is_warned(self):
        self.assertEqual(self.keyboard.language, "US")
        self.keyboard.service.language = "GR"
        self.addCleanup(setattr, self.keyboard.service, "language", "US")
        self.keyboard.dispatch()
        event = self.keyboard.next_event()
        self.assertIsInstance(event, qdv.ErrorEvent)
        self.assertEqual(event.name, "language")
        self.assertIsNone(self.keyboard.next_event(), "once")


class DeviceServiceTest(KeyboardTest):
    """The device service library's own calls return what C returns."""

    def test_results_and_buffers_have_their_types(self):
        lib = self.keyboard.service.lib
        self.assertEqual(lib.qdv_beep(), 0)
        self.assertIn("EF 2B     beep", vkbd("log"))
        vkbd("scan", "Zy-0042/a")
        self.wait()
        address = lib.qdv_get_barcode()
        self.assertGreater(address, 0xFFFFFFFF, "a 64-bit address, not cut")
        self.assertEqual(ctypes.string_at(address), b"Zy-0042/a")
        self.assertEqual(self.keyboard.service.buffer("barcode"), "Zy-0042/a")
        self.assertEqual(self.keyboard.service.buffer("track1"), "",
                         "the kit wipes the tracks' buffers")

    def test_the_display_shows_text_given_as_str(self):
        service = self.keyboard.service
        service.display_open()
        self.addCleanup(service.display_close)
        service.display("Grüße", row=1)
        deadline = time.monotonic() + 60
        shown = ""
        while "Grüße" not in shown and time.monotonic() < deadline:
            self.keyboard.dispatch()
            shown = vkbd("display")
        self.assertEqual(shown.splitlines()[0], "Grüße")
        with self.assertRaises(ValueError):
            service.display("20 €")


if __name__ == "__main__":
    unittest.main()
