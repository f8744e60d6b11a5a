"""Generates the benchmark's files under one folder (argument 1):
serve/big.bin              512 MiB for the download and the copy
scan-serve/manifest.json   20,000 entries, all present in scan-client/ with their sizes
install-source/            2,000 files of 512 KiB (1 GiB) to copy
install-serve/             manifest of those 2,000 plus 200 files of 256 KiB to patch,
                           served under files/, and the client program under client-exe/
install-patch-names.txt    the 200 patched names, one a line
Further arguments name the rows to make files for (download copy scan install);
none means all of them.
"""
import json
import os
import sys

MiB = 1 << 20
root = sys.argv[1]
rows = set(sys.argv[2:]) or {"download", "copy", "scan", "install"}


def path(*parts):
    full = os.path.join(root, *parts)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    return full


def write(full, size, seed, head=b""):
    block = (bytes([seed % 251]) + os.urandom(4095)) * 16  # 64 KiB, cheap to repeat
    with open(full, "wb") as out:
        out.write(head)
        left = size - len(head)
        while left:
            n = min(left, len(block))
            out.write(block[:n])
            left -= n


os.makedirs(os.path.join(root, "out"), exist_ok=True)
if rows & {"download", "copy"}:
    write(path("serve", "big.bin"), 512 * MiB, 1)


def scan_files():
    entries = []
    for i in range(20000):
        name = "data/%03d/file_%05d.tre" % (i // 200, i)
        size = 1 + (i * 37) % 4000
        write(path("scan-client", name), size, i)
        entries.append({"file": name, "size": size})
    with open(path("scan-serve", "manifest.json"), "w") as out:
        json.dump({"files": entries}, out)


def install_files():
    entries = []
    for i in range(2000):
        name = "patch_%04d.tre" % i
        write(path("install-source", name), 512 * 1024, i)
        entries.append({"file": name, "size": 512 * 1024})
    names = []
    for i in range(200):
        name = "extra_%03d.tre" % i
        write(path("install-serve", "files", name), 256 * 1024, i)
        entries.append({"file": name, "size": 256 * 1024})
        names.append(name)
    # The install takes only a whole Windows program: the tests' own, with
    # bytes after its last section.
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "tests", "fixtures", "windows", "hello-x86-64.exe"), "rb") as f:
        program = f.read()
    write(path("install-serve", "client-exe", "SWGEmu.exe"), 4 * MiB, 7, program)
    with open(path("install-serve", "manifest.json"), "w") as out:
        json.dump({"files": entries}, out)
    with open(path("install-patch-names.txt"), "w") as out:
        out.write("".join(n + "\n" for n in names))


if "scan" in rows:
    scan_files()
if "install" in rows:
    install_files()
print("files ready")
