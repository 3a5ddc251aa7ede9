#!/usr/bin/env python3
"""The Windows pelmarin.exe watching a folder under Wine.

Started through wine_prefix.sh, so WINEPREFIX names the prefix made for this run.

  pelmarin_watch.py PELMARIN_EXE
"""
import os
import pathlib
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from wine_support import windows_path, eventually

EXE = None


def wine_env():
    env = dict(os.environ)
    env.pop('PELMARIN_APP_DATA_DIR', None)
    env['PELMARIN_LOG'] = 'info'
    return env


class WatchTest(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-watch-'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.app = self.scratch / 'app'
        self.inbox = self.scratch / 'in'
        self.inbox.mkdir()
        self.runs = 0
        self.watchers = []
        self.addCleanup(self.stop_all)

    def pelmarin(self, *args):
        return subprocess.run(['wine', EXE, '--app-data-dir', windows_path(self.app), *args],
                              capture_output=True, env=wine_env(), timeout=120)

    def start_watch(self):
        self.runs += 1
        self.log_path = self.scratch / f'watch-{self.runs}.log'
        log = open(self.log_path, 'wb')
        self.addCleanup(log.close)
        process = subprocess.Popen(
            ['wine', EXE, '--app-data-dir', windows_path(self.app), 'watch', '--path', windows_path(self.inbox)],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=wine_env())
        self.watchers.append(process)
        self.assertTrue(eventually(lambda: 'watcher started' in self.log()), self.log())
        return process

    def stop_all(self):
        for process in self.watchers:
            if process.poll() is None:
                process.kill()
                process.wait()

    def log(self):
        return self.log_path.read_text(encoding='utf-8', errors='replace') if self.log_path.exists() else ''

    def pid_file(self):
        return self.app / 'pelmarin-watch.pid'

    def items(self, source):
        db = sqlite3.connect(f'file:{self.app / "data" / "pelmarin.db"}?mode=ro', uri=True, timeout=30)
        try:
            return db.execute('SELECT status, import_subfolder, stored_path FROM items WHERE source_path = ? '
                              'ORDER BY created_at', (windows_path(source),)).fetchall()
        finally:
            db.close()

    def end_from_outside(self, process, pid):
        """`watch` has no stop of its own: it runs until its process is ended from outside."""
        done = subprocess.run(['wine', 'taskkill', '/F', '/PID', str(pid)], capture_output=True, env=wine_env(),
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        process.wait(timeout=60)

    def test_a_dropped_file_is_imported_once_with_its_subfolder(self):
        # One file for the start-up scan: a file dropped before its summary line could be taken
        # by the scan instead of the watching.
        (self.inbox / 'before.md').write_text('# Before\n', encoding='utf-8')
        first = self.start_watch()
        self.assertTrue(eventually(lambda: 'startup scan complete: 1 file(s) imported' in self.log()), self.log())
        pid_text = self.pid_file().read_text(encoding='ascii')
        self.assertRegex(pid_text, r'^[1-9][0-9]*$')

        # A second watcher of the same app-data folder sees the first one alive.
        second = self.pelmarin('watch', '--path', windows_path(self.inbox))
        self.assertEqual(second.returncode, 1, second.stderr)
        self.assertIn(b'Another watcher instance is already running.', second.stderr)
        self.assertEqual(self.pid_file().read_text(encoding='ascii'), pid_text)

        dropped = self.inbox / 'sub' / 'deep' / 'dropped.md'
        dropped.parent.mkdir(parents=True)
        dropped.write_text('# Dropped\n\nwhile watching\n', encoding='utf-8')
        self.assertTrue(eventually(lambda: [r[0] for r in self.items(dropped)] == ['success']), self.log())
        [(status, subfolder, stored)] = self.items(dropped)
        self.assertEqual(subfolder, 'sub\\deep')
        self.assertTrue(stored.endswith('\\sub\\deep\\dropped.md'), stored)
        # Logged once the toast step is over, a moment after the item's status.
        self.assertTrue(eventually(lambda: 'queued stable file: ' + windows_path(dropped) in self.log()), self.log())

        # Longer than a debounce (2 s) and a pass: the file is not queued again.
        time.sleep(3)
        self.assertEqual(len(self.items(dropped)), 1)

        # Ended from outside, the watcher leaves its pid file behind; the next start finds no
        # process with that id, replaces the file and does not import the file again.
        self.end_from_outside(first, pid_text)
        self.assertTrue(self.pid_file().exists())
        self.start_watch()
        self.assertTrue(eventually(lambda: self.pid_file().read_text(encoding='ascii') != pid_text))
        self.assertTrue(eventually(lambda: 'startup scan complete: 0 file(s) imported, 2 skipped' in self.log()),
                        self.log())
        self.assertEqual(len(self.items(dropped)), 1)

    def test_copies_in_a_target_inside_the_watched_folder_are_not_imported_again_whatever_the_case(self):
        self.pelmarin('config', 'show')
        config = self.app / 'config.toml'
        # The target's folder is named in other letters than the watched folder; Windows finds it all the same.
        vault = windows_path(self.inbox).upper() + '\\Vault'
        text, count = re.subn(r"^root_path = .*$", lambda _: f"root_path = '{vault}'",
                              config.read_text(encoding='utf-8'), count=1, flags=re.M)
        self.assertEqual(count, 1)
        config.write_text(text, encoding='utf-8')
        # One file for the start-up scan, whose summary line tells that the scan is over.
        (self.inbox / 'before.md').write_text('# Before\n', encoding='utf-8')
        self.start_watch()
        self.assertTrue(eventually(lambda: 'startup scan complete: 1 file(s) imported' in self.log()), self.log())
        note = self.inbox / 'note.md'
        note.write_text('# Note\n', encoding='utf-8')
        self.assertTrue(eventually(lambda: [r[0] for r in self.items(note)] == ['success']), self.log())
        stored = pathlib.Path(self.items(note)[0][2].replace('Z:', '').replace('\\', '/'))
        self.assertTrue(str(stored).lower().startswith(str(self.inbox / 'vault').lower()), stored)
        # Longer than a debounce (2 s) and a pass: the stored copies are never queued.
        time.sleep(3)
        db = sqlite3.connect(f'file:{self.app / "data" / "pelmarin.db"}?mode=ro', uri=True, timeout=30)
        try:
            self.assertEqual(db.execute("SELECT COUNT(*) FROM items WHERE source_path LIKE '%\\vault\\%'")
                             .fetchone()[0], 0, self.log())
            self.assertEqual(db.execute('SELECT COUNT(*) FROM items').fetchone()[0], 2, self.log())
        finally:
            db.close()

    def test_a_watched_folder_deleted_and_made_again_is_watched_again(self):
        # Deleted from outside Wine, as a cleaner or an unplugged drive does: the program's
        # handle on the folder tells nothing, only its path does.
        (self.inbox / 'before.md').write_text('# Before\n', encoding='utf-8')
        watcher = self.start_watch()
        self.assertTrue(eventually(lambda: 'startup scan complete: 1 file(s) imported' in self.log()), self.log())
        gone = 'watcher error: watched folder is gone: ' + windows_path(self.inbox)
        watching = 'watching directory: ' + windows_path(self.inbox) + ' (target: None, extensions: None)'
        shutil.rmtree(self.inbox)
        self.assertTrue(eventually(lambda: gone in self.log()), self.log())
        self.inbox.mkdir()
        back = self.inbox / 'x.md'
        back.write_text('hi\n', encoding='utf-8')
        self.assertTrue(eventually(lambda: [r[0] for r in self.items(back)] == ['success']), self.log())
        self.assertEqual(self.log().count(gone), 1, self.log())
        self.assertEqual(self.log().count(watching), 2, self.log())
        self.assertIsNone(watcher.poll())

    def test_a_missing_watch_path_is_refused(self):
        missing = self.scratch / 'missing'
        done = self.pelmarin('watch', '--path', windows_path(missing))
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn(b'watch path is not a directory: ' + windows_path(missing).encode(), done.stderr)
        self.assertFalse(self.pid_file().exists())

    def test_a_pid_file_that_cannot_be_locked_ends_the_watcher_before_it_watches(self):
        # A watcher without the lock could run beside another one and import every file twice.
        self.pelmarin('jobs', 'list')
        self.pid_file().mkdir()
        try:
            done = self.pelmarin('watch', '--path', windows_path(self.inbox))
        except subprocess.TimeoutExpired:
            self.fail('the watcher ran without its lock')
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(b"cannot lock the watcher's pid file " + windows_path(self.pid_file()).encode() + b': ',
                      done.stderr)
        self.assertNotIn(b'watching directory', done.stderr)


def main():
    global EXE
    EXE = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(WatchTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
