"""The window's own life in the real launcher: a web process that dies, the
desktop's text scale, the folder dialog's caption, an end signal while a
dialog is open."""
import fcntl
import json
import os
import random
import re
import signal
import subprocess
import time
import unittest
import urllib.parse

from launcher import TITLE, Launcher
from patch_server import PatchServer, sample_bytes
from webdriver import Driver, print_log

WEB_PROCESS = "WebKitWebProcess"


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        # The name in brackets may hold spaces; the parent follows the state.
        return int(f.read().rsplit(")", 1)[1].split()[1])


def pids_running(program):
    """The processes whose executable is `program`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == program:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def web_processes(launcher_pid):
    """The launcher's own web process children (WebKit's other helpers aside)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if parent_of(entry) == launcher_pid and os.readlink(f"/proc/{entry}/exe").endswith("/" + WEB_PROCESS):
                    found.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    return found


def temporaries(folder):
    """The launcher's temporaries anywhere under `folder`."""
    return [os.path.join(at, name) for at, _, names in os.walk(folder) for name in names
            if name.endswith(".launcher-temp")]


def client_of(app, files):
    """A client folder holding each of `files` as "old", recorded in the settings."""
    client = os.path.join(app.root, "client")
    for path in files:
        os.makedirs(os.path.dirname(os.path.join(client, path)), exist_ok=True)
        with open(os.path.join(client, path), "wb") as f:
            f.write(b"old")
    config = app.invoke("get_config")["ok"]
    config["clientPath"] = client
    assert app.invoke("save_config", {"cfg": config}) == {"ok": True}
    return client


def start_held_repair(app, client, files, part):
    """Starts a repair of `files` and waits until the first download has
    `part` bytes in its temporary (where the patch server holds it)."""
    app.session.execute("window.__halvornShell.invoke('start_repair', {filesToRepair: arguments[0]}); return true;",
                        list(files))
    wait_until(lambda: any(os.path.getsize(t) >= part for t in temporaries(client)), 20,
               "the first part of the download in its temporary")


def held_file(client, path, files):
    """What `path` holds: "new" (the server's), "old" or "torn"."""
    with open(os.path.join(client, path), "rb") as f:
        return {files[path]: "new", b"old": "old"}.get(f.read(), "torn")


