#!/usr/bin/env python3
"""Destinations that ordinary Windows paths would change, given to pelmarin.exe under Wine.

Started through wine_prefix.sh, so WINEPREFIX names the prefix made for this run. A stored path
must name the file on disk: a folder "trail." would be made as "trail" and "con" names a device,
so an item sent there fails before anything is created. A file of such a name fails as its own
item, and the dry run passes over it with a warning.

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
# File names the walk reads (through the verbatim form) but no destination can hold as spelled.
UNHELD_NAMES = ['COM1.md', 'trail.', 'space ', 'con']
HELD_NAMES = ['fine.md', 'other.txt']
WARNING = ' WARN pelmarin::cli: '


def wine_env():
    env = dict(os.environ)
    env.pop('PELMARIN_APP_DATA_DIR', None)
    env['PELMARIN_LOG'] = 'warn'
    env['NO_COLOR'] = '1'
    return env


def warnings_in(text):
    """The messages of the WARN lines of a program's output."""
    return [line.split(WARNING, 1)[1] for line in text.splitlines() if WARNING in line]


class ProgramRun:
    """Runs pelmarin.exe on the test's app-data folder (self.app) and reads its items."""

    def pelmarin(self, *args, check=True):
        done = subprocess.run(['wine', EXE, '--app-data-dir', windows_path(self.app), *args],
                              capture_output=True, env=wine_env(), timeout=300)
        if check and done.returncode != 0:
            raise AssertionError(f'pelmarin.exe {" ".join(args)} exited {done.returncode}\n'
                                 f'stdout:\n{done.stdout.decode(errors="replace")}\n'
                                 f'stderr:\n{done.stderr.decode(errors="replace")}')
        return done

    def items(self, columns='status, stored_path, error_code, error_message'):
        db = sqlite3.connect(f'file:{self.app / "data" / "pelmarin.db"}?mode=ro', uri=True, timeout=30)
        try:
            return db.execute(f'SELECT {columns} FROM items ORDER BY created_at').fetchall()
        finally:
            db.close()


class DestinationNamesTest(ProgramRun, unittest.TestCase):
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

    def test_a_subfolder_the_vault_cannot_hold_as_spelled_fails_the_item_and_stores_nothing(self):
        for name, subfolder in SUBFOLDERS:
            with self.subTest(subfolder=subfolder):
                # Content of its own, so that no case is a duplicate of a copy an earlier one made.
                source = self.scratch / 'in' / f'{name}.md'
                source.write_text(f'# {name}\n', encoding='utf-8')
                done = self.pelmarin('import', '--process', '--template', name, windows_path(source),
                                     check=False)
                status, stored, code, message = self.items()[-1]
                printed = (f'\nstdout:\n{done.stdout.decode(errors="replace")}'
                           f'\nstderr:\n{done.stderr.decode(errors="replace")}')
                self.assertEqual((status, stored, code), ('failed', None, 'E_COPY_FAILED'), message + printed)
                self.assertTrue(message.startswith('invalid destination path: '), message + printed)
                self.assertIn(subfolder.replace('/', '\\'), message, printed)
                self.assertEqual(done.returncode, 1, done.stdout.decode(errors='replace'))
                self.assertEqual([p for p in self.vault.rglob('*') if p.is_file()], [])
        # Every stored path names a file on disk, and no copy lies in the vault without its record.
        for report in json.loads(self.pelmarin('vault', 'audit', '--json').stdout):
            self.assertEqual(report['orphan_files'] + report['missing_files'], [], report)

    def test_a_file_name_the_vault_cannot_hold_is_passed_over_by_the_dry_run_as_the_import_fails_it(self):
        inbox = self.scratch / 'in'
        for name in UNHELD_NAMES + HELD_NAMES:
            (inbox / name).write_text(f'# content of {name}\n', encoding='utf-8')
        walked = {name: windows_path(inbox) + '\\' + name for name in UNHELD_NAMES + HELD_NAMES}

        table = self.pelmarin('import', '--dry-run', windows_path(inbox))
        table_out = table.stdout.decode('utf-8', errors='replace')
        warned = warnings_in(table_out)
        self.assertEqual(len(warned), len(UNHELD_NAMES), table_out)
        for name in UNHELD_NAMES:
            [line] = [w for w in warned if w.endswith('\\' + name)]
            self.assertTrue(line.startswith('invalid destination path: '), line)
        # Each warning goes out as its file is planned, among the rows; the header leads the rows.
        lines = [line for line in table_out.splitlines() if WARNING not in line]
        self.assertEqual(lines[0].count('\t'), 4, table_out)
        planned_rows = [line.split('\t') for line in lines[1:]]
        self.assertEqual(sorted(row[0] for row in planned_rows), sorted(walked[n] for n in HELD_NAMES), table_out)
        self.assertEqual({row[4] for row in planned_rows}, {'copy'}, table_out)

        # As JSON: the plan alone on standard output, the same warnings on standard error.
        plan = self.pelmarin('import', '--dry-run', '--json', windows_path(inbox))
        rows = json.loads(plan.stdout)
        self.assertEqual(sorted(row['source'] for row in rows), sorted(walked[n] for n in HELD_NAMES))
        self.assertEqual(sorted(warnings_in(plan.stderr.decode('utf-8', errors='replace'))), sorted(warned))
        self.assertEqual([p for p in self.vault.rglob('*') if p.is_file()], [])

        # The import stores what was planned where it was planned and fails the rest with the same words.
        done = self.pelmarin('import', '--process', windows_path(inbox), check=False)
        self.assertEqual(done.returncode, 6, done.stdout.decode(errors='replace'))
        items = self.items('source_path, status, stored_path, error_message')
        self.assertEqual(sorted((source, stored) for source, status, stored, _ in items if status == 'success'),
                         sorted((row['source'], row['destination']) for row in rows))
        self.assertEqual(sorted(message for _, status, _, message in items if status == 'failed'), sorted(warned))


