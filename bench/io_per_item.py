#!/usr/bin/env python3
"""What a command writes and flushes per item, from `strace -f -y` of one run of it.

Runs COMMAND... under strace and sums, over every process and thread it starts, the bytes that
write/pwrite64 calls returned, by the file they went to: SQLite's write-ahead log (a name ending
in "-wal"), the database file itself (its checkpoints), and everything else (the copies; standard
output and error are left out). Flushes are fsync and fdatasync calls; lock calls are fcntl
calls that set or test a lock (SQLite's locks). System calls are every call strace saw, of any
kind; reads of the database and log are read/pread64 calls on the database file or its "-wal".
Byte and call counts do not depend on how busy the machine is, unlike times.

    io_per_item.py ITEMS LABEL COMMAND...

prints one Markdown table row: LABEL, then per item: all bytes written, log bytes, database
bytes, other bytes, write calls to the log, flushes, lock calls, system calls, reads of the
database and log.
"""
import os
import re
import subprocess
import sys
import tempfile

CALL = re.compile(r"^(?:\[pid\s+)?(?:\d+\]?\s+)?(\w+)\((\d+)<([^>]*)>(.*)\)\s+=\s+(-?\d+)")
# Any call: its name, after the process id; "<... resumed>" halves of a call are not counted.
ANY_CALL = re.compile(r"^(?:\[pid\s+)?(?:\d+\]?\s+)?(\w+)\(")
READS = {"read", "pread64", "readv", "preadv", "preadv2"}
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
FLUSHES = {"fsync", "fdatasync"}
LOCKS = ("F_SETLK", "F_SETLKW", "F_GETLK", "F_OFD_SETLK", "F_OFD_SETLKW", "F_OFD_GETLK")


def kind_of(path):
    if path.endswith("-wal"):
        return "log"
    if path.endswith(".db"):
        return "db"
    if path.startswith("/dev/") or path.startswith("pipe:") or path.startswith("socket:"):
        return None
    return "other"


def main():
    items = int(sys.argv[1])
    label = sys.argv[2]
    command = sys.argv[3:]
    with tempfile.TemporaryDirectory() as scratch:
        trace = os.path.join(scratch, "trace")
        subprocess.run(["strace", "-f", "-y", "-s", "0", "-qq", "-o", trace] + command,
                       check=True, stdout=subprocess.DEVNULL)
        written = {"log": 0, "db": 0, "other": 0}
        log_writes = flushes = locks = calls = db_reads = 0
        with open(trace, errors="replace") as lines:
            for line in lines:
                if ANY_CALL.match(line):
                    calls += 1
                m = CALL.match(line)
                if not m:
                    continue
                call, _, path, args, result = m.groups()
                result = int(result)
                if call in READS:
                    if result >= 0 and kind_of(path) in ("log", "db"):
                        db_reads += 1
                elif call in WRITES:
                    kind = kind_of(path)
                    if kind is None or result < 0:
                        continue
                    written[kind] += result
                    if kind == "log":
                        log_writes += 1
                elif call in FLUSHES:
                    flushes += 1
                elif call == "fcntl" and any(f", {name}," in args or f", {name})" in args for name in LOCKS):
                    locks += 1
    kib = lambda n: f"{n / items / 1024:.1f} KiB"
    total = sum(written.values())
    print(f"| {label} | {kib(total)} | {kib(written['log'])} | {kib(written['db'])} | {kib(written['other'])} | "
          f"{log_writes / items:.1f} | {flushes / items:.2f} | {locks / items:.1f} | {calls / items:.1f} | "
          f"{db_reads / items:.2f} |")


if __name__ == "__main__":
    main()
