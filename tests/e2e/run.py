#!/usr/bin/env python3
"""Runs end-to-end test classes in a network namespace that holds only the
loopback device (so nothing the page loads can leave the machine), under
`xvfb-run -a`. A machine where no such namespace can be made fails the tests."""
import argparse
import fcntl
import importlib
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest


def loopback_up():
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, SIOCGIFFLAGS, request)[:18])[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--stage", default="outer", choices=["outer", "net", "tests"])
    parser.add_argument("--no-display", action="store_true", help="run without starting Xvfb")
    parser.add_argument("--module", default="test_launcher", help="the test module to run from")
    parser.add_argument("--session-bus", action="store_true",
                        help="run the tests on a D-Bus session bus of their own, where the accessibility bus starts")
    parser.add_argument("tests", nargs="*")
    args = parser.parse_args()
    me = [sys.executable, os.path.abspath(__file__), "--launcher", os.path.abspath(args.launcher)]
    if args.no_display:
        me.append("--no-display")
    if args.session_bus:
        me.append("--session-bus")
    me += ["--module", args.module]

    if args.stage == "outer":
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            print("cannot create a network namespace (unshare -n): " + probe.stderr.strip(), file=sys.stderr)
            return 1
        os.execvp("unshare", ["unshare", "-n", "--"] + me + ["--stage", "net"] + args.tests)
    if args.stage == "net":
        loopback_up()
        # The bus's socket is an abstract one, which only this network namespace sees.
        tests = (["dbus-run-session", "--"] if args.session_bus else []) + me + ["--stage", "tests"] + args.tests
        if args.session_bus:
            # The accessibility bus puts its socket in the runtime folder, else
            # in ~/.cache/at-spi, which every session of the user shares.
            os.environ["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="halvorn-e2e-runtime-")
        if args.no_display:
            os.execvp(tests[0], tests)
        # Several runs start at once: each begins its search for a free display
        # at a number of its own, so two rarely race for the same one.
        first = str(random.randint(100, 20000))
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-n", first, "-s", "-screen 0 1280x800x24"] + tests)

    os.environ["HALVORN_E2E_LAUNCHER"] = os.path.abspath(args.launcher)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    module = importlib.import_module(args.module)
    suite = unittest.defaultTestLoader.loadTestsFromNames(args.tests, module) \
        if args.tests else unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if args.session_bus:
        shutil.rmtree(os.environ["XDG_RUNTIME_DIR"], ignore_errors=True)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
