#!/usr/bin/env python3
"""clang-tidy over the given sources, each through the compile commands of its build.

  scripts/tidy.py --out DIR --jobs N BUILD... -- SOURCE...

Each source runs through the first build whose compile commands hold it. Most of
clang-tidy's time goes into parsing and instantiating the outside headers every
source includes (nlohmann/json, GoogleTest, the standard library's), so those
are precompiled once for each set of flags the sources share, with clang's
own compiler of clang-tidy's version, templates instantiated in the precompiled
header. The builds' own precompiled headers (GCC's, which clang cannot read, or
not built yet) are left out. The build where every warning is an error builds
every source without precompiled headers, so that build still shows that each
source includes what it uses.

The outside headers are those the build lists in precompiled.hxx, with
GoogleTest's for the sources that build against it. Any finding fails.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

TIDY = os.environ.get("CLANG_TIDY", "clang-tidy-22")
CLANG = os.environ.get("CLANG_TIDY_CXX", "clang++-22")

# CMake's own precompiled header in a source's command (GCC's form, then clang's).
CMAKE_PCH = [
    re.compile(r" -Winvalid-pch -include [^ ]*/cmake_pch\.hxx"),
    re.compile(r" -Winvalid-pch -Xclang -include-pch -Xclang [^ ]*/cmake_pch\.hxx\.pch"
               r" -Xclang -include -Xclang [^ ]*/cmake_pch\.hxx"),
]
TEST_HEADERS = "#include <gtest/gtest.h>\n#include <gmock/gmock.h>\n"


def flags_of(argv):
    """The flags of a compile command without its compiler, output and source."""
    flags, skip = [], False
    for arg in argv[1:]:
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True
        else:
            flags.append(arg)
    return flags


def build_pch(out, flags, headers):
    """Precompiles the headers for one set of flags; returns the file, or the failure."""
    key = hashlib.sha256("\0".join(flags + [headers]).encode()).hexdigest()[:16]
    header = os.path.join(out, key + ".hxx")
    pch = header + ".pch"
    with open(header, "w") as f:
        f.write(headers)
    done = subprocess.run([CLANG, *flags, "-Wno-unknown-warning-option", "-fpch-instantiate-templates",
                           "-x", "c++-header", header, "-o", pch], capture_output=True, text=True)
    if done.returncode != 0:
        return None, f"precompiling {header} failed:\n{done.stderr}"
    return pch, None


def load(build):
    """The build's compile commands, each with its flags and outside headers."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        db = json.load(f)
    with open(os.path.join(build, "precompiled.hxx")) as f:
        outside = f.read()
    for entry in db:
        command = entry["command"]
        for pattern in CMAKE_PCH:
            command = pattern.sub("", command)
        entry["argv"] = shlex.split(command)
        tests = any(arg.startswith("-DGTEST_") for arg in entry["argv"])
        # CMake writes every include folder as an absolute path, so one header
        # serves each set of flags wherever its sources build.
        entry["key"] = (tuple(flags_of(entry["argv"])), (TEST_HEADERS if tests else "") + outside)
    return {os.path.realpath(entry["file"]): entry for entry in db}


def write(out, entries, jobs):
    """Writes the entries' compile commands into out/, each with its precompiled headers."""
    os.makedirs(out, exist_ok=True)
    keys = {entry["key"] for entry in entries}
    pchs = {}
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = {key: pool.submit(build_pch, os.path.abspath(out), list(key[0]), key[1]) for key in keys}
        for key, future in futures.items():
            pch, failure = future.result()
            if failure:
                sys.exit(failure)
            pchs[key] = pch
    db = []
    for entry in entries:
        argv = list(entry["argv"])
        argv[1:1] = ["-include-pch", pchs[entry["key"]]]
        db.append({"directory": entry["directory"], "file": entry["file"], "command": shlex.join(argv)})
    with open(os.path.join(out, "compile_commands.json"), "w") as f:
        json.dump(db, f, indent=1)


def main():
    argv = sys.argv[1:]
    if "--" not in argv:
        sys.exit(__doc__.splitlines()[2].strip())
    split = argv.index("--")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="where the compile commands and headers go")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("builds", nargs="+", help="build folders")
    args = parser.parse_args(argv[:split])
    sources = argv[split + 1:]
    builds = {build: load(build) for build in args.builds}  # in the order given
    out = {build: os.path.join(args.out, build.strip("/").replace("/", "_")) for build in builds}
    chosen = {build: [] for build in builds}
    runs = []
    for source in sources:
        path = os.path.realpath(source)
        build = next((build for build, entries in builds.items() if path in entries), None)
        if build is None:
            sys.exit(f"{source} is in none of the builds' compile commands")
        chosen[build].append(builds[build][path])
        runs.append((out[build], source))
    for build, entries in chosen.items():
        write(out[build], entries, args.jobs)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        def tidy(run):
            db, source = run
            done = subprocess.run([TIDY, "-p", db, "--quiet", source], capture_output=True, text=True)
            return source, done
        for source, done in pool.map(tidy, runs):
            text = "\n".join(line for line in (done.stdout + done.stderr).splitlines()
                             if not re.search(r" warnings? (and \d+ errors? )?generated\.$", line))
            if text.strip():
                print(text, flush=True)
            if done.returncode != 0:
                failed.append(source)
    if failed:
        sys.exit(f"clang-tidy found faults in {len(failed)} of {len(runs)} sources: " + " ".join(failed))
    print(f"clang-tidy: {len(runs)} sources clean")


if __name__ == "__main__":
    main()