def wait_until(check, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def mapped_windows(title, display=None):
    """Ids of the mapped X windows titled `title`."""
    env = dict(os.environ, **({"DISPLAY": display} if display else {}))
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10, env=env).stdout
    ids = []
    for line in tree.splitlines():
        # `0x20002a "name": ("instance" "class")  ...`
        named = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \(', line)
        if named and named.group(2) == title:
            info = subprocess.run(["xwininfo", "-id", named.group(1)], capture_output=True, text=True, timeout=10,
                                  env=env).stdout
            if "Map State: IsViewable" in info:
                ids.append(named.group(1))
    return ids


def launcher_process(app):
    """The running launcher's process id and its inspector server's address."""
    [pid] = pids_running(app.program)
    with open(f"/proc/{pid}/environ") as f:
        env = dict(kv.split("=", 1) for kv in f.read().split("\0") if "=" in kv)
    return pid, env["WEBKIT_INSPECTOR_SERVER"]


def attach(app, inspector, cleanup):
    """A session with the page shown now, once its shell interface is up: the
    driver's own session ends with the web process it drove, so a page loaded
    afresh is reached through a second driver attached to the launcher's
    inspector server."""
    driver = Driver(app.env, app.cwd, os.path.join(app.root, "attached.log"), target=inspector)
    cleanup(driver.stop)
    try:
        session = driver.attached_session()
        session.call("POST", "/timeouts", {"script": 20000})
        session.wait_for_page()
    except Exception:
        print_log("the page loaded afresh was not reached; the attached driver's log", driver.log_text())
        print_log("the launcher's driver's log", app.driver_log())
        raise
    return session


def lose_the_page(app, cleanup, how=signal.SIGKILL):
    """Kills the page's web process (or stops it, with SIGSTOP) and returns a
    session on the page loaded afresh once a new web process runs."""
    pid, inspector = launcher_process(app)
    [web] = web_processes(pid)
    os.kill(web, how)
    wait_until(lambda: [p for p in web_processes(pid) if p != web], 30, "a new web process")
    return attach(app, inspector, cleanup)


class WebProcessTest(unittest.TestCase):
    def setUp(self):
        self.app = Launcher()
        self.addCleanup(self.app.stop)
        self.pid, self.inspector = launcher_process(self.app)

    def kill_the_web_process(self):
        [web] = web_processes(self.pid)
        os.kill(web, signal.SIGKILL)
        return web

    def attach(self):
        return attach(self.app, self.inspector, self.addCleanup)

    def reloads_reported(self):
        return self.app.driver_log().count("The page's web process ended (it crashed): loading the page again")

    def test_a_killed_web_process_is_replaced_and_the_new_page_answers(self):
        self.app.session.execute("window.oldPage = true; return true;")
        killed = self.kill_the_web_process()
        wait_until(lambda: [p for p in web_processes(self.pid) if p != killed], 20, "a new web process")
        session = self.attach()
        self.assertEqual(session.execute("return [location.href, window.oldPage === undefined]"),
                         ["app://localhost/index.html", True])
        answer = session.execute_async(
            """const done = arguments[0];
               window.__halvornShell.invoke('get_config').then(v => done(v), e => done(String(e)));""")
        self.assertIsInstance(answer, dict, answer)
        self.assertEqual(answer["fps"], 60)
        self.assertEqual(self.reloads_reported(), 1)
        self.assertEqual(len(mapped_windows(TITLE)), 1)

    def stop_the_web_process(self):
        [stopped] = web_processes(self.pid)
        os.kill(stopped, signal.SIGSTOP)
        self.addCleanup(lambda: os.path.exists(f"/proc/{stopped}") and os.kill(stopped, signal.SIGKILL))
        return stopped

    def ends_reported(self, why):
        return self.app.driver_log().count(f"The page stopped answering ({why}): ending its web process")

    def wait_for_the_new_page(self, stopped, poke=None):
        """Waits (poking the window meanwhile, if asked) for a web process
        other than the stopped one, for the stopped one to be gone, and for the
        new page to answer."""
        started = time.monotonic()
        while not [p for p in web_processes(self.pid) if p != stopped]:
            if time.monotonic() - started > 30:
                self.fail("no new web process 30 s after the page stopped")
            if poke:
                poke()
            time.sleep(0.5)
        wait_until(lambda: not os.path.exists(f"/proc/{stopped}"), 10, "the stopped web process to end")
        session = self.attach()
        answer = session.execute_async(
            """const done = arguments[0];
               window.__halvornShell.invoke('get_config').then(v => done(v), e => done(String(e)));""")
        self.assertIsInstance(answer, dict, answer)
        self.assertEqual(self.app.driver_log().count(
            "The page's web process ended (it stopped answering): loading the page again"), 1, self.app.driver_log())

    def test_a_stopped_web_process_is_ended_and_the_new_page_answers(self):
        # Without input only the launcher's own heartbeat notices the hang.
        self.wait_for_the_new_page(self.stop_the_web_process())
        self.assertEqual((self.ends_reported("no answer to the heartbeat"),
                          self.ends_reported("the web view found it unresponsive")), (1, 0), self.app.driver_log())

    def test_a_key_into_a_stopped_page_has_the_web_view_report_it_before_the_heartbeat(self):
        # The web view's own signal: it finds the page unresponsive about 3 s
        # after a key that the page has not taken, and the launcher ends the
        # page once it has stayed so 4 s more, where the heartbeat needs 10 s
        # or more. A key pressed through XTEST with the pointer over the
        # window (there is no window manager here: the focus follows the
        # pointer); clicks into a stopped page never made this engine report it.
        self.wait_for_the_new_page(self.stop_the_web_process(), poke=self.key_into_the_window())
        self.assertEqual((self.ends_reported("the web view found it unresponsive"),
                          self.ends_reported("no answer to the heartbeat")), (1, 0), self.app.driver_log())

    def test_a_page_the_web_view_finds_unresponsive_that_answers_again_within_4_s_is_kept(self):
        # Slow, not hung, as a web process is on a loaded machine: stopped for
        # 5 s under keys, which has the web view find it unresponsive after
        # about 3 s, then let go.
        key = self.key_into_the_window()
        stopped = self.stop_the_web_process()
        try:
            let_go = time.monotonic() + 5
            while time.monotonic() < let_go:
                key()
                time.sleep(0.5)
        finally:
            if os.path.exists(f"/proc/{stopped}"):
                os.kill(stopped, signal.SIGCONT)
        found = "The web view finds the page unresponsive: ending it unless it answers within 4000 ms"
        ended = "The page stopped answering"
        wait_until(lambda: found in self.app.driver_log() or ended in self.app.driver_log(), 10,
                   "the web view to find the page unresponsive")
        # Past the 4 s the launcher gives it, and past the heartbeat's 10 s.
        time.sleep(12)
        log = self.app.driver_log()
        self.assertNotIn(ended, log, log)
        self.assertEqual(web_processes(self.pid), [stopped], log)
        self.assertEqual(log.count(found), 1, log)
        self.assertEqual(self.app.session.execute("return 1 + 1;"), 2)

    def key_into_the_window(self):
        """A key press into the window, pressed through XTEST with the pointer over it."""
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], capture_output=True,
                                text=True, timeout=10, check=True).stdout.split()[0]

        def key():
            subprocess.run(["xdotool", "mousemove", "--window", window, "500", "400", "key", "a"], timeout=10,
                           check=True)
        return key

    def test_the_third_end_within_a_minute_shows_a_message_instead_of_a_new_page(self):
        for reloads in (1, 2):
            self.kill_the_web_process()
            wait_until(lambda: self.reloads_reported() == reloads, 20, f"reload {reloads}")
            self.attach()
        self.kill_the_web_process()
        wait_until(lambda: "3 times within a minute: not loading the page again" in self.app.driver_log(), 20,
                   "the report of the third end")
        # The message box, titled as the window, beside the dead page.
        wait_until(lambda: len(mapped_windows(TITLE)) == 2, 20, "the message box")
        self.assertEqual(self.reloads_reported(), 2)
        self.assertEqual(web_processes(self.pid), [])


