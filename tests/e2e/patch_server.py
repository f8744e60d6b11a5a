#!/usr/bin/env python3
"""A loopback patch server (port 8081) and status service (port 8082) with a
small generated client, for the end-to-end tests and for trying the launcher
by hand:

    python3 tests/e2e/patch_server.py --sample --installation /tmp/old-client

serves the sample client and writes an "existing installation" (the client's
top-level files) into /tmp/old-client to install from. See --help.
"""
import argparse
import hashlib
import http.server
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse

HOST = "127.0.0.1"
PATCH_PORT = 8081
STATUS_PORT = 8082
CHUNK = 16 * 1024
GATE_WAIT = 60


def sample_bytes(name, size):
    """Deterministic content of `size` bytes for a file name."""
    out = bytearray()
    block = name.encode()
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


# Top-level files (an existing installation holds these) and files in
# sub-folders (only the patch server has them); one is large enough to arrive
# in several chunks, one has a name beyond ASCII.
SAMPLE_LAYOUT = [
    ("bottom.tre", 48 * 1024),
    ("data_other_00.tre", 3000),
    ("patch_halvorn_01.tre", 200 * 1024),
    ("misc/halvorn_music.tre", 7000),
    ("texture/halvorn/ui_icons.tre", 12000),
    ("string/en/halvorn.stf", 900),
    ("string/de/grüße.stf", 700),
]


def sample_client(layout=SAMPLE_LAYOUT):
    return {path: sample_bytes(path, size) for path, size in layout}


def windows_program():
    """A whole Windows program: the tests' MinGW-built "hello"."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "fixtures", "windows", "hello-x86-64.exe"), "rb") as f:
        return f.read()


# The client program: a whole Windows program with bytes after its last
# section (installers carry such), long enough to arrive in several chunks.
SAMPLE_EXE = windows_program() + sample_bytes("SWGEmu.exe", 20 * 1024)


def sample_status():
    # TC-Orrin is left out on purpose: the launcher probes its game port.
    return {"Vessar": {"online": True, "players": 12, "uptime": "3h 12m"}}


def write_installation(folder, files, exe=None):
    """The top-level files of the client, as an older installation has them."""
    os.makedirs(folder, exist_ok=True)
    for path, data in files.items():
        if "/" not in path:
            with open(os.path.join(folder, path), "wb") as f:
                f.write(data)
    if exe is not None:
        with open(os.path.join(folder, "SWGEmu.exe"), "wb") as f:
            f.write(exe)


def write_client(folder, files, exe):
    """A complete client folder."""
    for path, data in files.items():
        target = os.path.join(folder, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "SWGEmu.exe"), "wb") as f:
        f.write(exe)


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class PatchServer:
    """Both services; every attribute may be changed while they run.

    files: {relative path: bytes}, listed in the manifest in this order.
    status: the status document, or None for an error page that is not JSON.
    withheld: paths listed in the manifest that /files/ answers with 404.
    throttle: seconds each /files/ download takes (spread over its chunks).
    gate: while it is clear, every /files/ answer waits for it to be set (for
    at most GATE_WAIT seconds), so that a test decides when a download ends;
    gate_passes: how many more /files/ answers go through it clear first;
    gate_at: how many bytes of its body such an answer sends before it waits
    (0: it waits before its head).
    requests: the paths asked for, in order.
    """

    def __init__(self, files, exe=SAMPLE_EXE, version=None, status=None, throttle=0.0, host=HOST,
                 patch_port=PATCH_PORT, status_port=STATUS_PORT):
        self.files = dict(files)
        self.exe = exe
        self.version = version if version is not None else {
            "manifestVersion": "1", "launcherVersion": "0.1.0", "launcherDownloadUrl": ""}
        self.status = status
        self.throttle = throttle
        self.gate = threading.Event()
        self.gate.set()
        self.gate_passes = 0
        self.gate_at = 0
        self.withheld = set()
        self.requests = []
        self._lock = threading.Lock()
        self._servers = [_Server((host, patch_port), self._handler(self._patch)),
                         _Server((host, status_port), self._handler(self._status))]

    def manifest(self):
        return {"files": [{"file": path, "size": len(data)} for path, data in self.files.items()]}

    def requested(self, prefix=""):
        with self._lock:
            return [p for p in self.requests if p.startswith(prefix)]

    def start(self):
        for server in self._servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return self

    def stop(self):
        self.gate.set()
        for server in self._servers:
            server.shutdown()
            server.server_close()

    def _patch(self, path):
        """The answer's status, body, seconds it takes, and where in its body
        it waits for the gate (None: nowhere)."""
        if path == "/version.json":
            return 200, json.dumps(self.version).encode(), 0.0, None
        if path == "/manifest.json":
            return 200, json.dumps(self.manifest()).encode(), 0.0, None
        if path == "/client-exe/SWGEmu.exe" and self.exe is not None:
            return 200, self.exe, 0.0, None
        if path.startswith("/files/"):
            name = urllib.parse.unquote_to_bytes(path[len("/files/"):]).decode("utf-8", "replace")
            if name in self.files and name not in self.withheld:
                with self._lock:
                    passes = self.gate_passes > 0 and not self.gate.is_set()
                    if passes:
                        self.gate_passes -= 1
                return 200, self.files[name], self.throttle, None if passes else self.gate_at
        return 404, b"not found", 0.0, None

    def _status(self, path):
        if path == "/status" and self.status is not None:
            return 200, json.dumps(self.status).encode(), 0.0, None
        return 503, b"<html>status service down</html>", 0.0, None

    def _handler(self, route):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                with owner._lock:
                    owner.requests.append(self.path)
                code, body, seconds, held_at = route(self.path)
                if held_at == 0:
                    owner.gate.wait(GATE_WAIT)
                self.send_response(code)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                chunks = [body[i:i + CHUNK] for i in range(0, len(body), CHUNK)] or [b""]
                sent = 0
                try:
                    for chunk in chunks:
                        if held_at and sent < held_at <= sent + len(chunk):
                            head, chunk = chunk[:held_at - sent], chunk[held_at - sent:]
                            self.wfile.write(head)
                            self.wfile.flush()
                            sent += len(head)
                            owner.gate.wait(GATE_WAIT)
                        if seconds:
                            time.sleep(seconds / len(chunks))
                        self.wfile.write(chunk)
                        sent += len(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def log_message(self, *args):
                pass

        return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sample", action="store_true", help="serve the generated sample client")
    parser.add_argument("--installation", metavar="DIR",
                        help="write the sample's top-level files into DIR, an installation to install from")
    parser.add_argument("--throttle", type=float, default=0.0, metavar="SECONDS",
                        help="make each file download take this long (to try Cancel)")
    parser.add_argument("--status-down", action="store_true",
                        help="answer /status with an error page, so both galaxies are probed")
    parser.add_argument("--launcher-version", default="0.1.0",
                        help="launcher version the version record names (another one announces an update)")
    args = parser.parse_args()
    if not args.sample:
        parser.error("nothing to serve: pass --sample")
    files = sample_client()
    if args.installation:
        write_installation(args.installation, files)
        print(f"existing installation written to {args.installation}", flush=True)
    server = PatchServer(files, status=None if args.status_down else sample_status(), throttle=args.throttle,
                         version={"manifestVersion": "1", "launcherVersion": args.launcher_version,
                                  "launcherDownloadUrl": "https://swghalvorn.com/download"})
    server.start()
    print(f"patch server on http://{HOST}:{PATCH_PORT}, status service on http://{HOST}:{STATUS_PORT} "
          f"({len(files)} files); Ctrl-C ends it", flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
