"""End-to-end checks of the real window: the launcher built for automation,
started by WebKitWebDriver under Xvfb, in a network namespace with only the
loopback device."""
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time
import unittest
import urllib.parse

from launcher import TITLE, Launcher, copy_launcher, test_env, x_window, x_window_count, x_window_icon
from patch_server import PatchServer, sample_bytes
from test_window import client_of, held_file, pids_running, start_held_repair, temporaries, wait_until

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def startup_wm_class():
    """The window class the desktop entry claims its windows by."""
    with open(os.path.join(SOURCE, "packaging", "com.swghalvorn.launcher.desktop.in")) as f:
        return next(line.split("=", 1)[1].strip() for line in f if line.startswith("StartupWMClass="))


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Arguments other than --automation are ignored.
        cls.app = Launcher(args=("--automation", "--unknown-option", "stray"), picks=("/picked/folder", ""))

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def test_window_is_1000x650_undecorated_fixed_titled_with_its_icon(self):
        found = x_window()
        self.assertIsNotNone(found, "no window titled " + TITLE)
        info, props = found
        self.assertIn("Width: 1000", info)
        self.assertIn("Height: 650", info)
        self.assertIn("Map State: IsViewable", info)
        self.assertRegex(props, r'WM_NAME\(\w+\) = "' + re.escape(TITLE) + '"')
        self.assertRegex(props, r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0")
        self.assertIn("program specified minimum size: 1000 by 650", props)
        self.assertIn("program specified maximum size: 1000 by 650", props)
        self.assertIn("Icon (32 x 32)", props)
        rect = self.app.session.call("GET", "/window/rect")
        self.assertEqual((rect["width"], rect["height"]), (1000, 650))

    def test_window_class_is_the_desktop_entrys_and_its_icon_the_application_icon(self):
        found = x_window()
        self.assertIsNotNone(found, "no window titled " + TITLE)
        # Instance and class both: task bars match either against StartupWMClass.
        wm_class = startup_wm_class()
        self.assertEqual(wm_class, "com.swghalvorn.launcher")
        self.assertIn(f'WM_CLASS(STRING) = "{wm_class}", "{wm_class}"', found[1])
        icon = x_window_icon()
        with open(os.path.join(SOURCE, "icons", "32x32.rgba"), "rb") as f:
            rgba = f.read()
        argb = [a << 24 | r << 16 | g << 8 | b for r, g, b, a in zip(*[iter(rgba)] * 4)]
        self.assertEqual(icon[:2], [32, 32])
        # Fully transparent pixels may lose their colour on the way; the rest is exact.
        self.assertEqual([p if p >> 24 else 0 for p in icon[2:]], [p if p >> 24 else 0 for p in argb])

    def test_page_is_served_from_memory_with_its_headers(self):
        for folder in (self.app.bin_dir, self.app.cwd):
            self.assertFalse(os.path.exists(os.path.join(folder, "ui")), f"a ui folder beside the program in {folder}")
        state = self.app.session.execute_async(
            """const done = arguments[0];
               const logo = document.querySelector('img[src$="logo-transparent.png"]');
               const sheet = [...document.styleSheets].find(s => (s.href || '').endsWith('/style.css'));
               fetch('/renderer.js').then(async r => done({
                 href: location.href,
                 renderer: typeof window.halvorn,
                 rules: sheet ? sheet.cssRules.length : 0,
                 logo: logo ? [logo.complete, logo.naturalWidth, logo.naturalHeight] : null,
                 type: r.headers.get('content-type'),
                 nosniff: r.headers.get('x-content-type-options'),
                 csp: r.headers.get('content-security-policy'),
               }), e => done({error: String(e)}));""")
        self.assertEqual(state.get("href"), "app://localhost/index.html", state)
        # The page's script ran and its style sheet was read: both were sent
        # with a content type next to nosniff.
        self.assertEqual(state["renderer"], "object")
        self.assertGreater(state["rules"], 0)
        self.assertEqual(state["logo"], [True, 1024, 1024])
        self.assertRegex(state["type"], r"^(text|application)/javascript")
        self.assertEqual(state["nosniff"], "nosniff")
        self.assertIn("default-src 'self'", state["csp"])

    def test_get_config_answers_through_the_bridge_with_sorted_keys(self):
        keys = self.app.session.execute_async(
            """const done = arguments[0];
               window.__halvornShell.invoke('get_config').then(v => done(Object.keys(v)), e => done(String(e)));""")
        self.assertIsInstance(keys, list, keys)
        self.assertEqual(keys, sorted(keys))
        self.assertIn("saveUsername", keys)
        config = self.app.invoke("get_config")["ok"]
        self.assertEqual(config["fps"], 60)
        self.assertEqual(config["ramMb"], 2048)

    def test_unknown_commands_reject_with_not_found(self):
        for name in ("get_Config", "get_config ", "no_such_command"):
            self.assertEqual(self.app.invoke(name, {}), {"error": f"Command {name} not found"})
        self.assertEqual(self.app.invoke("save_preset", {}),
                         {"error": "invalid args `name` for command `save_preset`: "
                                   "command save_preset missing required key name"})

    def test_a_refused_facility_command_rejects_and_changes_nothing(self):
        windows = x_window_count()
        cases = [
            ("window|set_title", {"value": "changed"}),
            ("window|set_size", {"value": {"Logical": {"width": 300, "height": 200}}}),
            ("window|hide", {}),
            ("dialog|open", {"options": {"directory": True}}),
        ]
        for key, args in cases:
            self.assertEqual(self.app.invoke(key, args), {"error": f"Command {key} not allowed"})
        info, props = x_window()
        self.assertRegex(props, r'WM_NAME\(\w+\) = "' + re.escape(TITLE) + '"')
        self.assertIn("Width: 1000", info)
        self.assertIn("Map State: IsViewable", info)
        self.assertEqual(x_window_count(), windows)

    def test_a_workers_events_reach_the_page_in_order_before_the_answer(self):
        client = os.path.join(self.app.root, "client")
        os.makedirs(client)
        config = self.app.invoke("get_config")["ok"]
        config["clientPath"] = client
        self.assertEqual(self.app.invoke("save_config", {"cfg": config}), {"ok": True})
        files = ["a.tre", "b.tre", "c.tre"]
        log = self.app.session.execute_async(
            """const [files, done] = arguments;
               const shell = window.__halvornShell;
               const log = [];
               shell.listen('repair-progress', e => log.push(e.payload)).then(unlisten =>
                 shell.invoke('start_repair', {filesToRepair: files}).then(answer => {
                   log.push({answer});
                   return unlisten();
                 })).then(() => done(log), e => done(String(e)));""", files)
        self.assertIsInstance(log, list, log)
        self.assertEqual(log[-1], {"answer": None})
        payloads = log[:-1]
        self.assertTrue(payloads[-1]["done"], payloads[-1])
        self.assertEqual([p for p in payloads[:-1] if p["done"]], [], "final payloads before the last")
        # Every file in turn: its start, then its failure (nothing serves it).
        seen = [p["file"] for p in payloads[:-1] if "error" not in p]
        self.assertEqual(seen, files)
        currents = [p["current"] for p in payloads]
        self.assertEqual(currents, sorted(currents))
        self.assertEqual(sum(1 for p in payloads if "error" in p and not p["done"]), 3)

    def test_invocations_sent_while_the_folder_dialog_is_open_wait_for_it(self):
        order = self.app.session.execute_async(
            """const done = arguments[0];
               const shell = window.__halvornShell;
               const order = [];
               // Sent together: the second and third arrive while the dialog's
               // nested loop runs, and are served after it, in order.
               Promise.all([
                 shell.invoke('select_install_source_directory').then(v => order.push(['pick', v])),
                 shell.invoke('cancel_operation').then(v => order.push(['cancel', v])),
                 shell.invoke('select_install_destination_directory').then(v => order.push(['pick', v])),
               ]).then(() => done(order), e => done(String(e)));""")
        self.assertEqual(order, [["pick", "/picked/folder"], ["cancel", None], ["pick", None]])


class CloseTest(unittest.TestCase):
    def test_closing_the_window_from_the_page_exits_0(self):
        app = Launcher()
        try:
            self.assertIsNotNone(x_window(), "no window titled " + TITLE)
            app.close_from_the_page()
            self.assertEqual(app.exit_status(), 0)
        finally:
            app.stop()

    def test_closing_while_a_task_waits_on_the_server_exits_0_at_once(self):
        # Each test runs in a network namespace of its own, so the patch
        # server's port is free here. This one accepts and never answers.
        server = socket.create_server(("127.0.0.1", 8081))
        held = []

        def hold_connections():
            while True:
                try:
                    held.append(server.accept()[0])
                except OSError:
                    return

        threading.Thread(target=hold_connections, daemon=True).start()
        app = Launcher()
        try:
            app.session.execute("window.__halvornShell.invoke('check_for_updates'); return true;")
            deadline = time.monotonic() + 10
            while not held and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(held, "no task reached the server")
            app.close_from_the_page()
            # Well before the 6 s the check would wait for the server's answer.
            self.assertEqual(app.exit_status(timeout=4), 0)
        finally:
            app.stop()
            for connection in held:
                connection.close()
            server.close()

    def test_closing_during_a_download_removes_its_temporary_and_exits_at_once(self):
        # The patch server sends the manifest whole, but of every file only its
        # head and a part of its body; then it holds the connection open.
        length, part = 1 << 20, 256 * 1024
        manifest = json.dumps({"files": [{"file": "data/big.tre", "size": length}]}).encode()
        server = socket.create_server(("127.0.0.1", 8081))
        held = []

        def answer(connection):
            request = b""
            while b"\r\n\r\n" not in request:
                chunk = connection.recv(4096)
                if not chunk:
                    return
                request += chunk
            if request.split(b" ")[1] == b"/manifest.json":
                connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(manifest), manifest))
                connection.close()
            else:
                connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % length + b"x" * part)
                held.append(connection)

        def serve():
            while True:
                try:
                    connection = server.accept()[0]
                except OSError:
                    return
                threading.Thread(target=answer, args=(connection,), daemon=True).start()

        threading.Thread(target=serve, daemon=True).start()
        try:
            for case in ("repair", "install"):
                with self.subTest(case):
                    app = Launcher()
                    try:
                        client = os.path.join(app.root, "client")
                        target = os.path.join(client, "data", "big.tre")
                        os.makedirs(os.path.dirname(target))
                        with open(target, "wb") as f:
                            f.write(b"old")
                        if case == "repair":
                            config = app.invoke("get_config")["ok"]
                            config["clientPath"] = client
                            self.assertEqual(app.invoke("save_config", {"cfg": config}), {"ok": True})
                            command = ("start_repair", {"filesToRepair": ["data/big.tre"]})
                        else:
                            source = os.path.join(app.root, "source")
                            os.makedirs(source)
                            command = ("start_install_from_swg", {"sourceDir": source, "destDir": client})
                        app.session.execute("window.__halvornShell.invoke(arguments[0], arguments[1]); return true;",
                                            *command)
                        deadline = time.monotonic() + 20
                        while time.monotonic() < deadline and not any(
                                os.path.getsize(t) >= part for t in temporaries(client)):
                            time.sleep(0.05)
                        self.assertTrue(temporaries(client), "the download wrote no temporary")
                        app.close_from_the_page()
                        # The download would wait minutes for the rest; the exit does not.
                        self.assertEqual(app.exit_status(timeout=10), 0)
                        self.assertEqual(temporaries(client), [])
                        with open(target, "rb") as f:
                            self.assertEqual(f.read(), b"old")
                    finally:
                        app.stop()
        finally:
            server.close()
            for connection in held:
                connection.close()

    def test_a_close_or_an_end_signal_stops_the_workers_lets_the_file_under_way_end_and_leaves_no_temporary(self):
        # A repair of two files whose first download is held after a quarter of
        # its body. Once the launcher says it is closing, the rest comes: the
        # worker, told to stop and given its second, ends that file and starts
        # no other. Held on, the download is not waited for, and its temporary
        # goes with the exit. A signal takes the close's path, exit status too.
        part = 256 * 1024
        files = {"data/a.tre": sample_bytes("data/a.tre", 4 * part), "data/b.tre": sample_bytes("data/b.tre", 100)}
        closing = "The launcher is closing: the running tasks get 1000 ms to end"
        cases = [
            ("close", None, True),
            ("SIGTERM", signal.SIGTERM, True),
            ("SIGINT", signal.SIGINT, True),
            ("SIGHUP", signal.SIGHUP, True),
            ("SIGTERM, the download held on", signal.SIGTERM, False),
        ]
        for name, sig, let_go in cases:
            with self.subTest(name):
                server = PatchServer(files).start()
                app = None
                try:
                    server.gate_at = part
                    server.gate.clear()
                    app = Launcher()
                    client = client_of(app, files)
                    start_held_repair(app, client, files, part)
                    if sig is None:
                        app.close_from_the_page()
                    else:
                        [pid] = pids_running(app.program)
                        os.kill(pid, sig)
                    wait_until(lambda: closing in app.driver_log() or app.exit_status(timeout=0) is not None, 20,
                               "the launcher to close")
                    if let_go:
                        server.gate.set()
                    self.assertEqual(app.exit_status(timeout=10), 0, app.driver_log())
                    self.assertEqual(temporaries(client), [])
                    self.assertEqual(held_file(client, "data/a.tre", files), "new" if let_go else "old",
                                     "the file under way at the close")
                    self.assertEqual([urllib.parse.unquote(p) for p in server.requested("/files/")],
                                     ["/files/data/a.tre"], "the files the repair asked for")
                    if sig is not None:
                        self.assertIn(f"Closing the launcher on {sig.name}", app.driver_log())
                finally:
                    if app:
                        app.stop()
                    server.stop()

    def test_ending_the_webdriver_session_closes_the_window_and_exits_0(self):
        app = Launcher()
        try:
            app.session.delete()
            self.assertEqual(app.exit_status(), 0)
        finally:
            app.stop()


class NoDisplayTest(unittest.TestCase):
    def test_without_a_display_the_launcher_exits_101_with_a_report(self):
        import tempfile
        with tempfile.TemporaryDirectory(prefix="halvorn-e2e-") as root:
            env = test_env(root)
            for key in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"):
                env.pop(key, None)
            _, program, _ = copy_launcher(root)
            done = subprocess.run([program, "--automation"], env=env, cwd=root, capture_output=True, text=True,
                                  timeout=30)
            self.assertEqual(done.returncode, 101, done.stderr)
            self.assertRegex(done.stderr, re.compile(r"^Failed to setup app: cannot open the display", re.M))


if __name__ == "__main__":
    unittest.main()
