"""Starts the launcher for a test: a copy of the program in a folder without the
page's sources, a temporary HOME and XDG folders, driven by WebKitWebDriver."""
import os
import shutil
import stat
import subprocess
import tempfile
import time

from webdriver import Driver, WebDriverError, print_log

TITLE = "SWG: Halvorn Launcher"

WRAPPER = """#!/bin/sh
# Records the launcher's exit code for the test, which the driver does not report.
"$(dirname "$0")/halvorn-launcher" "$@"
status=$?
echo "$status" > "$(dirname "$0")/exit-status.tmp" && mv "$(dirname "$0")/exit-status.tmp" "$(dirname "$0")/exit-status"
exit "$status"
"""


def test_env(root):
    env = dict(os.environ)
    env["HOME"] = os.path.join(root, "home")
    env["XDG_CONFIG_HOME"] = os.path.join(root, "config")
    env["XDG_CACHE_HOME"] = os.path.join(root, "cache")
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    # The engine paints the page with the processor. Without a graphics card
    # its GPU painting threads run on Mesa's software rasterizer, where one of
    # them crashed the web process under load (a general protection fault in
    # swrast_dri.so, in a SkiaGPUWorker thread), and the driver then drops its
    # session. What the launcher does is the same either way.
    env.setdefault("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1")
    return env


def copy_launcher(root):
    """The program alone in a folder of its own: nothing of ui/ is near it."""
    bin_dir = os.path.join(root, "bin")
    os.makedirs(bin_dir)
    program = os.path.join(bin_dir, "halvorn-launcher")
    shutil.copy2(os.environ["HALVORN_E2E_LAUNCHER"], program)
    wrapper = os.path.join(bin_dir, "launcher")
    with open(wrapper, "w") as f:
        f.write(WRAPPER)
    os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
    return bin_dir, program, wrapper


class Launcher:
    """One launcher run under WebDriver, with its own folders."""

    def __init__(self, args=("--automation",), picks=(), env=None, root=None):
        """`env` adds to or replaces the launcher's environment; `root` is a
        temporary folder the caller made (and removes), else one of its own."""
        self.tmp = None if root else tempfile.TemporaryDirectory(prefix="halvorn-e2e-")
        self.root = root or self.tmp.name
        self.env = test_env(self.root)
        self.env.update(env or {})
        # The folder dialog's answers, one a line; an empty line closes it.
        # None: the real dialog opens.
        if picks is not None:
            self.env["LAUNCHER_TEST_PICKS"] = os.path.join(self.root, "picks")
            with open(self.env["LAUNCHER_TEST_PICKS"], "w") as f:
                f.write("".join(p + "\n" for p in picks))
        self.bin_dir, self.program, wrapper = copy_launcher(self.root)
        self.cwd = os.path.join(self.root, "work")
        os.makedirs(self.cwd)
        self.driver = Driver(self.env, self.cwd, os.path.join(self.root, "driver.log"))
        try:
            self.session = self.driver.session(wrapper, list(args))
            self.session.call("POST", "/timeouts", {"script": 20000})
            self.session.wait_for_page()
        except Exception:
            # The log goes with the folder: what the driver and the launcher
            # said is told here first.
            self.driver.stop()
            print_log("the launcher did not start; its driver's log", self.driver.log_text())
            self.stop()
            raise

    def invoke(self, cmd, args=None):
        """{'ok': answer} or {'error': rejection text} of one invocation from the page."""
        return self.session.execute_async(
            """const [cmd, args, done] = arguments;
               window.__halvornShell.invoke(cmd, args === null ? undefined : args)
                 .then(value => done({ok: value === undefined ? null : value}),
                       error => done({error: String(error)}));""",
            cmd, args)

    def close_from_the_page(self):
        """Closes the window from its page, just after the driver's script has
        returned. On a loaded machine the answer can come later than the close,
        which then ends the session under it: the exit status tells the rest."""
        try:
            self.session.execute("setTimeout(() => window.__halvornShell.close(), 100); return true;")
        except WebDriverError:
            pass

    def exit_status(self, timeout=15):
        path = os.path.join(self.bin_dir, "exit-status")
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                return None
            time.sleep(0.05)
        with open(path) as f:
            return int(f.read().strip())

    def driver_log(self):
        return self.driver.log_text()

    def stop(self):
        self.driver.stop()
        if self.tmp:
            self.tmp.cleanup()


def x_window_id(title=TITLE):
    info = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True, timeout=10)
    if info.returncode != 0:
        return None, None
    return next(line.split()[3] for line in info.stdout.splitlines() if "Window id:" in line), info.stdout


def x_window(title=TITLE):
    """xwininfo and xprop of the window titled `title`, as texts."""
    window_id, info = x_window_id(title)
    if window_id is None:
        return None
    props = subprocess.run(["xprop", "-id", window_id, "WM_NAME", "WM_CLASS", "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS",
                            "_NET_WM_ICON"], capture_output=True, text=True, timeout=10).stdout
    return info, props


def x_window_icon(title=TITLE):
    """The window's _NET_WM_ICON as numbers: width, height, then ARGB pixels."""
    window_id, _ = x_window_id(title)
    if window_id is None:
        return None
    text = subprocess.run(["xprop", "-id", window_id, "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+",
                           "_NET_WM_ICON"], capture_output=True, text=True, timeout=10).stdout
    _, _, numbers = text.partition("=")
    return [int(n) for n in numbers.split(",") if n.strip()]


def x_window_count():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10).stdout
    return sum(1 for line in tree.splitlines() if line.strip().startswith("0x"))