class FolderPickerTest(unittest.TestCase):
    def test_the_folder_dialog_is_captioned_select_folder(self):
        app = Launcher(picks=None)
        self.addCleanup(app.stop)
        app.session.execute("window.__halvornShell.invoke('select_install_source_directory'); return true;")
        wait_until(lambda: mapped_windows("Select Folder"), 20, "a dialog titled Select Folder")
        self.assertEqual(mapped_windows("com.swghalvorn.launcher"), [])


class DialogCloseTest(unittest.TestCase):
    """An end signal while a real dialog is open over the window (the folder
    dialog in its nested loop, the page's message box, the message that
    follows the third loss of the page) answers the dialog as its Cancel
    would, then closes as the window's close does: a repair under way ends the
    file it downloads and asks for no other, no temporary is left, exit 0."""

    CLOSING = "The launcher is closing: the running tasks get 1000 ms to end"

    def open_folder_dialog(self, app, pid):
        # Its answer would be recorded as the client folder.
        app.session.execute("window.__halvornShell.invoke('change_client_directory'); return true;")
        wait_until(lambda: mapped_windows("Select Folder"), 20, "the folder dialog")

    def open_message_box(self, app, pid):
        app.session.execute("setTimeout(() => alert('Held open'), 0); return true;")
        wait_until(lambda: len(mapped_windows(TITLE)) == 2, 20, "the message box beside the window")

    def open_give_up_message(self, app, pid):
        for _ in (1, 2):
            lose_the_page(app, self.addCleanup)
        [web] = web_processes(pid)
        os.kill(web, signal.SIGKILL)
        wait_until(lambda: "3 times within a minute: not loading the page again" in app.driver_log(), 20,
                   "the report of the third loss")
        wait_until(lambda: len(mapped_windows(TITLE)) == 2, 20, "the message box beside the window")

    def test_an_end_signal_answers_the_open_dialog_and_closes_the_launcher(self):
        part = 256 * 1024
        files = {"data/a.tre": sample_bytes("data/a.tre", 4 * part), "data/b.tre": sample_bytes("data/b.tre", 100)}
        cases = [
            ("the folder dialog, a repair under way", self.open_folder_dialog, True, signal.SIGTERM),
            ("the folder dialog, idle", self.open_folder_dialog, False, signal.SIGINT),
            ("the message box, a repair under way", self.open_message_box, True, signal.SIGHUP),
            ("the message box, idle", self.open_message_box, False, signal.SIGTERM),
            ("the message after the third loss of the page, a repair under way", self.open_give_up_message, True,
             signal.SIGTERM),
        ]
        for name, open_dialog, repairing, sig in cases:
            with self.subTest(name):
                server = PatchServer(files).start()
                app = None
                try:
                    # The first download is held after a quarter of its body
                    # until the launcher says it is closing.
                    server.gate_at = part
                    server.gate.clear()
                    app = Launcher(picks=None)
                    pid, _ = launcher_process(app)
                    client = client_of(app, files)
                    if repairing:
                        start_held_repair(app, client, files, part)
                    open_dialog(app, pid)
                    os.kill(pid, sig)
                    wait_until(lambda: self.CLOSING in app.driver_log() or app.exit_status(timeout=0) is not None,
                               20, "the launcher to close")
                    server.gate.set()
                    self.assertEqual(app.exit_status(timeout=10), 0, app.driver_log())
                    self.assertIn(f"Closing the launcher on {sig.name}", app.driver_log())
                    self.assertEqual(temporaries(client), [])
                    [settings] = [os.path.join(at, "launcher-config.json") for at, _, names in
                                  os.walk(os.path.join(app.root, "config")) if "launcher-config.json" in names]
                    with open(settings) as f:
                        self.assertEqual(json.load(f)["clientPath"], client, "a folder was taken from the dialog")
                    self.assertEqual(held_file(client, "data/a.tre", files), "new" if repairing else "old",
                                     "the file under way at the close")
                    self.assertEqual([urllib.parse.unquote(p) for p in server.requested("/files/")],
                                     ["/files/data/a.tre"] if repairing else [], "the files the repair asked for")
                finally:
                    if app:
                        app.stop()
                    server.stop()


