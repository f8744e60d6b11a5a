"""A player's flows in the real window: the launcher built for automation,
against the loopback patch and status server, with a fake `wine` first on the
search path. The page is driven through WebDriver clicks and typing; results
are read from the page and from the files on disk."""
import json
import os
import socket
import stat
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from launcher import TITLE, Launcher
from patch_server import SAMPLE_EXE, PatchServer, sample_client, windows_program, write_client, write_installation
from test_window import lose_the_page, wait_until
from webdriver import print_log

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
APP_ID = "com.swghalvorn.launcher"
# WebDriver's key values.
KEYS = {"Tab": "\ue004", "Enter": "\ue007", "Escape": "\ue00c", "Shift": "\ue008", "Space": " "}

FAKE_WINE = """#!/bin/sh
# Records what the launcher asked to start, and where, then ends.
printf '%s\\t%s\\n' "$1" "$(pwd -P)" >> "$(dirname "$0")/wine-starts"
"""

INSTALLED = {
    "clientPath": "", "clientExeName": "SWGEmu.exe", "fps": 60, "ramMb": 2048, "cameraZoom": 64,
    "multiInstance": False, "hasInstalled": True, "saveUsername": False, "savedUsername": "",
    "manifestVersion": "1",
}


def visible_windows(title):
    """(width, height) of every mapped X window titled `title`."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10).stdout
    sizes = []
    for line in tree.splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x") or f'"{title}"' not in line:
            continue
        info = subprocess.run(["xwininfo", "-id", parts[0]], capture_output=True, text=True, timeout=10).stdout
        if "Map State: IsViewable" in info:
            fields = dict(row.strip().split(": ", 1) for row in info.splitlines() if ": " in row)
            sizes.append((int(fields["Width"]), int(fields["Height"])))
    return sizes


class Player:
    """The launcher's window as a player uses it (through `session` when the
    page was loaded afresh)."""

    def __init__(self, app, session=None):
        self.app = app
        self.session = session or app.session

    def element(self, css):
        return self.session.call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def click(self, css):
        self.click_element({ELEMENT: self.element(css)})

    def click_element(self, reference):
        # Scrolled to the middle first, as a player would: the driver's own
        # scrolling leaves an element half under the edge of a scrolled panel.
        self.session.execute("arguments[0].scrollIntoView({block: 'center'});", reference)
        self.session.call("POST", f"/element/{reference[ELEMENT]}/click", {})

    def click_id(self, element_id):
        self.click("#" + element_id)

    def tab(self, page):
        self.click(f'.tab-item[data-page="{page}"]')

    def type_into(self, element_id, text):
        self.session.call("POST", f"/element/{self.element('#' + element_id)}/value", {"text": text})

    def press(self, *keys):
        """Presses keys as a keyboard does: names from KEYS ("Shift+Tab" holds
        Shift), or a text typed one character at a time."""
        actions = []
        for key in keys:
            if key not in KEYS and "+" not in key:
                for char in key:
                    actions += [{"type": "keyDown", "value": char}, {"type": "keyUp", "value": char}]
                continue
            *held, last = [KEYS[k] for k in key.split("+")]
            actions += [{"type": "keyDown", "value": k} for k in held + [last]]
            actions += [{"type": "keyUp", "value": k} for k in reversed(held + [last])]
        self.session.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.session.call("DELETE", "/actions")

    def focused(self):
        return self.session.execute("return document.activeElement.id;")

    def tab_to(self, element_id, key="Tab", most=30):
        """Presses `key` until `element_id` has the focus; the ids passed on the way."""
        passed = []
        while self.focused() != element_id:
            if len(passed) == most:
                self.fail_with(f"{key} never reached {element_id}; it passed {passed}")
            self.press(key)
            passed.append(self.focused())
        return passed

    def click_item(self, css, text):
        """Clicks the entry of a list whose text begins with `text`."""
        found = self.session.wait_for(
            "return [...document.querySelectorAll(%s)].find(e => e.textContent.startsWith(%s)) || null;"
            % (json.dumps(css), json.dumps(text)))
        self.click_element(found)

    def text(self, element_id):
        return self.session.execute("return document.getElementById(arguments[0]).textContent;", element_id)

    def value(self, element_id):
        return self.session.execute("return document.getElementById(arguments[0]).value;", element_id)

    def classes(self, element_id):
        return self.session.execute("return [...document.getElementById(arguments[0]).classList];", element_id)

    def texts(self, css):
        return self.session.execute(
            "return [...document.querySelectorAll(arguments[0])].map(e => e.textContent);", css)

    def wait_text(self, element_id, text, timeout=20):
        script = "return document.getElementById(%s).textContent === %s;" % (json.dumps(element_id), json.dumps(text))
        try:
            self.session.wait_for(script, timeout=timeout)
        except Exception:
            self.fail_with(f"{element_id} never read {text!r}; it reads {self.text(element_id)!r}")

    def wait_value(self, element_id, value, timeout=20):
        """Until a field holds `value`: the page fills its fields from the
        settings it reads back once an operation is over."""
        script = "return document.getElementById(%s).value === %s;" % (json.dumps(element_id), json.dumps(value))
        try:
            self.session.wait_for(script, timeout=timeout)
        except Exception:
            self.fail_with(f"{element_id} never held {value!r}; it holds {self.value(element_id)!r}")

    def wait_idle(self, timeout=20):
        """Until no operation runs (the Cancel button is hidden again)."""
        self.session.wait_for("return document.getElementById('btn-cancel').classList.contains('hidden');",
                              timeout=timeout)

    def confirm_dialog(self):
        self.session.wait_for("return !document.getElementById('modal-overlay').classList.contains('hidden');")
        self.click_id("modal-confirm")

    def play_state(self):
        """('ready' | 'error' | 'off', disabled)"""
        c = self.classes("btn-play")
        return ("error" if "error" in c else "ready" if "ready" in c else "off"), "disabled" in c

    def fail_with(self, message):
        raise AssertionError(message + f"; status line: {self.text('status-line')!r}")


class HeldKeys:
    """Keys held down through XTEST with the pointer over the window, as a
    keyboard holds them: the X server repeats a key until it is let go."""

    def __init__(self, player):
        self.player = player
        self.window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], capture_output=True,
                                     text=True, timeout=10, check=True).stdout.split()[0]
        # The repeats that reach the page, counted before any of its listeners.
        player.session.execute("window.__repeats = 0; window.addEventListener('keydown', (ev) => {"
                               " if (ev.repeat) window.__repeats += 1; }, true);")

    def over_the_window(self, element_id):
        self.player.session.execute("window.__repeats = 0; document.getElementById(arguments[0]).focus();",
                                    element_id)
        # Over the title bar's empty middle, where the pointer presses nothing.
        subprocess.run(["xdotool", "mousemove", "--window", self.window, "500", "12"], timeout=10, check=True)

    def hold(self, element_id, key, repeats=10):
        """Holds `key` on the element until the page has had `repeats` repeats of it."""
        self.over_the_window(element_id)
        subprocess.run(["xdotool", "keydown", key], timeout=10, check=True)
        try:
            self.player.session.wait_for(f"return window.__repeats >= {repeats};", timeout=20)
        finally:
            subprocess.run(["xdotool", "keyup", key], timeout=10, check=True)

    def press(self, element_id, key, times):
        self.over_the_window(element_id)
        subprocess.run(["xdotool", "key", "--delay", "150"] + [key] * times, timeout=10, check=True)


class FlowFixture(unittest.TestCase):
    """One launcher started per test, with a patch server of its own (each test
    runs in its own network namespace, so the fixed ports are free)."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="halvorn-flow-")
        self.root = self.tmp.name
        self.files = sample_client()
        self.server = None
        self.app = None
        self.fake_bin = os.path.join(self.root, "fake-bin")
        os.makedirs(self.fake_bin)
        wine = os.path.join(self.fake_bin, "wine")
        with open(wine, "w") as f:
            f.write(FAKE_WINE)
        os.chmod(wine, os.stat(wine).st_mode | stat.S_IXUSR)
        self.data_dir = os.path.join(self.root, "config", APP_ID)

    def tearDown(self):
        if self.app:
            # The log goes with the folder: what the driver and the launcher
            # said is told first when the test failed.
            result = self._outcome.result
            if any(test is self for test, _ in result.failures + result.errors):
                print_log("the launcher's driver's log, the test having failed", self.app.driver_log())
            self.app.stop()
        if self.server:
            self.server.stop()
        self.tmp.cleanup()

    # ---- fixtures ----
    def serve(self, **options):
        options.setdefault("status", {"Vessar": {"online": True, "players": 3, "uptime": "1h"},
                                      "TC-Orrin": {"online": True, "players": 4, "uptime": "2h"}})
        self.server = PatchServer(self.files, **options).start()
        return self.server

    def installed_client(self, **settings):
        """A complete client folder recorded in the settings as installed."""
        client = os.path.join(self.root, "client")
        write_client(client, self.files, SAMPLE_EXE)
        self.write_settings(dict(INSTALLED, clientPath=client, **settings))
        return client

    def write_settings(self, record):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(os.path.join(self.data_dir, "launcher-config.json"), "w") as f:
            json.dump(record, f, indent=2)

    def settings(self):
        path = os.path.join(self.data_dir, "launcher-config.json")
        if not os.path.exists(path):
            return {}
        with open(path) as f:
            return json.load(f)

    def start(self, picks=()):
        env = {"PATH": self.fake_bin + os.pathsep + os.environ.get("PATH", "")}
        self.app = Launcher(picks=picks, env=env, root=self.root)
        return Player(self.app)

    def wine_starts(self, count):
        """What the fake wine recorded, once it has recorded `count` starts
        (the launcher does not wait for the program it starts)."""
        path = os.path.join(self.fake_bin, "wine-starts")
        deadline = time.monotonic() + 10
        while True:
            starts = []
            if os.path.exists(path):
                with open(path) as f:
                    starts = [tuple(line.rstrip("\n").split("\t")) for line in f if line.endswith("\n")]
            if len(starts) >= count or time.monotonic() > deadline:
                return starts
            time.sleep(0.05)

    def assert_client_complete(self, folder):
        for path, data in self.files.items():
            with open(os.path.join(folder, *path.split("/")), "rb") as f:
                self.assertEqual(f.read(), data, path)

    def boot_installed(self, player):
        """The first load of an installed client: launcher check, scan, content check."""
        player.wait_text("launcher-update-message", "Launcher is up to date (v0.1.0).")
        player.wait_text("update-percent", "100%")
        player.wait_idle()