class ConfiguredNamesTest(ProgramRun, unittest.TestCase):
    """Roots and subfolders the configuration names, of a name that ordinary paths change."""

    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-configured-'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.app = self.scratch / 'app'
        self.pelmarin('targets', 'list')

    def test_a_template_subfolder_ending_in_a_dot_passes_over_its_items_in_the_dry_run(self):
        config = self.app / 'config.toml'
        text = config.read_text(encoding='utf-8')
        self.assertIn('subfolder = "inbox"', text)
        config.write_text(text.replace('subfolder = "inbox"', 'subfolder = "inbox."'), encoding='utf-8')
        inbox = self.scratch / 'in'
        inbox.mkdir()
        (inbox / 'a.md').write_text('# a\n', encoding='utf-8')
        (inbox / 'b.bin').write_bytes(b'b')  # matches no rule: the inbox template
        unheld = f'invalid destination path: {windows_path(self.app)}\\vault\\inbox.\\b.bin'

        table = self.pelmarin('import', '--dry-run', windows_path(inbox))
        table_out = table.stdout.decode('utf-8', errors='replace')
        self.assertEqual(warnings_in(table_out), [unheld], table_out)
        rows = [line.split('\t') for line in table_out.splitlines() if WARNING not in line][1:]
        self.assertEqual([row[0] for row in rows], [windows_path(inbox / 'a.md')], table_out)

        plan = self.pelmarin('import', '--dry-run', '--json', windows_path(inbox))
        self.assertEqual([row['source'] for row in json.loads(plan.stdout)], [windows_path(inbox / 'a.md')])
        self.assertEqual(warnings_in(plan.stderr.decode('utf-8', errors='replace')), [unheld])

        validated = self.pelmarin('config', 'validate', check=False)
        out = validated.stdout.decode('utf-8', errors='replace')
        self.assertNotEqual(validated.returncode, 0, out)
        self.assertIn("[ERROR] template 'inbox' subfolder holds a name that Windows paths change: inbox.", out)

    def test_a_root_ending_in_a_dot_is_refused_and_nothing_is_made(self):
        before = (self.app / 'config.toml').read_bytes()
        dotted = self.scratch / 'Vault.'
        for args in (('targets', 'add', 'dotted', windows_path(dotted)),
                     ('config', 'set-target', windows_path(dotted), '--name', 'dotted')):
            with self.subTest(command=args[:2]):
                done = self.pelmarin(*args, check=False)
                err = done.stderr.decode('utf-8', errors='replace')
                self.assertNotEqual(done.returncode, 0, err)
                self.assertIn("target 'dotted' root_path holds a name that Windows paths change: Vault.", err)
                self.assertFalse(dotted.exists())
                self.assertFalse((self.scratch / 'Vault').exists())
                self.assertEqual((self.app / 'config.toml').read_bytes(), before)


def main():
    global EXE
    EXE = sys.argv[1]
    suite = unittest.TestSuite([unittest.defaultTestLoader.loadTestsFromTestCase(DestinationNamesTest),
                                unittest.defaultTestLoader.loadTestsFromTestCase(ConfiguredNamesTest)])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
