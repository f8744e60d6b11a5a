"""The window as Debian 12's screen reader speaks it: Orca 43 started before
the launcher on the test's own session bus (run.py --session-bus, which gives
the accessibility bus a runtime folder of the test's own), with no speech
server, writing every utterance to its debug log, read as it goes. Keys come
through XTEST, as a keyboard's do.

Orca 43 speaks, of a WebKitGTK page, the object that takes the focus (name,
role, description, and a status bar's text): WebKitGTK 2.50 tells it of no
change of a name or a description, and its web script follows no live
region. What the page tells comes as a notification of the window itself,
which Orca speaks as it shows, wherever the focus is: "notification" and the
text. Orca refuses to start while another Orca of the same user runs: these
tests run one at a time."""
import os
import re
import signal
import subprocess
import sys
import threading
import time

from launcher import TITLE
from patch_server import sample_status
from test_accessibility import OnSessionBus
from test_window import wait_until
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

# Another program's window, for the player to go to and come back from.
OTHER_PROGRAM = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Another program")
window.add(Gtk.Button(label="Elsewhere"))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""

# Orca's words before a notification's text.
NOTIFIED = "notification "
# Two files of the sample client, deleted for a scan to flag.
MISSING = ["string/en/halvorn.stf", "misc/halvorn_music.tre"]

PERCENT = re.compile(r"\d+ percent\.")
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)? ?(?:\{.*\})?$", re.M)


def other_orcas():
    """This user's Orca processes, as Orca 43 itself counts them."""
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True, text=True)
    return found.stdout.split()


