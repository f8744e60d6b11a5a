#!/usr/bin/env python3
"""What a user installs: the icon files made from the project's artwork, an
install into a temporary prefix (its tree, desktop entry and metainfo, checked
with desktop-file-validate and appstreamcli), and the Debian package read back
with dpkg-deb.

    test_package.py --build DIR --source DIR --version X.Y.Z [unittest names]
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

APP_ID = "com.swghalvorn.launcher"
PROGRAM = "halvorn-launcher"
# The application icon group's images, in its order, and the page's icon file's.
APPLICATION_ICON_SIZES = [32, 16, 24, 48, 64, 256]
PAGE_ICON_SIZES = [16, 24, 32, 48, 64, 72, 96, 128, 256]

ARGS = None


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


def png_size(data):
    """(width, height, colour type) of a PNG, or None when it is not one."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n") or data[12:16] != b"IHDR":
        return None
    width, height, _, colour = struct.unpack(">IIBB", data[16:26])
    return width, height, colour


def ico_images(data):
    """(size, bits per pixel, stored as PNG) of each image of an icon file, in order."""
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    assert (reserved, kind) == (0, 1), "not an icon file"
    images = []
    for i in range(count):
        width, height, _, _, _, bits, length, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        blob = data[offset:offset + length]
        assert len(blob) == length, "image %d runs past the end of the file" % i
        size = width or 256
        assert (height or 256) == size
        png = png_size(blob)
        if png:
            assert png[:2] == (size, size), "PNG image %d is %r, the directory says %d" % (i, png, size)
            assert png[2] == 6, "PNG image %d is not RGBA" % i
        else:
            header_size, dib_width, dib_height, _, dib_bits = struct.unpack("<IiiHH", blob[:16])
            assert (header_size, dib_width, dib_height, dib_bits) == (40, size, 2 * size, 32), i
        images.append((size, bits, bool(png)))
    return images


def desktop_entry(path):
    """The [Desktop Entry] group's keys (string-level escapes undone)."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            if group == "[Desktop Entry]":
                key, _, value = line.partition("=")
                keys[key] = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(
                    m.group(1), m.group(1)), value)
    return keys


def exec_argv(value):
    """An Exec value's arguments, by the quoting rules of the entry format."""
    argv, i = [], 0
    while i < len(value):
        if value[i] == " ":
            i += 1
            continue
        arg = ""
        if value[i] == '"':
            i += 1
            while value[i] != '"':
                if value[i] == "\\":
                    i += 1
                arg += value[i]
                i += 1
            i += 1
        else:
            while i < len(value) and value[i] != " ":
                arg += value[i]
                i += 1
        argv.append(arg.replace("%%", "%"))
    return argv


def installed_tree(program_dir="bin"):
    files = {f"{program_dir}/{PROGRAM}", f"share/applications/{APP_ID}.desktop",
             f"share/metainfo/{APP_ID}.metainfo.xml"}
    files |= {f"share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in APPLICATION_ICON_SIZES}
    return files


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(root) for f in names}


class IconFilesTest(unittest.TestCase):
    """The committed icon files, as tools/make_artwork.py writes them."""

    def read(self, *parts):
        with open(os.path.join(ARGS.source, *parts), "rb") as f:
            return f.read()

    def test_icon_files_hold_their_images_in_order(self):
        cases = [
            # The program file's icon group: six 32-bit images, every one PNG.
            (("icons", "icon.ico"), [(s, 32, True) for s in APPLICATION_ICON_SIZES]),
            # The page's icon file: nine 32-bit images, only the largest PNG.
            (("ui", "assets", "icon.ico"), [(s, 32, s == 256) for s in PAGE_ICON_SIZES]),
        ]
        for parts, expected in cases:
            with self.subTest(os.path.join(*parts)):
                self.assertEqual(ico_images(self.read(*parts)), expected)

    def test_theme_icons_are_the_icon_groups_sizes(self):
        theme = os.path.join(ARGS.source, "icons", "hicolor")
        self.assertEqual(files_under(theme), {f"{s}x{s}/apps/{APP_ID}.png" for s in APPLICATION_ICON_SIZES})
        for s in APPLICATION_ICON_SIZES:
            with self.subTest(size=s):
                self.assertEqual(png_size(self.read("icons", "hicolor", f"{s}x{s}", "apps", f"{APP_ID}.png")),
                                 (s, s, 6))


