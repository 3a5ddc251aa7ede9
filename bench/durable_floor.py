#!/usr/bin/env python3
"""The least a durable import must do per file, as a floor to measure `import --process` against.

For each regular file below SOURCE, in name order: read it and hash it (SHA-256), write the copy
as a new file in DEST, flush the copy to disk (fdatasync), with --folder-flush flush DEST (fsync)
so that the copy's name is as durable as the record naming it, and record it with one SQLite
commit in WAL mode with synchronous=FULL (one flush of the log). Nothing else: no queue, no
events, no second hash.

    durable_floor.py [--folder-flush] SOURCE DEST DATABASE
"""
import hashlib
import os
import sqlite3
import sys


def main():
    args = sys.argv[1:]
    folder_flush = bool(args) and args[0] == "--folder-flush"
    if folder_flush:
        args = args[1:]
    source, dest, database = args[:3]
    os.makedirs(dest, exist_ok=True)
    dest_fd = os.open(dest, os.O_RDONLY | os.O_DIRECTORY)
    db = sqlite3.connect(database, isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=FULL")
    db.execute("CREATE TABLE IF NOT EXISTS stored (path TEXT PRIMARY KEY, sha256 TEXT NOT NULL)")
    count = 0
    for folder, _, names in os.walk(source):
        for name in sorted(names):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = f.read()
            digest = hashlib.sha256(data).hexdigest()
            target = os.path.join(dest, f"{count}-{name}")
            fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            try:
                view = memoryview(data)
                while view:
                    view = view[os.write(fd, view):]
                os.fdatasync(fd)
            finally:
                os.close(fd)
            if folder_flush:
                os.fsync(dest_fd)
            db.execute("INSERT INTO stored (path, sha256) VALUES (?, ?)", (target, digest))
            count += 1
    db.close()
    os.close(dest_fd)
    print(f"stored {count} files")


if __name__ == "__main__":
    main()