class Orca:
    """Orca 43 with settings of its own in `root`, speaking into its debug log."""

    def __init__(self, root, start=0):
        self.prefs = os.path.join(root, f"orca-{start}")
        os.makedirs(self.prefs)
        with open(os.path.join(self.prefs, "orca-customizations.py"), "w") as f:
            f.write(CUSTOMIZATIONS)
        self.log_path = os.path.join(root, f"orca-{start}.log")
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
        """What Orca spoke since `since`, once it has spoken `text` (an utterance
        of its own, or a test of one)."""
        heard = text if callable(text) else (lambda said: said == text)
        deadline = time.monotonic() + timeout
        while True:
            got = self.spoken()[since:]
            if any(heard(said) for said in got):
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

    def focus_window(self, window=None):
        """Gives `window` (the launcher's) the X input focus, as a window
        manager does as it maps a window and as the player comes back to it."""
        subprocess.run(["xdotool", "windowfocus", "--sync", window or self.window], timeout=10, check=True)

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
        # Orca 43 exits at once while another of this user's runs, as the last
        # test's may still be ending on a loaded machine: wait for that, and
        # start once more if this one went all the same.
        for attempt in range(2):
            wait_until(lambda: not other_orcas(), 30, "the other Orca of this user ending")
            self.orca = Orca(self.root, attempt)
            try:
                # Orca's own start takes long on two loaded cores.
                self.orca.wait_spoken("Screen reader on.", timeout=90)
                return
            except AssertionError:
                if attempt == 1 or self.orca.proc.poll() is None:
                    raise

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
        """Presses `key` until `element_id` has the focus (or, given a script, until it returns true)."""
        script = element_id if element_id.startswith("return ") else None
        for _ in range(most):
            if player.session.execute(script) if script else player.focused() == element_id:
                return
            self.press_moving(player, key)
        self.fail(f"{key} never reached {element_id}")

    def press_moving(self, player, key):
        """Presses `key`, which moves the focus, once the page has moved it."""
        player.session.execute("window.__pressedFrom = document.activeElement;")
        self.keys.press(key)
        player.session.wait_for("return document.activeElement !== window.__pressedFrom;")

    def settle_on(self, player, element_id, spoken, key="Tab"):
        """Moves the focus to `element_id` and waits until Orca has spoken
        `spoken` for it: what it had still to speak (the boot's tellings, read
        late while it reads the new window) is behind it then. Orca's mark then."""
        since = self.orca.mark()
        self.press_until(player, element_id, key)
        self.orca.wait_spoken(spoken, since)
        return self.orca.mark()

    def assert_told_once(self, since, texts):
        """Each of `texts` spoken as a notification, and in no other utterance
        (not read a second time where the focus is), since `since`; what was spoken."""
        for text in texts:
            self.orca.wait_spoken(NOTIFIED + text, since)
        # What Orca has still to speak of them comes within a second.
        time.sleep(1.5)
        heard = self.orca.spoken()[since:]
        for text in texts:
            self.assertEqual([said for said in heard if text in said], [NOTIFIED + text], heard)
        return heard

    def flagged_start(self, missing, withheld=()):
        """A client with `missing` files gone, started and booted: the start-up scan flags them."""
        client = self.installed_client()
        for name in missing:
            os.remove(os.path.join(client, *name.split("/")))
        self.serve()
        self.server.withheld.update(withheld)
        player = self.start_heard()
        player.wait_text("status-line", f"Scan complete. {len(missing)} issue(s) found.")
        return player

    def test_the_start_puts_the_focus_on_the_status_line_never_on_nothing(self):
        self.installed_client()
        self.serve()
        since = self.orca.mark()
        player = self.start_heard()
        self.assertEqual(player.focused(), "status-line")
        # Through the start-up checks to their end. Whether Orca hears the first
        # focus ("statusbar.") depends on when it takes up the new window; it
        # never hears the web view's filler, as a start with the focus on
        # nothing was read ("grayed.").

        def through_the_checks():
            heard = self.orca.spoken()[since:]
            checking = NOTIFIED + "Checking for updates..."
            return checking in heard and NOTIFIED + "Up to date! Ready to play." in heard[heard.index(checking):]

        wait_until(through_the_checks, 30, "Orca speaking the content check's end")
        heard = self.orca.spoken()[since:]
        self.assertFalse(any("grayed" in said for said in heard), heard)
        self.assertEqual(player.focused(), "status-line", "the start-up checks moved the focus")

    def test_a_keyboard_full_scan_is_heard_with_its_result(self):
        player = self.flagged_start(MISSING)
        since = self.settle_on(player, "btn-scan", "Full Scan push button.")
        self.keys.press("Return")
        self.orca.wait_spoken(NOTIFIED + "Scanning files...", since)
        player.wait_idle()
        told = ["Scanning files...", "Scan complete. 2 issue(s) found."]
        heard = self.assert_told_once(since, told)
        # In their order, and nothing else besides the bar's value.
        self.assertEqual([said for said in heard if not PERCENT.fullmatch(said)], [NOTIFIED + text for text in told])

    def test_a_repair_is_heard_with_its_item_error_and_its_end_the_focus_fallen_to_the_status_line(self):
        player = self.flagged_start(MISSING, withheld=[MISSING[1]])
        since = self.settle_on(player, "btn-repair", "Repair (2) push button.")
        # Repair is disabled as it starts: the focus falls to the status line,
        # read as a status bar alone, its texts heard as they are told.
        self.keys.press("Return")
        end = "1 file(s) not repaired. Run Full Scan."
        player.wait_text("status-line", end, timeout=30)
        player.wait_idle()
        self.assertEqual(player.focused(), "status-line")
        error = f"Failed to download {MISSING[1]}: HTTP status 404."
        told = ["Downloading files... [1/2]", error, "Downloading files... [2/2]", end]
        heard = self.assert_told_once(since, told)
        # Besides the progress bar's value ("100 percent."), which Orca speaks as it changes.
        self.assertEqual([said for said in heard if not PERCENT.fullmatch(said)],
                         ["statusbar."] + [NOTIFIED + text for text in told])

        # Moved back to it by the player, the line is read with its text. What
        # the Tab away reached is heard first, so that none of it counts after the mark.
        heard_from = self.orca.mark()
        self.press_moving(player, "Tab")
        reached = player.session.execute(
            "const el = document.activeElement; return el.getAttribute('aria-label') || el.textContent.trim();")
        self.orca.wait_spoken(lambda said: said.startswith(reached), heard_from)
        since = self.orca.mark()
        self.press_until(player, "status-line", key="shift+Tab")
        self.assertEqual(self.orca.wait_spoken(end, since), ["statusbar.", end])

    def test_a_cancelled_repair_is_heard(self):
        player = self.flagged_start(MISSING)
        since = self.settle_on(player, "btn-repair", "Repair (2) push button.")
        self.server.gate.clear()
        self.keys.press("Return")
        player.session.wait_for("return document.activeElement.id === 'status-line';")
        self.press_until(player, "btn-cancel")
        self.keys.press("Return")
        # The cancel taken by the page, then by the launcher, which serves the
        # page's invocations in order; then the file held at the server ends,
        # and the repair stops after it.
        player.wait_text("btn-cancel", "Cancelling...")
        self.app.invoke("get_config")
        self.server.gate.set()
        player.wait_text("status-line", "Repair cancelled.", timeout=30)
        player.wait_idle()
        self.assert_told_once(since, ["Repair cancelled."])

    def test_a_saved_setting_is_heard(self):
        self.installed_client()
        self.serve()
        player = self.start_heard()
        self.settle_on(player, "btn-tab-settings", "Settings page tab.")
        self.keys.press("Return")
        player.session.wait_for("return document.getElementById('page-settings').classList.contains('active');")
        since = self.settle_on(player, "btn-save-settings", "Save push button.")
        self.keys.press("Return")
        player.wait_text("settings-message", "Settings saved.")
        self.assert_told_once(since, ["Settings saved."])

    def test_a_flagged_row_is_heard_when_arrowed_to(self):
        player = self.flagged_start(MISSING)
        row = "return document.activeElement.getAttribute('role') === 'option';"
        entered = self.orca.mark()
        self.press_until(player, row)
        first = player.session.execute("return document.activeElement.textContent;")
        # The list it enters is read with the count it shows, not the one it had when first read.
        heard = self.orca.wait_spoken(first + ".", entered)
        self.assertTrue(any("Flagged files: 2" in said for said in heard), heard)
        self.assertFalse(any("Flagged files: 0" in said for said in heard), heard)
        since = self.orca.mark()
        self.keys.press("Down")
        second = player.session.execute("return document.activeElement.textContent;")
        self.assertEqual(sorted([first, second]), sorted(f"Issue: {name} \u2014 File is missing" for name in MISSING))
        self.orca.wait_spoken(second + ".", since)

    def test_a_galaxy_is_heard_with_its_whole_current_status_when_tabbed_to(self):
        # The galaxy was first read by its bare name, before its status came.
        self.installed_client()
        self.serve(status=sample_status())
        player = self.start_heard()
        since = self.settle_on(player, "btn-refresh-status", "Refresh push button.")
        self.press_moving(player, "Tab")
        self.assertEqual(player.focused(), "vessar-stop")
        stop = "Vessar: Online, 12 players, uptime 3h 12m article."
        heard = self.orca.wait_spoken(stop, since)
        # The group it enters is named by the galaxy alone: the status is heard once.
        self.assertEqual([said for said in heard if "12 players" in said], [stop], heard)

        # Vessar goes offline: heard once, whole, wherever the focus is (Orca
        # ends a text with no stop of its own with one).
        self.press_until(player, "btn-refresh-status", key="shift+Tab")
        status = sample_status()
        status["Vessar"] = {"online": False}
        self.server.status = status
        since = self.orca.mark()
        self.keys.press("Return")
        player.wait_text("vessar-status", "Offline")
        self.assert_told_once(since, ["Vessar: Offline, 0 players."])

        # Its status changed while the focus was elsewhere: tabbed to, its stop
        # is heard with the new status, not the one Orca read first.
        since = self.orca.mark()
        self.press_moving(player, "Tab")
        self.assertEqual(player.focused(), "vessar-stop")
        heard = self.orca.wait_spoken("Vessar: Offline, 0 players article.", since)
        self.assertFalse(any("12 players" in said for said in heard), heard)

    def x_window(self, title, other_than=()):
        """The mapped X window titled `title` that is none of `other_than`, once there is one."""
        found = []

        def mapped():
            listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], capture_output=True,
                                    text=True, timeout=10).stdout.split()
            found[:] = [w for w in listed if w not in other_than]
            return found

        wait_until(mapped, 30, f"a window titled {title!r}")
        return found[0]

    def where_am_i(self):
        """What Orca's Where Am I (KP_Enter in its desktop layout) says of the
        focus (the notifications it may still be reading left out)."""
        since = self.orca.mark()
        self.keys.press("KP_Enter")
        wait_until(lambda: self.focus_heard(since), 30, "Orca's Where Am I")
        # The whole of it is written at once.
        return self.focus_heard(since)

    def focus_heard(self, since):
        """What Orca spoke since `since` of the focus: neither a notification nor a bar's value."""
        return [said for said in self.orca.spoken()[since:] if not said.startswith(NOTIFIED)
                and not PERCENT.fullmatch(said)]

    def assert_heard_on_activation(self, since, spoken):
        """Orca, once the window was activated, heard `spoken` of the page's
        focus last (after the web view's own filler, if it spoke that at all),
        and its Where Am I reads it."""
        self.orca.wait_spoken(lambda said: self.focus_heard(since)[-1:] == [spoken], since)
        heard = self.focus_heard(since)
        self.assertEqual(heard[-1], spoken, heard)
        self.assertEqual(self.where_am_i(), [spoken])

    def test_each_activation_of_the_window_is_heard_where_the_page_has_its_focus_and_where_am_i_reads_it(self):
        source = os.path.join(self.root, "no-such-client")
        self.installed_client()
        self.serve()

        # At start, as a window manager gives the window the input focus as it maps it.
        activated = []

        def activate_when_mapped():
            window = wait_until(self.visible_launcher_windows, 30, "the window mapped")[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=10, check=True)
            activated.append(window)

        activator = threading.Thread(target=activate_when_mapped, daemon=True)
        activator.start()
        player = self.start(picks=(source, os.path.join(self.root, "Halvorn")))
        self.boot_installed(player)
        self.keys = Keys()
        activator.join(30)
        self.assertEqual(activated, [self.keys.window])
        self.assertEqual(player.focused(), "status-line")
        self.assert_heard_on_activation(0, "statusbar.")

        # On a return from another program's window, to the control the player left.
        self.settle_on(player, "btn-scan", "Full Scan push button.")
        other = subprocess.Popen([sys.executable, "-c", OTHER_PROGRAM])
        try:
            window = self.x_window("Another program")
            since = self.orca.mark()
            self.keys.focus_window(window)
            self.orca.wait_spoken("Elsewhere push button.", since)
            since = self.orca.mark()
            self.keys.focus_window()
            self.assert_heard_on_activation(since, "Full Scan push button.")
        finally:
            other.kill()
            other.wait()

        # On a return from the launcher's own message box (a refused install folder).
        player.tab("settings")
        player.click_id("btn-install-from-swg")
        player.confirm_dialog()
        player.wait_text("status-line", f'Source directory: "{source}" is not valid.')
        box = self.x_window(TITLE, other_than=[self.keys.window])
        since = self.orca.mark()
        self.keys.focus_window(box)
        self.orca.wait_spoken(lambda said: "OK push button" in said, since)
        self.keys.press("Return")
        wait_until(lambda: box not in self.visible_launcher_windows(), 10, "the message box closed")
        # The window comes back with the page's focus where the player left it.
        self.assertEqual(player.focused(), "btn-install-from-swg")
        since = self.orca.mark()
        self.keys.focus_window()
        self.assert_heard_on_activation(since, "Install from SWG push button.")

    def visible_launcher_windows(self):
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], capture_output=True, text=True,
                              timeout=10).stdout.split()

    def test_play_is_heard_in_its_state_as_it_changes_under_the_focus_and_as_it_is_reached(self):
        client = self.installed_client()
        self.serve()
        player = self.start_heard()
        error_name = "Play, blocked by an error: run Full Scan"
        # Read first as it is ready.
        self.settle_on(player, "btn-play", "Play push button.")

        # Under the focus: a launch that fails puts Play in its error state, heard where the player is.
        os.remove(os.path.join(client, "SWGEmu.exe"))
        since = self.orca.mark()
        self.keys.press("Return")
        heard = self.orca.wait_spoken(lambda said: said.startswith(error_name), since)
        self.assertEqual(player.focused(), "btn-play")
        self.assertTrue(any("grayed" in said for said in heard if said.startswith(error_name)), heard)

        # Reached after a scan with the focus elsewhere, which made it ready
        # again (the client whole), then put it back in its error state (files
        # gone): heard as it is each time, never by the name Orca read before.
        ready = (lambda said: said == "Play push button.", "Up to date! Ready to play.", ())
        flagged = (lambda said: said.startswith(error_name), "Scan complete. 2 issue(s) found.", MISSING)
        for heard_as, end, removed in (ready, flagged):
            for name in removed:
                os.remove(os.path.join(client, *name.split("/")))
            self.press_until(player, "btn-scan")
            self.keys.press("Return")
            player.wait_text("status-line", end)
            player.wait_idle()
            since = self.orca.mark()
            self.press_until(player, "btn-play", key="shift+Tab")
            heard = self.orca.wait_spoken(heard_as, since)
            self.assertEqual([said for said in heard if said.startswith("Play") and not heard_as(said)], [], heard)
