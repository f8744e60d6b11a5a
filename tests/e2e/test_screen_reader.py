"""The window as Debian 12's screen reader speaks it: Orca 43 started before
the launcher on the test's own session bus (run.py --session-bus, which gives
the accessibility bus a runtime folder of the test's own), with no speech
server, writing every utterance to its debug log, read as it goes. Keys come
through XTEST, as a keyboard's do.

Orca 43 speaks, of a WebKitGTK page, the object that takes the focus (name,
role, description, and a status bar's text): WebKitGTK 2.50 tells it of no
change of a name or a description, and of no notification that shows. Orca
refuses to start while another Orca of the same user runs: these tests run
one at a time."""
import os
import re
import signal
import subprocess
import time

from launcher import TITLE
from test_accessibility import OnSessionBus
from webdriver import print_log

CUSTOMIZATIONS = """
import orca.debug
import orca.settings

# No audio device here: no speech server at all, and Orca still logs what it
# would speak. The log is read while Orca runs, so each line is written at once.
orca.settings.speechServerFactory = "no_speech_server"
orca.settings.speechFactoryModules = []
orca.settings.enableKeyEcho = False
orca.settings.enableBraille = False
orca.settings.enableSound = False
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
"""

SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?(?:\{.*\})?$", re.M)


class Orca:
    """Orca 43 with settings of its own in `root`, speaking into its debug log."""

    def __init__(self, root):
        self.prefs = os.path.join(root, "orca")
        os.makedirs(self.prefs)
        with open(os.path.join(self.prefs, "orca-customizations.py"), "w") as f:
            f.write(CUSTOMIZATIONS)
        self.log_path = os.path.join(root, "orca.log")
        self.proc = subprocess.Popen(["orca", "--debug", "--debug-file", self.log_path, "-u", self.prefs],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, start_new_session=True)

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:  # not yet opened
            return ""

    def spoken(self):
        return SPOKEN.findall(self.log())

    def mark(self):
        return len(self.spoken())

    def wait_spoken(self, text, since=0, timeout=30):
        """What Orca spoke since `since`, once it has spoken `text` (an utterance of its own)."""
        deadline = time.monotonic() + timeout
        while True:
            got = self.spoken()[since:]
            if text in got:
                return got
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError(f"Orca never spoke {text!r}; it spoke {got}")
            time.sleep(0.1)

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


class Keys:
    """Key presses through XTEST, as a keyboard makes them, with the pointer
    over the window: xdotool's --window sends events that never reach the web view."""

    def __init__(self):
        self.window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], capture_output=True,
                                     text=True, timeout=10, check=True).stdout.split()[0]

    def press(self, *keys):
        # Over the title bar's empty middle, where the pointer presses nothing.
        subprocess.run(["xdotool", "mousemove", "--window", self.window, "500", "12"], timeout=10, check=True)
        for key in keys:
            subprocess.run(["xdotool", "key", key], timeout=10, check=True)
            # A screen reader takes each key before the next one.
            time.sleep(0.4)


class ScreenReaderTest(OnSessionBus):
    """One launcher start each, with Orca started first on the same buses."""

    def setUp(self):
        super().setUp()
        self.orca = Orca(self.root)
        self.orca.wait_spoken("Screen reader on.")

    def tearDown(self):
        self.orca.stop()
        result = self._outcome.result
        if any(test is self for test, _ in result.failures + result.errors):
            print_log("what Orca spoke, the test having failed", "\n".join(self.orca.spoken()))
        super().tearDown()

    def start_heard(self):
        player = self.start()
        self.boot_installed(player)
        self.keys = Keys()
        return player

    def press_until(self, player, element_id, key="Tab", most=30):
        for _ in range(most):
            if player.focused() == element_id:
                return
            self.keys.press(key)
        self.fail(f"{key} never reached {element_id}")

    def test_a_focus_that_falls_to_the_status_line_reads_its_text(self):
        missing = ["string/en/halvorn.stf", "misc/halvorn_music.tre"]
        client = self.installed_client()
        for name in missing:
            os.remove(os.path.join(client, *name.split("/")))
        self.serve()
        player = self.start_heard()

        # Full Scan keeps the focus while it runs.
        self.press_until(player, "btn-scan")
        self.keys.press("Return")
        summary = "Scan complete. 2 issue(s) found."
        player.wait_text("status-line", summary, timeout=30)
        player.wait_idle()

        # Repair is disabled as it starts: the focus falls to the status line, read as it lands.
        self.press_until(player, "btn-repair")
        self.server.gate.clear()
        since = self.orca.mark()
        self.keys.press("Return")
        player.session.wait_for("return document.activeElement.id === 'status-line';")
        # Read as the focus lands, with the text it holds then (the scan's, or
        # the repair's first, by a frame); what comes after, Orca 43 is not told.
        self.orca.wait_spoken("statusbar.", since)
        time.sleep(1)
        heard = self.orca.spoken()[since:]
        self.assertIn(heard, (["statusbar.", summary], ["statusbar.", "Downloading files... [1/2]"]))
        self.server.gate.set()
        player.wait_text("status-line", "Repair complete. Run Full Scan to verify.", timeout=30)
        player.wait_idle()