class FlowTest(FlowFixture):
    """A player's flows, one launcher start each."""

    def test_install_from_an_existing_installation_into_an_empty_folder(self):
        source = os.path.join(self.root, "old-client")
        write_installation(source, self.files)
        dest = os.path.join(self.root, "Halvorn")
        os.makedirs(dest)
        self.serve()
        player = self.start(picks=(source, dest, source, os.path.join(self.root, "Halvorn-2")))
        self.assertEqual(player.play_state(), ("off", True))
        self.assertTrue(self.is_disabled(player, "btn-scan"), "Full Scan is disabled with no client")

        player.tab("settings")
        player.click_id("btn-install-from-swg")
        player.confirm_dialog()
        nested = [p for p in self.files if "/" in p]
        player.wait_text("status-line", f"Install complete. Patched {len(nested)} file(s).")
        player.wait_idle()

        self.assert_client_complete(dest)
        with open(os.path.join(dest, "SWGEmu.exe"), "rb") as f:
            self.assertEqual(f.read(), SAMPLE_EXE)
        # The top-level files came from the installation; only the rest from the server.
        self.assertEqual(sorted(self.server.requested("/files/")),
                         sorted("/files/" + urllib.parse.quote(p, safe="") for p in nested))
        recorded = self.settings()
        self.assertEqual((recorded["clientPath"], recorded["clientExeName"], recorded["hasInstalled"]),
                         (dest, "SWGEmu.exe", True))
        player.wait_value("input-client-path", dest)
        self.assertEqual(player.play_state(), ("ready", False))
        self.assertFalse(self.is_disabled(player, "btn-scan"), "Full Scan is enabled once installed")
        self.assertEqual((player.text("update-percent"), player.text("scan-percent")), ("100%", "100%"))

        # Again into a second folder, with one file the server fails to deliver:
        # the install still records the folder but does not offer Play.
        second = os.path.join(self.root, "Halvorn-2")
        self.server.withheld.add("misc/halvorn_music.tre")
        player.click_id("btn-install-from-swg")
        player.confirm_dialog()
        player.wait_text("status-line", "1 file(s) not installed. Run Full Scan.")
        player.wait_idle()
        self.assertFalse(os.path.exists(os.path.join(second, "misc", "halvorn_music.tre")),
                         "the file the server refused was written")
        self.assertEqual(self.settings()["clientPath"], second)
        self.assertEqual(player.play_state(), ("error", True))

    def test_a_refused_install_folder_shows_the_message_box_and_starts_nothing(self):
        source = os.path.join(self.root, "no-such-client")
        dest = os.path.join(self.root, "Halvorn")
        self.serve()
        player = self.start(picks=(source, dest))
        self.assertEqual(len(visible_windows(TITLE)), 1)
        player.tab("settings")
        player.click_id("btn-install-from-swg")
        player.confirm_dialog()
        player.wait_text("status-line", f'Source directory: "{source}" is not valid.')
        # The box is a window of its own beside the launcher's.
        deadline = time.monotonic() + 10
        while len(visible_windows(TITLE)) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        boxes = [w for w in visible_windows(TITLE) if w != (1000, 650)]
        self.assertEqual(len(boxes), 1, visible_windows(TITLE))
        self.assertFalse(os.path.exists(dest), "the refused folder was made")
        self.assertEqual(self.server.requested("/manifest.json") + self.server.requested("/files/"), [])
        self.assertEqual(self.settings(), {})
        self.assertEqual(player.play_state(), ("off", True))

    def test_full_scan_lists_deleted_and_damaged_files_and_repair_restores_them(self):
        client = self.installed_client()
        damaged = {
            "texture/halvorn/ui_icons.tre": ("delete", "File is missing"),
            "patch_halvorn_01.tre": ("truncate", f"Size mismatch (expected {200 * 1024}, got 1000)"),
            "string/en/halvorn.stf": ("empty", "File is empty (0 bytes)"),
        }
        for path, (how, _) in damaged.items():
            target = os.path.join(client, *path.split("/"))
            if how == "delete":
                os.remove(target)
            else:
                with open(target, "r+b") as f:
                    f.truncate(1000 if how == "truncate" else 0)
        self.serve()
        player = self.start()
        self.boot_installed(player)  # its scan finds the damage first

        player.click_id("btn-scan")
        player.wait_text("status-line", "Scan complete. 3 issue(s) found.")
        player.wait_idle()
        in_manifest_order = [p for p in self.files if p in damaged]
        self.assertEqual(player.texts("#scan-details .flagged"),
                         [f"Issue: {p} \u2014 {damaged[p][1]}" for p in in_manifest_order])
        self.assertEqual(player.text("repair-count"), "3")
        self.assertEqual(player.play_state(), ("error", True))

        # One file the server fails to deliver: Repair stays offered, Play stays off.
        self.server.withheld.add("string/en/halvorn.stf")
        player.click_id("btn-repair")
        player.wait_text("status-line", "1 file(s) not repaired. Run Full Scan.")
        player.wait_idle()
        self.assertEqual(player.play_state(), ("error", True))
        self.assertNotEqual(self.display(player, "btn-repair"), "none")

        self.server.withheld.clear()
        player.click_id("btn-repair")
        player.wait_text("status-line", "Repair complete. Run Full Scan to verify.")
        player.wait_idle()
        self.assert_client_complete(client)
        self.assertEqual(player.play_state(), ("ready", False))
        self.assertEqual(self.display(player, "btn-repair"), "none")

        player.click_id("btn-scan")
        player.wait_text("status-line", "Up to date! Ready to play.")
        player.wait_idle()
        self.assertEqual(player.texts("#scan-details .flagged"), [])
        self.assertEqual(player.play_state(), ("ready", False))

    def slow_files(self, count):
        """`count` more files in the manifest, each as slow as the server's throttle."""
        names = [f"slow/part_{i}.tre" for i in range(count)]
        for i, name in enumerate(names):
            self.files[name] = bytes([i]) * 4096
        return names

    def test_a_page_lost_during_an_install_follows_it_to_its_end(self):
        source = os.path.join(self.root, "old-client")
        write_installation(source, self.files)
        dest = os.path.join(self.root, "Halvorn")
        self.slow_files(8)
        self.serve(throttle=1.0)
        player = self.start(picks=(source, dest))
        player.tab("settings")
        player.click_id("btn-install-from-swg")
        player.confirm_dialog()
        player.session.wait_for(
            "return document.getElementById('status-line').textContent.startsWith('Patching files... [2/');")

        player = Player(self.app, lose_the_page(self.app, self.addCleanup))
        # The new page shows the install as running, with its progress and Cancel.
        player.session.wait_for(
            "return document.getElementById('status-line').textContent.startsWith('Patching files...')"
            " && !document.getElementById('btn-cancel').classList.contains('hidden');")
        nested = [p for p in self.files if "/" in p]
        player.wait_text("status-line", f"Install complete. Patched {len(nested)} file(s).", timeout=60)
        player.wait_idle()
        self.assert_client_complete(dest)
        self.assertTrue(self.settings()["hasInstalled"], self.settings())
        player.wait_value("input-client-path", dest)
        self.assertEqual(player.play_state(), ("ready", False))
        # The install's own manifest only: the new page started nothing beside it.
        self.assertEqual(self.server.requested("/manifest.json"), ["/manifest.json"])

    def test_a_page_lost_during_a_repair_follows_it_and_scans_only_after_it(self):
        slow = self.slow_files(10)
        client = self.installed_client()
        for name in slow:
            os.remove(os.path.join(client, *name.split("/")))
        self.serve(throttle=1.0)
        player = self.start()
        player.wait_text("status-line", "Scan complete. 10 issue(s) found.", timeout=30)
        player.wait_idle()
        player.click_id("btn-repair")
        player.session.wait_for(
            "return document.getElementById('status-line').textContent.startsWith('Downloading files... [2/');")
        lost_at = len(self.server.requests)

        player = Player(self.app, lose_the_page(self.app, self.addCleanup))
        player.session.wait_for(
            "return document.getElementById('status-line').textContent.startsWith('Downloading files...')"
            " && !document.getElementById('btn-cancel').classList.contains('hidden');")
        # Once the repair has ended, the held-back start-up sequence scans the
        # repaired folder and finds it whole.
        player.wait_text("status-line", "Up to date! Ready to play.", timeout=60)
        player.wait_idle()
        self.assertEqual(player.play_state(), ("ready", False))
        for name in slow:
            self.assertTrue(os.path.exists(os.path.join(client, *name.split("/"))), name)
        after = self.server.requests[lost_at:]
        downloads = [i for i, path in enumerate(after) if path.startswith("/files/")]
        manifests = [i for i, path in enumerate(after) if path == "/manifest.json"]
        self.assertEqual(len(manifests), 1, after)
        self.assertGreater(manifests[0], downloads[-1], "the new page asked for the manifest while the repair ran")

    def test_a_page_lost_during_a_scan_lists_every_file_it_flagged(self):
        # Enough entries that the scan's pause between them (5 ms) keeps it
        # going for some 20 s, with the damage spread over the whole run.
        names = [f"many/file_{i:04}.tre" for i in range(4000)]
        for name in names:
            self.files[name] = b"sixteen bytes..."
        client = self.installed_client()
        missing = names[100::500]
        for name in missing:
            os.remove(os.path.join(client, *name.split("/")))
        self.serve()
        player = self.start()
        player.session.wait_for(
            "return document.getElementById('status-line').textContent === 'Scanning files...'"
            " && document.querySelectorAll('#scan-details .flagged').length >= 2;", timeout=60)

        player = Player(self.app, lose_the_page(self.app, self.addCleanup))
        summary = f"Scan complete. {len(missing)} issue(s) found."
        # What the new page shows as the scan it follows ends: its own
        # start-up sequence goes on afterwards and scans once more.
        player.session.execute(
            """const summary = arguments[0];
               const line = document.getElementById('status-line');
               const seen = () => {
                 if (window.__followedEnd || line.textContent !== summary) return;
                 window.__followedEnd = {
                   rows: [...document.querySelectorAll('#scan-details .flagged')].map(e => e.textContent),
                   count: document.getElementById('repair-count').textContent };
               };
               new MutationObserver(seen).observe(line, {childList: true, subtree: true, characterData: true});
               seen();""", summary)
        end = player.session.wait_for("return window.__followedEnd;", timeout=90)
        # Every flagged file, those flagged before the page was lost included,
        # one line each, and Repair offers the same number.
        self.assertEqual(end["rows"], [f"Issue: {name} \u2014 File is missing" for name in missing],
                         "the new page's flagged list as the scan it followed ended")
        self.assertEqual(end["count"], str(len(missing)), "the Repair button's count")
        player.wait_text("status-line", summary, timeout=120)
        player.wait_idle(timeout=120)

    def test_cancel_a_throttled_install(self):
        source = os.path.join(self.root, "old-client")
        write_installation(source, self.files)
        dest = os.path.join(self.root, "Halvorn")
        # Many files from the server. The third waits until Cancel has been
        # clicked, so Cancel lands in the patching however slow the machine.
        self.slow_files(8)
        self.serve()
        self.server.gate_passes = 2
        self.server.gate.clear()
        player = self.start(picks=(source, dest))
        player.tab("settings")
        player.click_id("btn-install-from-swg")
        player.confirm_dialog()
        player.session.wait_for(
            "return document.getElementById('status-line').textContent.startsWith('Patching files... [');")
        wait_until(lambda: len(self.server.requested("/files/")) >= 3, 30, "the third download")
        player.click_id("btn-cancel")
        self.assertEqual(player.text("btn-cancel"), "Cancelling...")
        self.server.gate.set()
        player.wait_text("status-line", "Install cancelled.")
        player.wait_idle()

        nested = [p for p in self.files if "/" in p]
        fetched = self.server.requested("/files/")
        self.assertGreaterEqual(len(fetched), 2)
        self.assertLess(len(fetched), len(nested))
        self.assertEqual(self.server.requested("/client-exe/"), [])
        self.assertFalse(os.path.exists(os.path.join(dest, "SWGEmu.exe")), "the cancelled install wrote the program")
        # Nothing recorded: the launcher still has no client.
        self.assertFalse(self.settings().get("hasInstalled", False), self.settings())
        self.assertEqual(self.settings().get("clientPath", ""), "")
        self.assertEqual(player.play_state(), ("off", True))
        self.assertEqual(player.text("detail-line"), "")

    def test_play_starts_the_client_through_wine_and_writes_its_configuration(self):
        client = self.installed_client(fps=144, cameraZoom=128)
        self.serve()
        player = self.start()
        self.boot_installed(player)
        self.assertEqual(player.text("status-line"), "Up to date! Ready to play.")
        self.assertEqual(player.play_state(), ("ready", False))

        # The login name is kept once its toggle is on; the frame limit stays.
        player.tab("settings")
        self.assertTrue(self.is_disabled(player, "input-username"), "the login name box is disabled while not kept")
        player.click("#input-save-username + .toggle-track")
        player.type_into("input-username", "player1")
        player.click_id("btn-save-settings")
        player.wait_text("settings-message", "Settings saved.")
        recorded = self.settings()
        self.assertEqual((recorded["saveUsername"], recorded["savedUsername"], recorded["fps"]), (True, "player1", 144))

        player.click_id("btn-play")
        player.wait_text("status-line", "Game launched!")
        self.assertEqual(self.wine_starts(1), [(os.path.join(client, "SWGEmu.exe"), client)])
        expected = {
            "swgemu_login.cfg": "[ClientGame]\nstation_username=player1\nloginServerPort0=44453\n"
                                "loginServerAddress0=127.0.0.1\n[Station]\nsubscriptionFeatures=1",
            "user.cfg": "[ClientGame]\nloginClientID=player1",
            "options.cfg": "[ClientGame]\nfreeChaseCameraMaximumZoom=128.000000\nmaximumFps=144\n[ClientGraphics]",
        }
        for name, text in expected.items():
            with open(os.path.join(client, name)) as f:
                self.assertEqual(f.read(), text, name)

        # The client's settings program goes the same way.
        with open(os.path.join(client, "SWGEmu_Setup.exe"), "wb") as f:
            f.write(windows_program())
        player.click_id("btn-open-swgsetup")
        player.wait_text("settings-message", "SWG Settings launched.")
        self.assertEqual(self.wine_starts(2)[1], (os.path.join(client, "SWGEmu_Setup.exe"), client))

        # Several instances: the toggle saved in Settings makes the next Play
        # start a fresh copy of the program.
        player.click("#input-multi-instance + .toggle-track")
        player.click_id("btn-save-settings")
        player.wait_text("settings-message", "Settings saved.")
        self.assertTrue(self.settings()["multiInstance"], self.settings())
        player.click_id("btn-play")
        player.session.wait_for("return document.getElementById('status-line').textContent === 'Game launched!';")
        starts = self.wine_starts(3)
        self.assertEqual(len(starts), 3, starts)
        copy, folder = starts[2]
        self.assertEqual(folder, client)
        self.assertRegex(os.path.basename(copy), r"^SWGEmu_instance_[1-9][0-9]*\.exe$")
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), SAMPLE_EXE)

        # A frame limit typed on the Mods screen snaps to the slider's step,
        # is saved, and reaches the client's options at the next Play.
        player.tab("mods")
        player.type_into("input-fps-number", "\ue003" * 3 + "33")  # three backspaces, then 33
        self.assertEqual(player.value("input-fps"), "35")
        player.click_id("btn-save-mods")
        player.wait_text("mods-message", "Settings saved.")
        self.assertEqual(self.settings()["fps"], 35)
        player.click_id("btn-play")
        self.assertEqual(len(self.wine_starts(4)), 4)
        with open(os.path.join(client, "options.cfg")) as f:
            self.assertEqual(f.read(),
                             "[ClientGame]\nfreeChaseCameraMaximumZoom=128.000000\nmaximumFps=35\n[ClientGraphics]")

    def test_a_key_held_down_starts_one_thing_and_each_press_one(self):
        self.installed_client()
        self.serve()
        player = self.start()
        self.boot_installed(player)
        keys = HeldKeys(player)
        # Enter or Space held on Play: one start each. wine_starts waits out
        # its deadline for a start that must not come.
        for started, key in enumerate(("Return", "space"), start=1):
            keys.hold("btn-play", key)
            self.assertEqual(len(self.wine_starts(started + 1)), started, f"{key} held on Play")
        for key in ("Return", "space"):
            manifests = len(self.server.requested("/manifest.json"))
            keys.hold("btn-scan", key)
            wait_until(lambda: len(self.server.requested("/manifest.json")) > manifests, 20, "a scan")
            player.wait_idle()
            player.wait_text("status-line", "Up to date! Ready to play.")
            self.assertEqual(len(self.server.requested("/manifest.json")) - manifests, 1, f"{key} held on Full Scan")
        # Separate presses: each one a start.
        keys.press("btn-play", "Return", 2)
        self.assertEqual(len(self.wine_starts(4)), 4)

    def test_update_checks_announce_new_content_and_a_launcher_update(self):
        self.installed_client()  # its settings have seen content version 1
        self.serve(version={"manifestVersion": "2", "launcherVersion": "0.2.0",
                            "launcherDownloadUrl": "https://swghalvorn.com/download"})
        player = self.start()
        player.wait_text("status-line", "New game content available. Run a Full Scan to update.")
        player.wait_idle()
        self.assertEqual(player.text("launcher-update-message"), "Update available: v0.2.0 - Download")
        self.assertEqual(player.texts("#launcher-update-message a"), ["Download"])
        self.assertEqual(self.settings()["manifestVersion"], "2")

        self.server.version = {"manifestVersion": "2", "launcherVersion": "0.1.0"}
        player.tab("settings")
        player.click_id("btn-check-launcher-update")
        player.wait_text("launcher-update-message", "Launcher is up to date (v0.1.0).")
        self.assertEqual(player.texts("#launcher-update-message a"), [])

    def test_change_of_client_folder_points_the_launcher_at_another_client(self):
        self.installed_client()
        other = os.path.join(self.root, "other-client")
        write_client(other, self.files, SAMPLE_EXE)
        os.rename(os.path.join(other, "SWGEmu.exe"), os.path.join(other, "SWGClient.exe"))
        self.serve()
        player = self.start(picks=("", other))
        self.boot_installed(player)
        player.tab("settings")

        # Cancel in the launcher's own dialog, then a closed folder dialog: nothing changes.
        player.click_id("btn-change-directory")
        player.session.wait_for("return !document.getElementById('modal-overlay').classList.contains('hidden');")
        player.click_id("modal-cancel")
        player.click_id("btn-change-directory")
        player.confirm_dialog()
        player.session.wait_for(
            "return document.getElementById('modal-overlay').classList.contains('hidden');")
        self.assertEqual(self.settings()["clientPath"], os.path.join(self.root, "client"))

        player.click_id("btn-change-directory")
        player.confirm_dialog()
        player.wait_text("client-path-message", "Client directory updated.")
        self.assertEqual(player.text("status-line"), "Client directory changed. Please run a Full Scan to verify.")
        player.wait_value("input-client-path", other)
        self.assertEqual((self.settings()["clientPath"], self.settings()["clientExeName"]), (other, "SWGClient.exe"))
        self.assertEqual(player.play_state(), ("error", True))

        player.click_id("btn-scan")
        player.wait_text("status-line", "Up to date! Ready to play.")
        player.wait_idle()
        self.assertEqual(player.play_state(), ("ready", False))
        player.click_id("btn-play")
        self.assertEqual(self.wine_starts(1), [(os.path.join(other, "SWGClient.exe"), other)])

    def test_keyboard_alone_sets_a_user_name_and_answers_the_dialog(self):
        # Files the start-up scan flags, for the repair at the end.
        missing = self.slow_files(6)
        client = self.installed_client()
        for name in missing:
            os.remove(os.path.join(client, *name.split("/")))
        other = os.path.join(self.root, "other-client")
        write_client(other, self.files, SAMPLE_EXE)
        self.serve()
        # Were Escape taken for Continue, the folder dialog would answer this folder.
        player = self.start(picks=(other,))
        self.boot_installed(player)
        player.tab("settings")

        passed = player.tab_to("input-save-username")
        self.assertIn("btn-change-directory", passed)
        self.assertEqual(passed[-2:], ["btn-open-current-directory", "input-save-username"])
        self.assertTrue(self.is_disabled(player, "input-username"), "the login name box is disabled while not kept")
        player.press("Space")
        player.session.wait_for("return !document.getElementById('input-username').disabled;")
        self.assertEqual(player.tab_to("input-username"), ["input-multi-instance", "input-username"])
        player.press("kira")
        player.wait_value("input-username", "kira")
        player.tab_to("btn-save-settings")
        player.press("Enter")
        player.wait_text("settings-message", "Settings saved.")
        self.assertEqual((self.settings()["saveUsername"], self.settings()["savedUsername"],
                          self.settings()["multiInstance"]), (True, "kira", False))

        player.tab_to("btn-change-directory", key="Shift+Tab")
        player.press("Enter")
        player.session.wait_for("return !document.getElementById('modal-overlay').classList.contains('hidden');")
        self.assertEqual(player.focused(), "modal-confirm")
        for key, want in (("Tab", "modal-cancel"), ("Tab", "modal-confirm"), ("Shift+Tab", "modal-cancel")):
            player.press(key)
            self.assertEqual(player.focused(), want, key)
        # No key closes it: Escape leaves it up; Cancel, reached with the keyboard, answers no.
        player.press("Escape")
        self.assertFalse(player.session.execute(
            "return document.getElementById('modal-overlay').classList.contains('hidden');"),
            "Escape closed the dialog")
        self.assertEqual(player.focused(), "modal-cancel")
        player.press("Enter")
        player.session.wait_for("return document.getElementById('modal-overlay').classList.contains('hidden');")
        self.assertEqual(player.focused(), "btn-change-directory")
        # Invocations are answered in order: a folder change asked for by the dialog would come first.
        self.assertEqual(self.app.invoke("get_config")["ok"]["clientPath"], client)
        self.assertEqual(player.text("client-path-message"), "")

        # A second Enter starts no second operation: Enter on Repair, then on
        # Cancel, each pressed again once the focus has left the control the
        # first press disabled. The focus falls to the status line and stays
        # there. The repair's first file is held until the last Enter, so that
        # these presses come while it runs.
        player.tab("main")
        player.tab_to("btn-repair")
        manifests = len(self.server.requested("/manifest.json"))
        self.server.gate.clear()
        player.press("Enter")
        player.session.wait_for("return document.activeElement.id === 'status-line';")
        player.press("Enter")
        self.assertEqual(player.tab_to("btn-cancel"), ["btn-cancel"])
        player.press("Enter")
        self.assertEqual(player.text("btn-cancel"), "Cancelling...")
        player.session.wait_for("return document.activeElement.id === 'status-line';")
        player.press("Enter")
        self.server.gate.set()
        player.wait_text("status-line", "Repair cancelled.", timeout=30)
        player.wait_idle()
        self.assertEqual(len(self.server.requested("/manifest.json")), manifests, "a second operation scanned")
        self.assertLess(len(self.server.requested("/files/")), len(missing))
        # Files are still missing: Play stays red; the focus stays where it fell.
        self.assertEqual(player.play_state(), ("error", True))
        self.assertEqual(player.focused(), "status-line")
        player.press("Enter")
        self.assertEqual(player.text("status-line"), "Repair cancelled.")

        # The run ends between the two presses: Enter on Repair, the repair
        # ends at once and Play turns ready, and Enter again starts nothing.
        self.assertEqual(player.tab_to("btn-repair"), ["btn-scan", "btn-update", "btn-repair"])
        player.press("Enter")
        player.wait_text("status-line", "Repair complete. Run Full Scan to verify.", timeout=30)
        player.wait_idle()
        self.assertEqual(player.play_state(), ("ready", False))
        self.assertEqual(player.focused(), "status-line")
        player.press("Enter")
        self.assertEqual(player.text("status-line"), "Repair complete. Run Full Scan to verify.", "Play was pressed")
        self.assertEqual(len(self.server.requested("/manifest.json")), manifests, "a scan started")

    def test_galaxy_status_shows_online_and_offline(self):
        # TC-Orrin is not in the document and its game port is closed here.
        self.serve(status={"Vessar": {"online": True, "players": 12, "uptime": "3h"}})
        player = self.start()
        player.wait_text("vessar-status", "Online")
        player.wait_text("tcorrin-status", "Offline")
        self.assertEqual(self.galaxy(player, "vessar"), (["status-dot", "online"], "Online", "12", "3h"))
        self.assertEqual(self.galaxy(player, "tcorrin"), (["status-dot", "offline"], "Offline", "0", "--"))

        # The status service goes down; TC-Orrin's game port now accepts.
        self.server.status = None
        probe = socket.create_server(("127.0.0.1", 44455))
        try:
            player.click_id("btn-refresh-status")
            player.wait_text("tcorrin-status", "Online")
            player.wait_text("vessar-status", "Offline")
        finally:
            probe.close()
        self.assertEqual(self.galaxy(player, "tcorrin"), (["status-dot", "online"], "Online", "?", "--"))
        self.assertEqual(self.galaxy(player, "vessar"), (["status-dot", "offline"], "Offline", "0", "--"))

    def test_profiles_copy_input_settings_and_presets_round_trip(self):
        client = self.installed_client()
        profiles = os.path.join(client, "profiles")
        layout = {
            ("alpha", "beta"): {"keymap.cfg": b"alpha keys", "macros.txt": b"/bow", "4711_char.dat": b"id"},
            ("alpha", "gamma"): {"keymap.cfg": b"old keys", "99_char.dat": b"gamma id"},
            ("delta", "beta"): {},
        }
        for (account, server), files in layout.items():
            folder = os.path.join(profiles, account, server)
            os.makedirs(folder)
            for name, data in files.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
        self.serve()
        player = self.start()
        self.boot_installed(player)

        player.tab("profiles")
        player.session.wait_for("return document.querySelectorAll('#profile-list .profile-item').length === 3;")
        self.assertEqual(sorted(player.texts("#profile-list .profile-item-name")),
                         ["alpha: 4711", "alpha: 99", "delta: beta"])

        # Copy alpha/beta onto delta/beta: its files but not its character file.
        player.click_item("#profile-list .profile-item", "alpha: 4711")
        self.assertEqual(player.text("profile-description"), "Account: alpha  |  Server: beta  |  Character ID: 4711")
        player.click_id("btn-copy-profile")
        self.assertEqual(player.text("copied-profile-name"), "alpha/beta")
        player.click_item("#profile-list .profile-item", "delta: beta")
        player.click_id("btn-paste-profile")
        player.wait_text("profile-message", 'Pasted input settings from "alpha/beta" to "delta/beta".')
        self.assertEqual(sorted(os.listdir(os.path.join(profiles, "delta", "beta"))), ["keymap.cfg", "macros.txt"])

        # A preset of alpha/beta, applied to alpha/gamma, then deleted.
        player.click_item("#profile-list .profile-item", "alpha: 4711")
        player.type_into("input-preset-name", "  raid setup  ")
        player.click_id("btn-save-preset")
        player.wait_text("profile-message", 'Preset "raid setup" saved.')
        preset = os.path.join(self.data_dir, "presets", "raid setup")
        self.assertEqual(sorted(os.listdir(preset)), ["keymap.cfg", "macros.txt"])
        player.session.wait_for("return document.querySelectorAll('#preset-list .preset-item').length === 1;")
        player.click_item("#preset-list .preset-item", "raid setup")
        player.click_item("#profile-list .profile-item", "alpha: 99")
        player.click_id("btn-load-preset")
        player.wait_text("profile-message", 'Preset "raid setup" applied to "alpha/gamma".')
        gamma = os.path.join(profiles, "alpha", "gamma")
        self.assertEqual(sorted(os.listdir(gamma)), ["99_char.dat", "keymap.cfg", "macros.txt"])
        with open(os.path.join(gamma, "keymap.cfg"), "rb") as f:
            self.assertEqual(f.read(), b"alpha keys")

        player.click_id("btn-delete-preset")
        player.wait_text("profile-message", 'Preset "raid setup" deleted.')
        self.assertFalse(os.path.exists(preset), "the deleted preset's file is still there")
        player.session.wait_for("return document.querySelector('#preset-list .profile-empty') !== null;")
        self.assertEqual(player.texts("#preset-list > *"), ["No presets saved."])

    def test_move_the_client_folder(self):
        client = self.installed_client()
        new_dir = os.path.join(self.root, "moved", "Halvorn")
        self.serve()
        player = self.start(picks=(new_dir,))
        self.boot_installed(player)

        player.tab("settings")
        self.assertEqual(player.text("btn-move-directory"), "Open")
        player.click_id("btn-move-directory")
        player.confirm_dialog()
        player.wait_text("btn-move-directory", "Move")
        self.assertEqual(player.value("input-move-path"), new_dir)
        player.click_id("btn-move-directory")
        player.wait_text("status-line", "Move complete. Please run a Full Scan to verify.")
        player.wait_idle()

        top_level = sorted([p for p in self.files if "/" not in p] + ["SWGEmu.exe"])
        self.assertEqual(sorted(os.listdir(new_dir)), top_level)
        self.assert_client_complete(client)  # the old folder is left whole
        self.assertEqual(self.settings()["clientPath"], new_dir)
        player.wait_value("input-client-path", new_dir)
        self.assertEqual((player.text("btn-move-directory"), player.value("input-move-path")), ("Open", ""))
        self.assertEqual(player.play_state(), ("error", True))

        # Sub-folders stay behind: the scan flags them and the repair fetches them.
        player.click_id("btn-scan")
        nested = [p for p in self.files if "/" in p]
        player.wait_text("status-line", f"Scan complete. {len(nested)} issue(s) found.")
        player.wait_idle()
        player.click_id("btn-repair")
        player.wait_text("status-line", "Repair complete. Run Full Scan to verify.")
        player.wait_idle()
        self.assert_client_complete(new_dir)
        self.assertEqual(player.play_state(), ("ready", False))

    # ---- readers ----
    @staticmethod
    def is_disabled(player, element_id):
        return player.session.execute("return document.getElementById(arguments[0]).disabled;", element_id)

    @staticmethod
    def display(player, element_id):
        return player.session.execute("return getComputedStyle(document.getElementById(arguments[0])).display;",
                                      element_id)

    @staticmethod
    def galaxy(player, prefix):
        return (player.classes(prefix + "-dot"), player.text(prefix + "-status"), player.text(prefix + "-players"),
                player.text(prefix + "-uptime"))


if __name__ == "__main__":
    unittest.main()
