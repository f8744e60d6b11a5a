"""The window as a screen reader on Linux gets it: the AT-SPI tree that
WebKitGTK exposes of the page and the events it sends as the page changes,
read on a session bus of the test's own (run.py --session-bus), where the
accessibility bus starts on demand. The launcher runs as it does for a player,
with its accessibility bridge on.

What a screen reader acts on in a live region: a child added to an object in
the region (object:children-changed:add on a source that carries the
container-live attribute), text inserted into one (object:text-changed:insert)
and announcements (object:announcement); and, wherever the focus is, a
notification that shows (object:state-changed:showing), as the window's own
announcer shows each text the page tells, heard here as from the region
NOTIFIED."""
import os
import queue
import threading
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as e:
    raise ImportError("these tests read AT-SPI through PyGObject: install python3-gi and gir1.2-atspi-2.0 "
                      "(bash scripts/setup.sh --tests)") from e

from patch_server import sample_bytes
from test_flows import FlowFixture

LIVE = ("polite", "assertive")
HEARD_EVENTS = ("object:children-changed:add", "object:text-changed:insert", "object:announcement",
                "object:state-changed:showing")
NOTIFIED = "notification"

# Every text the status line shows, in order, kept in the page for the test.
WATCH_STATUS = """
window.__shownStatus = [];
const line = document.getElementById('status-line');
let last = line.textContent;
new MutationObserver(() => {
  if (line.textContent !== last) window.__shownStatus.push((last = line.textContent));
}).observe(line, { childList: true, subtree: true, characterData: true });
"""

# Tells the texts of arguments[0] through the shell, in one task, or one task
# each (a timer apart) when arguments[1] holds.
TELL_TEXTS = """
const [texts, apart] = arguments;
const tell = (t) => window.__halvornShell.announce(t);
if (!apart) texts.forEach(tell);
else texts.forEach((t, i) => setTimeout(() => tell(t), i));
"""


def text_of(accessible):
    text = accessible.get_text_iface()
    whole = text.get_text(0, text.get_character_count()) if text else accessible.get_name()
    return (whole or "").replace("\ufffc", "").strip()


def lines_of(accessible):
    return [line.strip() for line in text_of(accessible).split("\n") if line.strip()]


def attributes(accessible):
    return accessible.get_attributes() or {}


