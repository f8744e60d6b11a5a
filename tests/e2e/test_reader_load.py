"""The window under load. Beside a screen reader: Orca 43 running (started as
in test_screen_reader), three rounds of ten Full Scans of a long manifest
started by key presses 150 ms apart. The page stays the page it was, its web
process never ended, and Orca keeps up: it hears each round's end. Every scan
flags a tenth of the manifest: the flagged list and the progress bar change as
the payloads come, which is what a reader hears of and asks the page about.

And a page held up longer than the web view's word allows, its web process
busy, not stopped (as a reader's requests and the drawing hold it up on a
loaded machine): kept once it answers again, and ended by the heartbeat if it
never does."""
import os
import subprocess
import time
import unittest

from launcher import TITLE, Launcher
from patch_server import sample_bytes
from test_screen_reader import NOTIFIED, Keys, ScreenReaderTest
from test_window import attach, launcher_process, wait_until, web_processes

ENTRIES = 2000
ROUNDS = 3
TAPS = 10
# The lines the page watch writes when it ends the page, and when it loads it again.
ENDED = ("The page stopped answering", "The page's web process ended")


class ReaderLoadTest(ScreenReaderTest):
    def test_three_rounds_of_ten_scans_started_150_ms_apart_leave_the_page_running(self):
        names = [f"pad/{i // 200:02}/entry_{i:05}.tre" for i in range(ENTRIES)]
        for name in names:
            self.files[name] = sample_bytes(name, 32)
        client = self.installed_client()
        missing = names[::10]
        for name in missing:
            os.remove(os.path.join(client, *name.split("/")))
        self.serve()
        player = self.start()
        summary = f"Scan complete. {len(missing)} issue(s) found."
        player.wait_text("launcher-update-message", "Launcher is up to date (v0.1.0).", timeout=60)
        player.wait_text("status-line", summary, timeout=120)
        player.wait_idle(timeout=120)
        self.keys = Keys()
        mark = self.orca.mark()
        self.press_until(player, "btn-scan")
        # Orca reads the focus once it has read what the start-up told.
        self.orca.wait_spoken("Full Scan push button.", mark, timeout=120)
        player.session.execute("window.__sameLoad = true; return true;")
        for round in range(ROUNDS):
            since = self.orca.mark()
            subprocess.run(["xdotool", "key", "--delay", "150"] + ["Return"] * TAPS, timeout=60, check=True)
            player.session.wait_for(
                "return document.getElementById('status-line').textContent === 'Scanning files...';", timeout=60)
            player.wait_text("status-line", summary, timeout=180)
            player.wait_idle(timeout=60)
            # Heard as it happened, not a queue of the flood later.
            self.orca.wait_spoken(NOTIFIED + summary, since, timeout=60)
            log = self.app.driver_log()
            for line in ENDED:
                self.assertNotIn(line, log, f"round {round + 1}")
        self.assertIs(player.session.execute("return window.__sameLoad === true;"), True)
        self.assertEqual(player.focused(), "btn-scan")


# The web view's word, and the watch's when it leaves the page to the heartbeat.
FOUND = "The web view finds the page unresponsive: ending it unless it answers within 4000 ms"
GOING = "The page's web process is not stopped: it is ended only if the heartbeat goes unanswered"


class BusyPageTest(unittest.TestCase):
    def setUp(self):
        self.app = Launcher()
        self.addCleanup(self.app.stop)
        self.pid, self.inspector = launcher_process(self.app)
        [self.web] = web_processes(self.pid)
        self.window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], capture_output=True,
                                     text=True, timeout=10, check=True).stdout.split()[0]

    def key(self):
        """A key press into the window through XTEST, the pointer over it: input the web view waits on."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window, "500", "400", "key", "a"], timeout=10,
                       check=True)

    def hold_the_page(self, seconds):
        """The page's script busy for `seconds` from now, its web process running all the while; keys
        meanwhile, until the web view has found the page unresponsive."""
        self.app.session.execute("window.setTimeout(() => { const end = Date.now() + %d; while (Date.now() < end); },"
                                 " 300); return true;" % (seconds * 1000))
        held = time.monotonic()
        while FOUND not in self.app.driver_log():
            if time.monotonic() - held > seconds:
                self.fail("the web view never found the held page unresponsive; " + self.app.driver_log())
            self.key()
            time.sleep(0.5)
        return held

    def test_a_busy_page_past_the_web_views_four_seconds_is_kept_once_it_answers(self):
        # Busy 8 s: the web view's word comes about 3 s after the first key and
        # its 4 s are up before the page answers; the heartbeat's 10 s are not.
        held = self.hold_the_page(8)
        wait_until(lambda: time.monotonic() - held > 8, 15, "the page's busy time to pass")
        # The driver's first answers after the hold can be its transient errors: waited through.
        self.app.session.wait_for("return 1 + 1 === 2;", timeout=30)
        log = self.app.driver_log()
        self.assertNotIn("The page stopped answering", log)
        self.assertEqual(web_processes(self.pid), [self.web], log)

    def test_a_page_that_stays_busy_is_ended_by_the_heartbeat(self):
        self.hold_the_page(120)
        wait_until(lambda: [p for p in web_processes(self.pid) if p != self.web], 40, "a new web process")
        session = attach(self.app, self.inspector, self.addCleanup)
        self.assertEqual(session.execute("return 1 + 1;"), 2)
        log = self.app.driver_log()
        self.assertEqual((log.count("The page stopped answering (no answer to the heartbeat): ending its web process"),
                          log.count("The page stopped answering (the web view found it unresponsive)")), (1, 0), log)
        self.assertIn(GOING, log)


def load_tests(loader, tests, pattern):
    """This module's own tests, not the screen reader tests a class here inherits."""
    suite = loader.loadTestsFromName(
        "ReaderLoadTest.test_three_rounds_of_ten_scans_started_150_ms_apart_leave_the_page_running",
        __import__(__name__))
    suite.addTests(loader.loadTestsFromTestCase(BusyPageTest))
    return suite