class Xvfb:
    """An X server of a given screen size on a display number reserved with a
    lock file of ours (Xvfb's own lock does not keep runs in other network
    namespaces apart)."""

    def __init__(self, width, height):
        for _ in range(200):
            number = random.randint(100, 20000)
            self.lock = open(f"/tmp/halvorn-e2e-display-{number}.lock", "w")
            try:
                fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                self.lock.close()
                continue
            if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
                break
            self.lock.close()
        else:
            raise RuntimeError("no free display")
        self.display = f":{number}"
        self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.proc.poll() is not None or os.path.exists(f"/tmp/.X11-unix/X{number}"), 10,
                   "Xvfb on " + self.display)
        if self.proc.poll() is not None:
            self.stop()
            raise RuntimeError("Xvfb did not start on " + self.display)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        self.lock.close()


class TextScaleTest(unittest.TestCase):
    """Started without xvfb-run: each case has a screen of its own size."""

    def test_the_page_keeps_a_1000x650_viewport_at_every_text_scale(self):
        # (text scale, screen, the window expected): 1000x650 at the normal
        # scale (or a smaller one) on every screen, even one too small for it;
        # the window grows with a larger scale, where the screen is too small
        # only as far as its height allows, never below 1000x650.
        cases = [
            ("1.0", (1600, 1000), (1000, 650)),
            ("1.0", (1024, 600), (1000, 650)),
            ("0.8", (1600, 1000), (1000, 650)),
            ("1.25", (1600, 1000), (1250, 813)),
            ("1.5", (1600, 1000), (1500, 975)),
            ("1.5", (1280, 800), (1231, 800)),
            ("1.5", (1024, 600), (1000, 650)),
        ]
        for scale, screen, window in cases:
            with self.subTest(scale=scale, screen=screen):
                xvfb = Xvfb(*screen)
                try:
                    app = Launcher(env={"DISPLAY": xvfb.display, "GDK_DPI_SCALE": scale})
                    try:
                        inner = app.session.execute("return [window.innerWidth, window.innerHeight]")
                        rect = app.session.call("GET", "/window/rect")
                        hints = subprocess.run(["xprop", "-name", TITLE, "WM_NORMAL_HINTS"], capture_output=True,
                                               text=True, timeout=10, env=dict(os.environ, DISPLAY=xvfb.display))
                    finally:
                        app.stop()
                finally:
                    xvfb.stop()
                # The window first: a window shrunk by the screen would also
                # shrink the viewport, and is told as what it is.
                self.assertEqual((rect["width"], rect["height"]), window, "the window's size")
                self.assertEqual(inner, [1000, 650], "the page's viewport")
                # Still a fixed size.
                self.assertIn("program specified minimum size: %d by %d" % window, hints.stdout, "the minimum size")
                self.assertIn("program specified maximum size: %d by %d" % window, hints.stdout, "the maximum size")


if __name__ == "__main__":
    unittest.main()
