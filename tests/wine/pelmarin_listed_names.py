#!/usr/bin/env python3
"""Names that a Linux folder holds and ordinary Windows paths cannot, walked by pelmarin.exe under Wine.

Started through wine_prefix.sh, so WINEPREFIX names the prefix made for this run. The fixtures are
made on the Linux side, where a name may hold "\\", ":" or "?", end in a dot or a space, or be a
Windows device name; Wine lists such names to the Windows program as they are.

  pelmarin_listed_names.py PELMARIN_EXE
"""
import hashlib
import json
import os
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from wine_support import windows_path, eventually

EXE = None

WARNING = 'file name cannot be used on this system: '

# Names a walk reaches only through the verbatim form: the ordinary form drops the trailing dot or
# space, or names a device ("\\.\COM1").
TRAILING = ['bad. ', 'space ', 'trail.', 'dir.\\inner.md']
DEVICES = ['con', 'lpt9', 'COM1.md', 'nul.txt']
SPELLED = TRAILING + DEVICES
# Names no Windows path holds as one component and no file call takes.
NOT_NAMES = ['a:b.md', 'lt<gt>.md', 'q?.md', 'x\\y.md']
ORDINARY = ['good.md', 'sub\\deep.md']


def wine_env():
    env = dict(os.environ)
    env.pop('PELMARIN_APP_DATA_DIR', None)
    env['PELMARIN_LOG'] = 'info'
    return env


def output_of(done):
    """What the program printed, its log lines among it."""
    return (done.stdout + done.stderr).decode('utf-8', errors='replace')


def content_of(name):
    return f'# content of {name}\n'.encode()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def linux_path(windows):
    """The Linux file a Z:\\ path of the Windows program names."""
    assert windows.startswith('Z:\\'), windows
    return pathlib.Path(windows[2:].replace('\\', '/'))


class ListedNamesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-names-'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.app = self.scratch / 'app'
        self.inbox = self.scratch / 'in'
        self.inbox.mkdir()
        # Files beside and far from the folder, which names in it spell as paths.
        (self.scratch / 'outside.md').write_bytes(b'# OUTSIDE the folder\n')
        (self.scratch / 'secret').mkdir()
        secret = self.scratch / 'secret' / 'secret.md'
        secret.write_bytes(b'# SECRET far away\n')
        self.outside_contents = [b'OUTSIDE the folder', b'SECRET far away']
        # Names that read as paths, each to one of those files.
        self.path_like = ['..\\outside.md', windows_path(secret),
                          '..\\' * 12 + str(secret).lstrip('/').replace('/', '\\')]
        self.unusable = []

    def make(self, names, unusable=()):
        """Files of these names below the folder ("\\" between a folder and its file, but in names
        that are unusable), each holding its own content."""
        self.unusable += unusable
        self.inbox.mkdir(exist_ok=True)
        for name in names:
            path = self.inbox.joinpath(*name.split('\\'))
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content_of(name))
        for name in unusable:
            (self.inbox / name).write_bytes(content_of(name))

    def pelmarin(self, *args):
        return subprocess.run(['wine', EXE, '--app-data-dir', windows_path(self.app), *args],
                              capture_output=True, env=wine_env(), timeout=300)

    def walked(self, name):
        """The path a walk of the folder gives a name below it: the folder and the name joined."""
        return windows_path(self.inbox) + '\\' + name

    def items(self):
        db = sqlite3.connect(f'file:{self.app / "data" / "pelmarin.db"}?mode=ro', uri=True, timeout=30)
        try:
            return db.execute('SELECT source_path, status, sha256, stored_path, error_code, error_message '
                              'FROM items ORDER BY created_at').fetchall()
        finally:
            db.close()

    def assert_each_unusable_name_warned_once(self, log):
        for name in self.unusable:
            self.assertEqual(log.count(WARNING + self.walked(name)), 1, f'{name!r}\n{log}')

    def assert_nothing_outside_stored(self):
        for stored in (self.app / 'vault').rglob('*'):
            if stored.is_file():
                for outside in self.outside_contents:
                    self.assertNotIn(outside, stored.read_bytes(), stored)

    def assert_items_read_the_files_they_name(self, items):
        """Each item was read as the file its source path spells, and a stored path names its copy."""
        for source, status, digest, stored, code, message in items:
            self.assertFalse(source.startswith('\\\\.\\'), source)
            name = source[len(windows_path(self.inbox)) + 1:]
            if status == 'success':
                self.assertEqual(digest, sha256(content_of(name)), source)
                self.assertTrue(linux_path(stored).is_file(), stored)
                self.assertTrue(linux_path(stored).read_bytes().endswith(content_of(name)), stored)
            else:
                # A name the vault cannot hold as spelled fails as its own item.
                self.assertEqual((status, code), ('failed', 'E_COPY_FAILED'), (source, message))
                self.assertIn('invalid destination path', message, source)
                self.assertIn(digest, (None, sha256(content_of(name))), source)

    def test_names_that_read_as_paths_bring_in_no_file_from_outside_the_folder(self):
        self.make(['good.md'], unusable=self.path_like)
        done = self.pelmarin('import', '--process', windows_path(self.inbox))
        log = output_of(done)
        self.assertEqual(done.returncode, 0, log)
        self.assertEqual([(source, status) for source, status, *_ in self.items()],
                         [(self.walked('good.md'), 'success')], log)
        self.assert_each_unusable_name_warned_once(log)
        self.assert_nothing_outside_stored()

    def test_names_ordinary_paths_change_are_read_as_the_files_they_are(self):
        # Each kind in a folder and an app-data folder of its own, so that one cannot hide the other.
        for kind, names in (('trailing', TRAILING), ('devices', DEVICES)):
            with self.subTest(kind=kind):
                self.inbox = self.scratch / f'in-{kind}'
                self.app = self.scratch / f'app-{kind}'
                self.make(ORDINARY + names, unusable=NOT_NAMES)
                done = self.pelmarin('import', '--process', windows_path(self.inbox))
                log = output_of(done)
                items = self.items()
                # Every source path is the walked path: none names a device.
                self.assertEqual(sorted(source for source, *_ in items),
                                 sorted(self.walked(n) for n in ORDINARY + names), log)
                failed = sum(1 for _, status, *_ in items if status == 'failed')
                self.assertEqual(done.returncode, 6 if failed else 0, log)
                self.assert_items_read_the_files_they_name(items)
                for name in ORDINARY:
                    [status] = [status for source, status, *_ in items if source == self.walked(name)]
                    self.assertEqual(status, 'success', name)
                self.assert_each_unusable_name_warned_once(log)
                for report in json.loads(self.pelmarin('vault', 'audit', '--json').stdout):
                    self.assertEqual(report['orphan_files'] + report['missing_files'], [], report)

    def test_dry_run_plans_the_folder_and_passes_over_the_same_names(self):
        self.make(ORDINARY + ['dir.\\inner.md'], unusable=self.path_like + NOT_NAMES)
        done = self.pelmarin('import', '--dry-run', '--json', windows_path(self.inbox))
        log = output_of(done)
        self.assertEqual(done.returncode, 0, log)
        # The plan alone on standard output, the log lines on standard error.
        rows = json.loads(done.stdout)
        self.assertEqual(sorted(row['source'] for row in rows),
                         sorted(self.walked(n) for n in ORDINARY + ['dir.\\inner.md']), log)
        self.assertEqual({row['action'] for row in rows}, {'copy'})
        self.assert_each_unusable_name_warned_once(log)

    def test_a_name_with_a_colon_named_directly_is_refused_and_the_rest_goes_on(self):
        # "x:y.md" joined to a folder would name a file relative to drive X's current folder.
        self.make(['good.md'], unusable=['x:y.md'])
        named = [self.walked('x:y.md'), self.walked('good.md')]
        plan = self.pelmarin('import', '--dry-run', '--json', *named)
        log = output_of(plan)
        self.assertEqual(plan.returncode, 0, log)
        self.assertEqual([row['source'] for row in json.loads(plan.stdout)], [self.walked('good.md')], log)
        self.assert_each_unusable_name_warned_once(log)

        done = self.pelmarin('import', '--process', *named)
        log = output_of(done)
        self.assertEqual(done.returncode, 0, log)
        self.assertEqual([(source, status) for source, status, *_ in self.items()],
                         [(self.walked('good.md'), 'success')], log)
        self.assert_each_unusable_name_warned_once(log)
        stored = sorted(p.name for p in (self.app / 'vault').rglob('*') if p.is_file())
        self.assertEqual(stored, ['good.md'], log)

    def test_watcher_queues_what_it_can_read_and_warns_of_the_rest(self):
        self.make(ORDINARY + SPELLED, unusable=self.path_like + NOT_NAMES)
        log_path = self.scratch / 'watch.log'
        with open(log_path, 'wb') as log_file:
            watcher = subprocess.Popen(['wine', EXE, '--app-data-dir', windows_path(self.app), 'watch', '--path',
                                        windows_path(self.inbox)],
                                       stdin=subprocess.DEVNULL, stdout=log_file, stderr=subprocess.STDOUT,
                                       env=wine_env())
        try:
            def log():
                return log_path.read_text(encoding='utf-8', errors='replace')

            def settled(sources):
                done = {source: status for source, status, *_ in self.items() if status in ('success', 'failed')}
                return all(s in done for s in sources)

            # The start-up scan.
            self.assertTrue(eventually(lambda: 'startup scan complete' in log()), log())
            self.assertTrue(eventually(lambda: settled([self.walked(n) for n in ORDINARY + SPELLED])), log())
            self.assert_each_unusable_name_warned_once(log())
            # Files dropped while it runs: a changed file of such a name is passed over with one line.
            dropped_unusable = ['..\\outside.md', 'late:r.md']
            dropped = ['dropped.md', 'COM2.md', 'late.']
            for name in dropped_unusable + dropped:
                (self.inbox / name).write_bytes(content_of(name))
            self.assertTrue(eventually(lambda: settled([self.walked(n) for n in dropped])), log())
            self.assertTrue(eventually(lambda: WARNING + self.walked('late:r.md') in log()), log())
            self.assertEqual(log().count(WARNING + self.walked('..\\outside.md')), 2, log())
            items = self.items()
            self.assertEqual(sorted(source for source, *_ in items),
                             sorted(self.walked(n) for n in ORDINARY + SPELLED + dropped), log())
            self.assert_items_read_the_files_they_name(items)
            self.assert_nothing_outside_stored()
        finally:
            pid_file = self.app / 'pelmarin-watch.pid'
            if pid_file.exists():
                subprocess.run(['wine', 'taskkill', '/F', '/PID', pid_file.read_text(encoding='ascii')],
                               capture_output=True, env=wine_env(), timeout=60)
            if watcher.poll() is None:
                watcher.kill()
            watcher.wait(timeout=60)


def main():
    global EXE
    EXE = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(ListedNamesTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
