#!/usr/bin/env python3
"""Verbatim, slash-typed and long paths given to the Windows pelmarin.exe under Wine.

Started through wine_prefix.sh, so WINEPREFIX names the prefix made for this run.

  pelmarin_paths.py PELMARIN_EXE
"""
import json
import os
import pathlib
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from wine_support import windows_path, eventually

EXE = None

# Without the long-path system setting Windows refuses a path of MAX_PATH (260) characters or
# more, terminator included, where a DOS path becomes an NT path, unless the path is verbatim.
MAX_PATH = 260
# Wine traces that conversion for every file call; a long argument is cut short and ends in "...".
DOS_PATH_TRACE = re.compile(r'RtlDosPathNameToNtPathName_U_WithStatus \(L"((?:[^"\\]|\\.)*)"(\.\.\.)?')


def verbatim(path):
    return '\\\\?\\' + windows_path(path)


def wine_env(trace=False):
    env = dict(os.environ)
    env.pop('PELMARIN_APP_DATA_DIR', None)
    env['PELMARIN_LOG'] = 'info'
    if trace:
        env['WINEDEBUG'] = 'trace+file'
    return env


def unescape(traced):
    return re.sub(r'\\(.)', r'\1', traced)


class PathsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-paths-'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.app = self.scratch / 'app'
        self.inbox = self.scratch / 'in'
        (self.inbox / 'sub').mkdir(parents=True)
        (self.inbox / 'f.md').write_text('# F\n', encoding='utf-8')
        (self.inbox / 'sub' / 'g.md').write_text('# G\n', encoding='utf-8')

    def pelmarin(self, *args, app=None, trace=False, check=True):
        done = subprocess.run(['wine', EXE, '--app-data-dir', app or windows_path(self.app), *args],
                              capture_output=True, env=wine_env(trace), timeout=300)
        if check and done.returncode != 0:
            raise AssertionError(f'pelmarin.exe {" ".join(args)} exited {done.returncode}\n'
                                 f'stdout:\n{done.stdout.decode(errors="replace")}\n'
                                 f'stderr:\n{done.stderr.decode(errors="replace")[-4000:]}')
        return done

    def items(self):
        db = sqlite3.connect(f'file:{self.app / "data" / "pelmarin.db"}?mode=ro', uri=True, timeout=30)
        try:
            return db.execute('SELECT source_path, status, stored_path FROM items ORDER BY created_at').fetchall()
        finally:
            db.close()

    def config_text(self):
        return (self.app / 'config.toml').read_text(encoding='utf-8')

    def latest_batch(self, app=None):
        return json.loads(self.pelmarin('jobs', 'list', '--json', app=app).stdout)[0]

    def test_verbatim_paths_keep_their_form(self):
        app = verbatim(self.app)
        self.pelmarin('import', '--process', verbatim(self.inbox / 'f.md'), app=app)
        # The app-data folder named verbatim holds the configuration, which names it as given.
        self.assertIn(f"app_data_dir = '{app}'", self.config_text())
        self.assertIn(f"root_path = '{verbatim(self.app / 'vault')}'", self.config_text())
        self.assertEqual(self.items(), [(verbatim(self.inbox / 'f.md'), 'success',
                                         verbatim(self.app / 'vault' / 'notes' / 'f.md'))])
        self.assertTrue((self.app / 'vault' / 'notes' / 'f.md').is_file())

        other = self.scratch / 'other'
        done = self.pelmarin('targets', 'add', 'other', verbatim(other), app=app)
        self.assertIn(verbatim(other).encode(), done.stdout)
        self.assertIn(f"root_path = '{verbatim(other)}'", self.config_text())
        # A folder named verbatim is walked, and its files go to a target named verbatim.
        self.pelmarin('import', '--process', '--target', 'other', verbatim(self.inbox), app=app)
        self.assertEqual(sorted(self.items()[1:]), [
            (verbatim(self.inbox / 'f.md'), 'success', verbatim(other / 'notes' / 'f.md')),
            (verbatim(self.inbox / 'sub' / 'g.md'), 'success', verbatim(other / 'notes' / 'g.md'))])
        for report in json.loads(self.pelmarin('vault', 'audit', '--json', app=app).stdout):
            self.assertEqual(report['orphan_files'] + report['missing_files'], [], report)
        self.pelmarin('jobs', 'undo', self.latest_batch(app)['batch_id'], app=app)
        self.assertEqual(list((other / 'notes').iterdir()), [])
        self.assertTrue((self.app / 'vault' / 'notes' / 'f.md').is_file())

    def test_a_folder_watched_by_its_verbatim_path(self):
        app = verbatim(self.app)
        log_path = self.scratch / 'watch.log'
        with open(log_path, 'wb') as log:
            watcher = subprocess.Popen(['wine', EXE, '--app-data-dir', app, 'watch', '--path', verbatim(self.inbox)],
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=wine_env())
        try:
            def log_text():
                return log_path.read_text(encoding='utf-8', errors='replace')
            self.assertTrue(eventually(lambda: 'startup scan complete: 2 file(s) imported' in log_text()), log_text())
            dropped = self.inbox / 'dropped.md'
            dropped.write_text('# Dropped\n', encoding='utf-8')
            def dropped_items():
                return [(status, stored) for source, status, stored in self.items() if source == verbatim(dropped)]
            self.assertTrue(eventually(lambda: [status for status, _ in dropped_items()] == ['success']), log_text())
            [(_, stored)] = dropped_items()
            self.assertTrue(stored.startswith(verbatim(self.app / 'vault') + '\\'), stored)
            self.assertTrue(pathlib.Path(stored[len('\\\\?\\Z:'):].replace('\\', '/')).is_file(), stored)
        finally:
            pid = (self.app / 'pelmarin-watch.pid').read_text(encoding='ascii') \
                if (self.app / 'pelmarin-watch.pid').exists() else None
            if pid:
                subprocess.run(['wine', 'taskkill', '/F', '/PID', pid], capture_output=True, env=wine_env(),
                               timeout=60)
            if watcher.poll() is None:
                watcher.kill()
            watcher.wait(timeout=60)

    def test_slash_typed_paths_are_stored_with_backslashes(self):
        vault = self.scratch / 'slashed'
        self.pelmarin('targets', 'add', 'slashed', 'Z:' + str(vault))
        self.assertIn(f"root_path = '{windows_path(vault)}'", self.config_text())
        self.pelmarin('import', '--process', '--target', 'slashed', 'Z:' + str(self.inbox))
        self.assertEqual(sorted(self.items()), [
            (windows_path(self.inbox / 'f.md'), 'success', windows_path(vault / 'notes' / 'f.md')),
            (windows_path(self.inbox / 'sub' / 'g.md'), 'success', windows_path(vault / 'notes' / 'g.md'))])

    def test_paths_longer_than_max_path_reach_the_system_in_verbatim_form(self):
        deep_in = self.inbox.joinpath(*[c * 60 for c in 'abcde'])
        deep_in.mkdir(parents=True)
        source = deep_in / ('note ' + 'n' * 40 + '.md')
        source.write_text('# Deep\n\nfar down\n', encoding='utf-8')
        vault = self.scratch.joinpath(*[c * 60 for c in 'vwxyz'])
        self.assertGreater(len(windows_path(source)), 300)
        self.assertGreater(len(windows_path(vault)), MAX_PATH)

        traces = [self.pelmarin('targets', 'add', 'deep', windows_path(vault), trace=True)]
        traces.append(self.pelmarin('import', '--process', '--target', 'deep', windows_path(self.inbox), trace=True))
        stored = vault / 'notes' / source.name
        self.assertIn((windows_path(source), 'success', windows_path(stored)), self.items())
        self.assertTrue(stored.read_text(encoding='utf-8').endswith('---\n# Deep\n\nfar down\n'))
        audit = self.pelmarin('vault', 'audit', '--target', 'deep', '--json', trace=True)
        traces.append(audit)
        [report] = json.loads(audit.stdout)
        self.assertEqual(report['orphan_files'] + report['missing_files'], [], report)
        traces.append(self.pelmarin('jobs', 'undo', self.latest_batch()['batch_id'], trace=True))
        self.assertFalse(stored.exists())

        long_verbatim, refused = 0, []
        for done in traces:
            for match in DOS_PATH_TRACE.finditer(done.stderr.decode('utf-8', errors='replace')):
                path, cut = unescape(match.group(1)), match.group(2)
                if not (cut or len(path) >= MAX_PATH):
                    continue
                if path.startswith('\\\\?\\'):
                    long_verbatim += 1
                else:
                    refused.append(path)
        self.assertEqual(refused, [], 'paths Windows would refuse without the long-path setting')
        self.assertGreater(long_verbatim, 0, 'no long path was traced: is the file channel of Wine traced?')


def main():
    global EXE
    EXE = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(PathsTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
