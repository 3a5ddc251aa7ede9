#!/usr/bin/env python3
"""Fails when a file of src/ includes a header of a folder on a higher floor.

Each folder of src/ sits on a floor; a file may include headers of its own floor and of the
floors below, never above, so that the lower layers build and test without the upper ones.
Usage: check_include_floors.py SRC_DIR
"""
import os
import re
import sys

# Top to bottom: main > cli > service, tray > agent > processor, tui, shell > queue > db >
# config, logging > platform > common, i18n.
FLOORS = {
    "main": 9,
    "cli": 8,
    "service": 7, "tray": 7,
    "agent": 6,
    "processor": 5, "tui": 5, "shell": 5,
    "queue": 4,
    "db": 3,
    "config": 2, "logging": 2,
    "platform": 1,
    "common": 0, "i18n": 0,
}

INCLUDE = re.compile(r'\s*#\s*include\s*["<]([^/">]+)/')


def check(src):
    problems = []
    for folder, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            top = rel.split("/")[0]
            if top not in FLOORS:
                problems.append(f"{rel}: folder '{top}' has no floor in {os.path.basename(__file__)}")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and FLOORS.get(m.group(1), -1) > FLOORS[top]:
                        problems.append(f"{rel}:{number}: {line.strip()} reaches up from {top} to {m.group(1)}")
    return problems


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    problems = check(sys.argv[1])
    for p in problems:
        print(p)
    print(f"{len(problems)} problem(s) with include floors")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
