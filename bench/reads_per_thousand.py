#!/usr/bin/env python3
"""Reads of the database and its log, per item, thousand by thousand, from `strace -f -y`.

Runs COMMAND... (an import that stores every item it takes) under strace, tracing only the
calls that are counted, and splits the run at each stored copy: a copy takes its free name with
one renameat2 (or link) call, so the calls between the 1,000th and the 2,000th such call belong
to the 2nd thousand items. Reads are read/pread64 calls that returned data from the database file
(`.db`) or its write-ahead log (`-wal`), whichever connection or checkpoint made them.

    reads_per_thousand.py ITEMS COMMAND...

prints one line per thousand items: "thousand N: db D, log L, total T per item", the reads after
the last item was stored (the closing checkpoint), then the whole run's totals per item. Then
each checkpoint seen: a run of at least 500 reads of the log between two stored copies (a
checkpoint copies pages within one commit), with the items stored since the checkpoint before
it, and its reads per such item.
"""
import os
import re
import subprocess
import sys
import tempfile

CALL = re.compile(r"^(?:\[pid\s+)?(?:\d+\]?\s+)?(\w+)\((?:(\d+)<([^>]*)>)?(.*)\)\s+=\s+(-?\d+)")
READS = {"read", "pread64"}
NAMED = {"renameat2", "link", "linkat"}


def main():
    items = int(sys.argv[1])
    command = sys.argv[2:]
    with tempfile.TemporaryDirectory() as scratch:
        trace = os.path.join(scratch, "trace")
        subprocess.run(["strace", "-f", "--seccomp-bpf", "-y", "-s", "0", "-qq", "-e", "trace=read,pread64,renameat2,link,linkat",
                        "-o", trace] + command, check=True, stdout=subprocess.DEVNULL)
        stored = 0
        run = 0  # reads of the log since the last stored copy
        checkpoints = []  # (items stored when it ran, reads of the log)
        per_thousand = {}
        totals = {"db": 0, "log": 0}
        with open(trace, errors="replace") as lines:
            for line in lines:
                m = CALL.match(line)
                if not m:
                    continue
                call, _, path, _, result = m.groups()
                if int(result) < 0:
                    continue
                if call in NAMED:
                    if run >= 500:
                        checkpoints.append((stored, run))
                    run = 0
                    stored += 1
                    continue
                if call not in READS or path is None or int(result) == 0:
                    continue
                kind = "log" if path.endswith("-wal") else "db" if path.endswith(".db") else None
                if kind is None:
                    continue
                if kind == "log":
                    run += 1
                bucket = per_thousand.setdefault(stored // 1000, {"db": 0, "log": 0})
                bucket[kind] += 1
                totals[kind] += 1
        if run >= 500:
            checkpoints.append((stored, run))
    for thousand in range(max(per_thousand, default=-1) + 1):
        b = per_thousand.get(thousand, {"db": 0, "log": 0})
        if thousand * 1000 >= items:
            # What the last close reads back, its checkpoint mostly.
            print(f"after the last item: db {b['db']}, log {b['log']} reads")
            continue
        print(f"thousand {thousand + 1}: db {b['db'] / 1000:.2f}, log {b['log'] / 1000:.2f}, "
              f"total {(b['db'] + b['log']) / 1000:.2f} per item")
    print(f"whole run ({stored} stored): db {totals['db'] / items:.2f}, log {totals['log'] / items:.2f}, "
          f"total {(totals['db'] + totals['log']) / items:.2f} per item")
    previous = 0
    for at, reads in checkpoints:
        since = at - previous
        per_item = f", {reads / since:.2f} per item stored since the one before" if since > 0 else ""
        print(f"checkpoint at item {at}: log {reads} reads{per_item}")
        previous = at


if __name__ == "__main__":
    main()