class InstallTest(unittest.TestCase):
    """`cmake --install` into a prefix whose path needs quoting in Exec."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="halvorn-install-")
        cls.prefix = os.path.join(cls.tmp.name, 'a "home" 100%')
        done = run(ARGS.cmake, "--install", ARGS.build, "--prefix", cls.prefix)
        if done.returncode != 0:
            cls.tmp.cleanup()
            raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_the_tree_holds_the_program_entry_metainfo_and_six_icons(self):
        self.assertEqual(files_under(self.prefix), installed_tree())
        program = self.path(f"bin/{PROGRAM}")
        self.assertTrue(os.access(program, os.X_OK))
        with open(program, "rb") as installed, open(os.path.join(ARGS.build, "src", PROGRAM), "rb") as built:
            self.assertEqual(installed.read(), built.read())
        for s in APPLICATION_ICON_SIZES:
            with open(self.path(f"share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png"), "rb") as f:
                self.assertEqual(png_size(f.read()), (s, s, 6), s)

    def test_desktop_entry_validates_and_starts_the_installed_program(self):
        entry = self.path(f"share/applications/{APP_ID}.desktop")
        check = run("desktop-file-validate", entry)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ""))
        keys = desktop_entry(entry)
        self.assertEqual(keys["Type"], "Application")
        self.assertEqual(keys["Name"], "SWG: Halvorn Launcher")
        self.assertEqual(exec_argv(keys["Exec"]), [self.path(f"bin/{PROGRAM}")])
        self.assertEqual(keys["Icon"], APP_ID)
        self.assertEqual(keys["Terminal"], "false")
        self.assertIn("Game", keys["Categories"].split(";"))
        # The window's class, which ties it to this entry.
        self.assertEqual(keys["StartupWMClass"], APP_ID)

    def test_metainfo_validates_and_carries_the_version_and_the_version_records_names(self):
        metainfo = self.path(f"share/metainfo/{APP_ID}.metainfo.xml")
        check = run("appstreamcli", "validate", "--no-net", metainfo)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        root = ET.parse(metainfo).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), APP_ID)
        self.assertEqual(root.findtext("name"), "SWGHalvornLauncher")
        self.assertEqual(root.findtext("developer_name"), "swghalvorn")
        self.assertEqual([r.get("version") for r in root.iter("release")], [ARGS.version])
        self.assertEqual(root.findtext("launchable"), f"{APP_ID}.desktop")
        self.assertTrue(os.path.exists(self.path(f"share/applications/{APP_ID}.desktop")))


class DebPackageTest(unittest.TestCase):
    """`cpack -G DEB`, read back with dpkg-deb."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="halvorn-deb-")
        done = run(ARGS.cpack, "-G", "DEB", "--config", os.path.join(ARGS.build, "CPackConfig.cmake"),
                   "-B", cls.tmp.name)
        if done.returncode != 0:
            cls.tmp.cleanup()
            raise AssertionError("cpack failed:\n" + done.stdout + done.stderr)
        arch = run("dpkg", "--print-architecture").stdout.strip()
        cls.deb = os.path.join(cls.tmp.name, f"{PROGRAM}_{ARGS.version}_{arch}.deb")
        cls.arch = arch

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_package_is_named_for_its_version_and_architecture(self):
        self.assertEqual([f for f in os.listdir(self.tmp.name) if f.endswith(".deb")], [os.path.basename(self.deb)])

    def test_control_fields_name_the_libraries_the_program_links_and_recommend_wine(self):
        self.assertEqual(self.field("Package"), PROGRAM)
        self.assertEqual(self.field("Version"), ARGS.version)
        self.assertEqual(self.field("Architecture"), self.arch)
        self.assertEqual(self.field("Recommends"), "wine")
        depends = {d.split()[0] for d in self.field("Depends").split(", ")}
        # Read from the program by dpkg-shlibdeps, not written by hand.
        for library in ("libc6", "libstdc++6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbrotli1"):
            self.assertIn(library, depends)

    def test_files_are_the_install_tree_under_usr_and_the_entry_names_usr_bin(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout.splitlines()
        files = {line.split()[-1][len("./usr/"):] for line in listing if not line.startswith("d")}
        self.assertEqual(files, installed_tree())
        unpacked = os.path.join(self.tmp.name, "root")
        self.assertEqual(run("dpkg-deb", "-x", self.deb, unpacked).returncode, 0)
        entry = os.path.join(unpacked, f"usr/share/applications/{APP_ID}.desktop")
        self.assertEqual(exec_argv(desktop_entry(entry)["Exec"]), [f"/usr/bin/{PROGRAM}"])
        self.assertEqual(run("desktop-file-validate", entry).returncode, 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("tests", nargs="*")
    ARGS = parser.parse_args()
    missing = [tool for tool in ("desktop-file-validate", "appstreamcli", "dpkg-deb", "dpkg-shlibdeps")
               if not shutil.which(tool)]
    if missing:
        print("missing tools (scripts/setup.sh --tests installs them): " + " ".join(missing), file=sys.stderr)
        return 1
    module = sys.modules[__name__]
    suite = (unittest.defaultTestLoader.loadTestsFromNames(ARGS.tests, module) if ARGS.tests
             else unittest.defaultTestLoader.loadTestsFromModule(module))
    return 0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