class ScreenReader:
    """Listens to the launcher as a screen reader does. Every AT-SPI call runs
    on a thread of its own, which runs the main loop the events arrive on, so
    that an event's objects are read as it arrives, not once the test looks."""

    def __init__(self):
        self._heard = []
        self._lock = threading.Lock()
        ready = threading.Event()
        threading.Thread(target=self._run, args=(ready,), daemon=True).start()
        if not ready.wait(30):
            raise AssertionError("AT-SPI did not start")

    def _run(self, ready):
        Atspi.init()
        self._listener = Atspi.EventListener.new(self._on_event)
        for kind in HEARD_EVENTS:
            self._listener.register(kind)
        self._loop = GLib.MainLoop()

        def started():
            ready.set()
            return False

        GLib.idle_add(started)
        self._loop.run()

    def _on_event(self, event):
        try:
            source = event.source
            if event.type.startswith("object:state-changed:showing"):
                if event.detail1 != 1 or source.get_role() != Atspi.Role.NOTIFICATION:
                    return
                with self._lock:
                    self._heard.append({"event": event.type, "region": NOTIFIED, "region_lines": [],
                                        "text": source.get_name()})
                return
            if attributes(source).get("container-live", "off") not in LIVE:
                return
            # The region: the nearest of the source and its ancestors that is one.
            region = source
            while attributes(region).get("live", "off") not in LIVE and region.get_parent() is not None:
                region = region.get_parent()
            where = attributes(region).get("id") or region.get_name()
            entry = {"event": event.type, "region": where, "region_lines": lines_of(region)}
        except GLib.Error:
            return  # the region itself already gone from the page
        if event.type.startswith("object:children-changed"):
            # The child told can be gone by the time a reader on a loaded
            # machine reads it: the region told it, and the reader reads
            # nothing.
            try:
                entry["text"] = text_of(event.any_data)
            except GLib.Error:
                entry["text"] = ""
        else:
            entry["text"] = str(event.any_data)
        with self._lock:
            self._heard.append(entry)

    def heard(self, region, since=0):
        with self._lock:
            return [e for e in self._heard[since:] if e["region"] == region]

    def heard_anywhere(self, since=0):
        with self._lock:
            return list(self._heard[since:])

    def mark(self):
        with self._lock:
            return len(self._heard)

    def wait_heard(self, region, text, since=0, timeout=60):
        """What `region` told since `since`, once it has told `text` (a text,
        or a test of the event's entry)."""
        told = text if callable(text) else (lambda e: e["text"] == text)
        deadline = time.monotonic() + timeout
        while True:
            got = self.heard(region, since)
            if any(told(e) for e in got):
                return got
            if time.monotonic() > deadline:
                with self._lock:
                    others = [(e["region"], e["text"]) for e in self._heard[since:]]
                raise AssertionError(f"{region} never told {text!r}; it told {[e['text'] for e in got]}; "
                                     f"all told since: {others}")
            time.sleep(0.05)

    def call(self, fn, timeout=60):
        """fn() run on the AT-SPI thread; its value."""
        box = queue.Queue()

        def run():
            try:
                box.put((True, fn()))
            except Exception as error:  # handed to the caller
                box.put((False, error))
            return False

        GLib.idle_add(run)
        ok, value = box.get(timeout=timeout)
        if not ok:
            raise value
        return value

    def document(self):
        desktop = Atspi.get_desktop(0)
        stack = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
        while stack:
            node = stack.pop()
            if node.get_role() == Atspi.Role.DOCUMENT_WEB:
                return node
            stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
        return None

    def find_all(self, match, read=lambda node: node):
        """read(object) of every object of the page for which match(object) holds."""
        def search():
            found = []
            stack = [self.document()]
            while stack:
                node = stack.pop()
                if node is None:
                    continue
                if match(node):
                    found.append(read(node))
                stack.extend(node.get_child_at_index(i) for i in range(node.get_child_count()))
            return found
        return self.call(search)

    def find(self, match):
        """The object of the page for which match(object) holds, or None."""
        found = self.find_all(match)
        return found[0] if found else None

    def find_id(self, element_id):
        return self.find(lambda node: attributes(node).get("id") == element_id)

    def read_page(self):
        """Reads the whole page as it shows, as a screen reader does when a page
        or a screen comes up: WebKitGTK reports the changes of a live region
        only once a reader has come across the region. The events it sends as
        it exposes what was read are all in by the time an idle turn of the
        loop comes (it sends them before its answers), so none of them counts
        as told after this returns."""
        self.find(lambda node: False)
        self.call(lambda: None)

    def lines_of_id(self, element_id):
        """The lines the element reads as, or None when it is not in the tree."""
        node = self.find_id(element_id)
        return None if node is None else self.call(lambda: lines_of(node))

    def wait_until(self, check, what, timeout=60):
        deadline = time.monotonic() + timeout
        while not check():
            if time.monotonic() > deadline:
                raise AssertionError("the tree never came to hold: " + what)
            time.sleep(0.1)


def said(entries):
    return [e["text"] for e in entries]


class OnSessionBus(FlowFixture):
    """A flow on the test's own session bus, the launcher run as a player runs
    it: its accessibility bridge on."""

    def setUp(self):
        super().setUp()
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.fail("no session bus: run these tests through run.py --session-bus")
        os.environ.pop("NO_AT_BRIDGE", None)


