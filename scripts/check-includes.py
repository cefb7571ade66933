#!/usr/bin/env python3
"""Checks every include of the program's folders against the layer rule.

The rule is the libraries' link dependencies in CMakeLists.txt, which the
configure step writes to BUILD/layers.txt: a file may include the headers of
its own library's folders and of the libraries it links, directly or through
another. The compiler already refuses a folder a library does not link; this
also holds the folders inside one (platform/toolkit must not reach
platform/ports), keeps operating-system headers inside platform/ and Qt's
inside its renderer.

Usage: scripts/check-includes.py [BUILD]   (BUILD defaults to build)
Exits 1 and names each offending line when the rule is broken.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# Headers of the operating system rather than of C++: only platform/ may
# include them.
OS_HEADER = re.compile(
    r"^(unistd|fcntl|termios|poll|signal|pthread|dirent|pwd|grp|dlfcn|netdb|"
    r"ifaddrs|spawn|syslog|sched|semaphore|linux/.*|sys/.*|netinet/.*|arpa/.*|asm/.*|"
    r"net/.*)\.h$")
QT_HEADER = re.compile(r"^Q[A-Za-z]+(/.*)?$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def read_rule(build):
    folders, libraries, section = {}, {}, None
    for line in (build / "layers.txt").read_text().splitlines():
        if line.startswith("["):
            section = line.strip("[]")
        elif "=" in line:
            key, value = line.split("=", 1)
            if section == "folders":
                folders[key] = value
            elif section == "libraries":
                libraries[key] = [dep for dep in value.split(",") if dep.startswith("sondrel")]
    return folders, libraries


def reach(library, libraries, seen=None):
    seen = set() if seen is None else seen
    if library not in seen:
        seen.add(library)
        for dep in libraries.get(library, []):
            reach(dep, libraries, seen)
    return seen


def library_of(path, folders):
    """The library of the deepest listed folder holding path, or None."""
    parts = pathlib.PurePosixPath(path).parts[:-1]
    for depth in range(len(parts), 0, -1):
        folder = "/".join(parts[:depth])
        if folder in folders:
            return folders[folder]
    return None


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build")
    if not build.is_absolute():
        build = pathlib.Path.cwd() / build
    folders, libraries = read_rule(build)
    faults = []
    tops = sorted({folder.split("/")[0] for folder in folders})
    for top in tops:
        for source in sorted((ROOT / top).rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            relative = source.relative_to(ROOT).as_posix()
            own = library_of(relative, folders)
            if own is None:
                continue
            allowed = reach(own, libraries)
            for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, name = match.groups()
                if kind == "<":
                    if OS_HEADER.match(name) and not relative.startswith("platform/"):
                        faults.append(f"{relative}:{number}: <{name}> is an operating-system header outside platform/")
                    if QT_HEADER.match(name) and not relative.startswith("platform/toolkit/qt/"):
                        faults.append(f"{relative}:{number}: <{name}> is a Qt header outside platform/toolkit/qt/")
                    continue
                target = library_of(name, folders)
                if target is not None and target not in allowed:
                    faults.append(f"{relative}:{number}: {own} includes {name} of {target}, which it does not link")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layer rule (CMakeLists.txt, docs/architecture.md)")
        return 1
    print(f"includes follow the layer rule ({len(tops)} folders)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
