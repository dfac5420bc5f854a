#!/usr/bin/env python3
"""The area order, checked from the sources.

src/CMakeLists.txt lists the areas in build order, each with the areas it
stands on ("area:kv_dep,..."). An area's sources may include their own area
and, transitively, the areas it stands on; nothing above them. The link
order alone does not catch a header-only include from an area above, so
this reads every #include "area/..." under src/ and fails on one that the
order does not allow.
  scripts/area_order_check.py [--root DIR]
tests/platform/scripts/area_order_check_test.py plants a tree of each kind.
"""
import argparse
import os
import re
import sys

AREA_ENTRY = re.compile(r'^\s*"([a-z0-9_]+):([^"]*)"\s*$')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def read_areas(cmake_text):
    """{area: [direct deps]} in the order of KV_AREAS."""
    areas = {}
    inside = False
    for line in cmake_text.splitlines():
        if line.strip().startswith("set(KV_AREAS"):
            inside = True
            continue
        if inside:
            if line.strip().startswith(")"):
                break
            m = AREA_ENTRY.match(line)
            if m:
                deps = [d.strip() for d in m.group(2).split(",") if d.strip()]
                areas[m.group(1)] = [d[3:] if d.startswith("kv_") else d for d in deps]
    return areas


def allowed_areas(areas):
    """Each area with every area it stands on, directly or not."""
    closure = {}

    def walk(area, seen):
        for dep in areas.get(area, []):
            if dep not in seen:
                seen.add(dep)
                walk(dep, seen)
        return seen

    for area in areas:
        closure[area] = walk(area, {area})
    return closure


def violations(root):
    src = os.path.join(root, "src")
    with open(os.path.join(src, "CMakeLists.txt"), encoding="utf-8") as f:
        areas = read_areas(f.read())
    if not areas:
        return ["src/CMakeLists.txt: no KV_AREAS list found"]
    allowed = allowed_areas(areas)
    found = []
    for area in areas:
        top = os.path.join(src, area)
        for dirpath, dirnames, filenames in os.walk(top):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target in areas and target not in allowed[area]:
                            rel = os.path.relpath(path, root)
                            found.append(f"{rel}:{number}: area '{area}' includes '{target}', "
                                         f"which it does not stand on")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=".")
    args = parser.parse_args()
    found = violations(args.root)
    for line in found:
        print(line)
    if found:
        print(f"area order: {len(found)} include(s) from an area above", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