class AccessibilityTest(OnSessionBus):
    def setUp(self):
        super().setUp()
        self.reader = ScreenReader()

    def shown_status(self, player):
        return player.session.execute("return window.__shownStatus.splice(0);")

    def test_the_status_line_tells_a_scan_and_a_repair_but_not_their_counts_once_each(self):
        # A manifest long enough for the scan (5 ms an entry) to show its start a
        # while; five files to repair, slow enough for their counts to show (a
        # second a chunk, so that each told text stays a second before the next
        # replaces it, for the reader to read on a loaded machine), the third of
        # them withheld.
        for i in range(300):
            self.files[f"pad/entry_{i}.tre"] = sample_bytes(f"pad/entry_{i}.tre", 64)
        slow = [f"slow/part_{i}.tre" for i in range(5)]
        for name in slow:
            self.files[name] = sample_bytes(name, 64 * 1024)
        client = self.installed_client()
        for name in slow:
            os.remove(os.path.join(client, *name.split("/")))
        self.serve(throttle=4.0)
        self.server.withheld.add(slow[2])
        player = self.start()
        self.boot_installed(player)
        self.reader.read_page()
        player.session.execute(WATCH_STATUS)

        before = player.text("status-line")
        since = self.reader.mark()
        player.click_id("btn-scan")
        summary = "Scan complete. 5 issue(s) found."
        player.wait_text("status-line", summary, timeout=60)
        player.wait_idle()
        told = said(self.reader.wait_heard(NOTIFIED, summary, since))
        # The line as it read before the click, told before the scan began,
        # can come in only now on a loaded machine (seen pinned to two cores):
        # what the scan told begins with its own first text.
        while told[:1] == [before]:
            told.pop(0)
        self.assertEqual(told, ["Scanning files...", summary])
        self.assertEqual(self.shown_status(player), ["Scanning files...", summary])
        # Told once: the line itself, a live region the reader has read, reports none of it.
        self.assertEqual(self.reader.heard("status-line", since), [])
        # Play, in its error state now, looks disabled and says why.
        play = self.reader.find_id("btn-play")
        self.assertEqual(self.reader.call(lambda: play.get_name()), "Play, blocked by an error: run Full Scan")

        since = self.reader.mark()
        player.click_id("btn-repair")
        end = "1 file(s) not repaired. Run Full Scan."
        player.wait_text("status-line", end, timeout=90)
        player.wait_idle()
        told = said(self.reader.wait_heard(NOTIFIED, end, since))
        shown = self.shown_status(player)
        counts_shown = {t for t in shown if t.startswith("Downloading files... [")}
        errors_shown = [t for t in shown if t.startswith(f"Failed to download {slow[2]}")]
        self.assertGreaterEqual(len(counts_shown), 3, shown)
        self.assertEqual(len(errors_shown), 1, shown)
        # Told: the first count (the repair's start), the error, the count that
        # follows it, the end; every other count only shown. The error is
        # shown for one frame only, until the next file's count replaces it
        # (as the status line always did), and still read whole: its
        # notification holds it.
        self.assertTrue(told[0].startswith("Downloading files... ["), told)
        not_counts = [t for t in told if not t.startswith("Downloading files... [")]
        self.assertEqual(not_counts, [errors_shown[0], end], told)
        self.assertLessEqual(len([t for t in told if t.startswith("Downloading files... [")]), 2, told)
        self.assertTrue(set(told) <= set(shown), (told, shown))
        self.assertEqual(self.reader.heard("status-line", since), [])

    def test_galaxies_a_saved_setting_and_the_toast_as_a_screen_reader_gets_them(self):
        self.installed_client()
        self.serve(status={"Vessar": {"online": True, "players": 12, "uptime": "3h"},
                           "TC-Orrin": {"online": True, "players": 4, "uptime": "2h"}})
        player = self.start()
        self.boot_installed(player)
        player.wait_text("vessar-status", "Online")
        self.reader.read_page()

        # Each galaxy a group named by the galaxy that reads whole, and in the
        # tab order as an article laid over it, named by its whole status.
        def galaxy(name):
            galaxy_name = name.split(":")[0]
            group = self.reader.find(lambda n: n.get_name() == galaxy_name
                                     and attributes(n).get("xml-roles") == "group")
            stop = self.reader.find(lambda n: n.get_name() == name and n.get_role() == Atspi.Role.ARTICLE)
            if group is None or stop is None:
                return None
            focusable = Atspi.StateType.FOCUSABLE
            return self.reader.call(lambda: (lines_of(group), stop.get_state_set().contains(focusable)))

        self.assertEqual(galaxy("Vessar: Online, 12 players, uptime 3h"),
                         (["Vessar", "Status", "Online", "Players", "12", "Uptime", "3h"], True))
        self.assertEqual(galaxy("TC-Orrin: Online, 4 players, uptime 2h"),
                         (["TC-Orrin", "Status", "Online", "Players", "4", "Uptime", "2h"], True))
        panel = self.reader.find(lambda node: node.get_name().lower() == "server status")
        self.assertIsNotNone(panel, "the status panel is a group named by its title")

        # The window's parts are landmarks.
        landmarks = self.reader.find_all(lambda n: n.get_role() == Atspi.Role.LANDMARK,
                                         lambda n: (attributes(n).get("xml-roles"), n.get_name()))
        self.assertEqual(sorted(landmarks),
                         [("banner", ""), ("main", ""), ("navigation", ""), ("region", "Game client")])

        # Vessar goes offline: told once, the whole galaxy, as the window's
        # notification; TC-Orrin, unchanged, not at all.
        since = self.reader.mark()
        self.server.status = {"Vessar": {"online": False}, "TC-Orrin": {"online": True, "players": 4, "uptime": "2h"}}
        player.click_id("btn-refresh-status")
        player.wait_text("vessar-status", "Offline")
        self.reader.wait_heard(NOTIFIED, "Vessar: Offline, 0 players", since)
        self.assertEqual([t for t in said(self.reader.heard(NOTIFIED, since)) if t.startswith("Vessar")],
                         ["Vessar: Offline, 0 players"])
        self.assertEqual([e for e in self.reader.heard_anywhere(since)
                          if e["region"] != NOTIFIED and "Offline" in e["region_lines"]], [],
                         "the galaxy's region reports it besides")

        # The toast: a live region with nothing to read while hidden, told as
        # it appears, out of reach behind the dialog.
        self.assertEqual(self.reader.lines_of_id("unsaved-toast"), [], "the hidden toast reads as nothing")
        player.tab("settings")
        self.reader.read_page()
        toggle = "#input-multi-instance + .toggle-track"
        toast_since = self.reader.mark()
        player.click(toggle)
        self.reader.wait_heard(NOTIFIED, "Unsaved changes", toast_since)
        self.assertEqual(self.reader.lines_of_id("unsaved-toast"), ["Unsaved changes"])
        player.click(toggle)  # still unsaved: no second telling
        player.click_id("btn-change-directory")
        player.session.wait_for("return !document.getElementById('modal-overlay').classList.contains('hidden');")
        self.reader.wait_until(lambda: self.reader.find_id("unsaved-toast") is None, "the toast gone behind the dialog")
        player.click_id("modal-cancel")
        toast = lambda: self.reader.lines_of_id("unsaved-toast")  # noqa: E731
        self.reader.wait_until(lambda: toast() == ["Unsaved changes"], "the toast back")

        # Saved: the message told, the toast's text gone.
        saved_since = self.reader.mark()
        player.click_id("btn-save-settings")
        self.reader.wait_heard(NOTIFIED, "Settings saved.", saved_since)
        self.reader.wait_until(lambda: toast() == [], "the toast's text gone once saved")
        self.assertEqual(said(self.reader.heard(NOTIFIED, toast_since)), ["Unsaved changes", "Settings saved."])
        # Told once each: the live regions themselves report none of it.
        for region in ("unsaved-toast", "settings-message"):
            self.assertEqual(self.reader.heard(region, toast_since), [], region)
        self.assertEqual(self.reader.heard("TC-Orrin", since), [])

    def test_texts_told_back_to_back_are_heard_once_each_in_the_order_told(self):
        # Rounds of three texts, told in one task of the page (as an
        # operation's last count and its end are) or in tasks one after the
        # other; each round's showings come in the order told, none twice (a
        # late second one would come in among the next round's).
        self.installed_client()
        self.serve()
        player = self.start()
        self.boot_installed(player)
        for round_ in range(12):
            texts = [f"Told {round_}.{i}" for i in range(3)]
            since = self.reader.mark()
            player.session.execute(TELL_TEXTS, texts, round_ % 2 == 1)
            self.reader.wait_heard(NOTIFIED, texts[-1], since)
            self.assertEqual([t for t in said(self.reader.heard(NOTIFIED, since)) if t.startswith("Told ")], texts)
