#!/usr/bin/env python3
"""Template subfolders that ordinary Windows paths would change, given to pelmarin.exe under Wine.

Started through wine_prefix.sh, so WINEPREFIX names the prefix made for this run. A stored path
must name the file on disk: a folder "trail." would be made as "trail" and "con" names a device,
so an item sent there fails before anything is created.

  pelmarin_destination_names.py PELMARIN_EXE
"""
import json
import os
import pathlib
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

from wine_support import windows_path

EXE = None

# Template name, its subfolder. A template's subfolder is trimmed as a whole, so the space has to
# end a folder inside it.
SUBFOLDERS = [('trailing-dot', 'trail.'), ('trailing-space', 'space /x'), ('device', 'con'),
              ('device-with-extension', 'COM1.md'), ('device-below', 'notes/nul')]


def wine_env():
    env = dict(os.environ)
    env.pop('PELMARIN_APP_DATA_DIR', None)
    return env


class DestinationNamesTest(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-destinations-'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.app = self.scratch / 'app'
        self.vault = self.app / 'vault'
        (self.scratch / 'in').mkdir()
        self.pelmarin('targets', 'list')
        with open(self.app / 'config.toml', 'a', encoding='utf-8') as config:
            for name, subfolder in SUBFOLDERS:
                config.write(f'\n[[templates]]\nname = "{name}"\nsubfolder = "{subfolder}"\n')

    def pelmarin(self, *args, check=True):
        done = subprocess.run(['wine', EXE, '--app-data-dir', windows_path(self.app), *args],
                              capture_output=True, env=wine_env(), timeout=300)
        if check and done.returncode != 0:
            raise AssertionError(f'pelmarin.exe {" ".join(args)} exited {done.returncode}\n'
                                 f'stdout:\n{done.stdout.decode(errors="replace")}\n'
                                 f'stderr:\n{done.stderr.decode(errors="replace")}')
        return done

    def items(self):
        db = sqlite3.connect(f'file:{self.app / "data" / "pelmarin.db"}?mode=ro', uri=True, timeout=30)
        try:
            return db.execute('SELECT status, stored_path, error_code, error_message FROM items '
                              'ORDER BY created_at').fetchall()
        finally:
            db.close()

    def test_a_subfolder_the_vault_cannot_hold_as_spelled_fails_the_item_and_stores_nothing(self):
        for name, subfolder in SUBFOLDERS:
            with self.subTest(subfolder=subfolder):
                # Content of its own, so that no case is a duplicate of a copy an earlier one made.
                source = self.scratch / 'in' / f'{name}.md'
                source.write_text(f'# {name}\n', encoding='utf-8')
                done = self.pelmarin('import', '--process', '--template', name, windows_path(source),
                                     check=False)
                status, stored, code, message = self.items()[-1]
                self.assertEqual((status, stored, code), ('failed', None, 'E_COPY_FAILED'), message)
                self.assertTrue(message.startswith('invalid destination path: '), message)
                self.assertIn(subfolder.replace('/', '\\'), message)
                self.assertEqual(done.returncode, 1, done.stdout.decode(errors='replace'))
                self.assertEqual([p for p in self.vault.rglob('*') if p.is_file()], [])
        # Every stored path names a file on disk, and no copy lies in the vault without its record.
        for report in json.loads(self.pelmarin('vault', 'audit', '--json').stdout):
            self.assertEqual(report['orphan_files'] + report['missing_files'], [], report)


def main():
    global EXE
    EXE = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(DestinationNamesTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
