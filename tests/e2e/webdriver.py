"""A small W3C WebDriver client over HTTP for the launcher's end-to-end tests.

It starts WebKitWebDriver in a process group of its own, so that the driver and
the launcher it starts are ended together, and gives every request a time-out:
a launcher that does not allow automation makes session creation hang.
"""
import json
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request


class WebDriverError(Exception):
    # An answer the driver gives now and then to a sound request; see wait_for.
    transient = False


def print_log(what, text):
    """Tells a log on stderr, which the test's output keeps after its folder is gone."""
    print(f"----- {what} -----\n{text.rstrip()}\n----- end of {what} -----", file=sys.stderr, flush=True)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _request(method, url, body=None, timeout=30):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            return json.loads(response.read() or b"{}")
    except urllib.error.HTTPError as e:
        detail = e.read().decode(errors="replace")
        error = WebDriverError(f"{method} {url}: HTTP {e.code}: {detail}")
        error.transient = e.code == 500 and '"error":"unknown error"' in detail.replace(" ", "")
        raise error from None


class Driver:
    """WebKitWebDriver on a free loopback port."""

    def __init__(self, env, cwd, log_path, target=None):
        """`target` ("host:port"): drive the program already running with that
        inspector server instead of starting one."""
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.log_path = log_path
        self.log = open(log_path, "wb")
        command = ["WebKitWebDriver", f"--port={self.port}"] + ([f"--target={target}"] if target else [])
        self.proc = subprocess.Popen(command, env=env, cwd=cwd,
                                     stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 10
        while True:
            try:
                if _request("GET", self.base + "/status", timeout=2).get("value", {}).get("ready"):
                    return
            except (OSError, WebDriverError):
                pass
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                print_log("WebKitWebDriver's log", self.log_text())
                raise WebDriverError("WebKitWebDriver did not become ready")
            time.sleep(0.05)

    def log_text(self):
        """What the driver and the program it started have written so far."""
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def session(self, binary, args, timeout=30):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        value = _request("POST", self.base + "/session", caps, timeout=timeout)["value"]
        return Session(self.base + "/session/" + value["sessionId"])

    def attached_session(self, timeout=30):
        """A session with the program of `target`."""
        value = _request("POST", self.base + "/session", {"capabilities": {}}, timeout=timeout)["value"]
        return Session(self.base + "/session/" + value["sessionId"])

    def _group_alive(self):
        """Processes of the driver's group that have not ended (zombies aside)."""
        self.proc.poll()
        alive = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue
            if int(fields[2]) == self.proc.pid and fields[0] != "Z":
                alive.append(int(entry))
        return alive

    def stop(self):
        """Ends the driver and everything it started, politely first, and
        waits until all of it has ended: the launcher ends on SIGTERM as on
        a close, and its web engine's processes may still write into its
        folders meanwhile."""
        if self.proc.poll() is None:
            signals = ((signal.SIGTERM, 3), (signal.SIGKILL, 3))
        else:
            # The driver is gone; anything left in its group goes too.
            signals = ((signal.SIGKILL, 3),)
        for sig, wait in signals:
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + wait
            while self._group_alive() and time.monotonic() < deadline:
                time.sleep(0.05)
            if not self._group_alive():
                break
        self.log.close()


class Session:
    def __init__(self, url):
        self.url = url

    def call(self, method, path, body=None, timeout=30):
        return _request(method, self.url + path, body, timeout=timeout).get("value")

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=20):
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout)

    def wait_for(self, script, timeout=15):
        """Polls a script until it returns something true; returns that. The
        driver now and then answers a script with HTTP 500 "unknown error"
        ("Could not parse script result"), on a loaded machine above all: such
        answers are polled over until the deadline, and the last one is told
        if it passes. Any other error fails at once."""
        deadline = time.monotonic() + timeout
        last = "the script returned nothing true"
        while True:
            try:
                value = self.execute(script)
                if value:
                    return value
            except WebDriverError as e:
                if not e.transient:
                    raise
                last = str(e)
            if time.monotonic() > deadline:
                raise WebDriverError(f"timed out waiting for: {script}: {last}")
            time.sleep(0.05)

    def wait_for_page(self, timeout=30):
        """Waits until the page has loaded and its shell interface is up. While
        the page loads, the driver may answer a script with any error: such
        answers are polled over until the deadline, and the last one is told if
        it passes."""
        script = "return document.readyState === 'complete' && !!window.__halvornShell"
        deadline = time.monotonic() + timeout
        last = "the script returned false"
        while True:
            try:
                if self.execute(script):
                    return
            except WebDriverError as e:
                last = str(e)
            if time.monotonic() > deadline:
                raise WebDriverError(f"the page did not load within {timeout} s: {last}")
            time.sleep(0.05)

    def delete(self, timeout=10):
        return _request("DELETE", self.url, timeout=timeout)
