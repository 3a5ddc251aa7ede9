#!/usr/bin/env python3
"""Smoke run of the Windows pelmarin.exe under Wine.

Started through wine_prefix.sh, so WINEPREFIX names the prefix made for this run. Wine shows the
Linux root as drive Z:, so the scratch folders below are handed to the program as Z:\\... paths.

  pelmarin_smoke.py smoke PELMARIN_EXE
  pelmarin_smoke.py compare PELMARIN_EXE LINUX_PELMARIN
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from wine_support import windows_path

EXE = None
LINUX_PROGRAM = None

# Lines of a stored note that name times, dates or paths of the machine that imported it.
VARYING_KEYS = re.compile(r'^(pelmarin_source|pelmarin_imported_at|created|date|imported_at): .*$', re.M)

NOTE_WITH_FRONTMATTER = '---\ntitle: "Reading list"\ntags: [books]\n---\n# Reading\n\n- Dune\n'
NOTE_WITHOUT_FRONTMATTER = '# Plain\n\nNo block above this line.\n'
NOTE_CJK = '# 会议记录\n\n讨论了导入。\n'
PNG_BYTES = bytes.fromhex('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489'
                          '0000000d49444154789c6360000002000154a24f2e0000000049454e44ae426082')


def write_inputs(folder):
    """A folder of notes and an image, the same for every run that is compared."""
    folder.mkdir(parents=True)
    (folder / 'reading.md').write_text(NOTE_WITH_FRONTMATTER, encoding='utf-8')
    (folder / 'plain.md').write_text(NOTE_WITHOUT_FRONTMATTER, encoding='utf-8')
    (folder / '会议 记录.md').write_text(NOTE_CJK, encoding='utf-8')
    (folder / '\U0001F419 octopus.md').write_text('astral name\n', encoding='utf-8')
    (folder / 'diagram.png').write_bytes(PNG_BYTES)


def run_windows(*args, env_changes=None, check=True):
    env = dict(os.environ)
    env.pop('PELMARIN_APP_DATA_DIR', None)
    env.update(env_changes or {})
    done = subprocess.run(['wine', EXE, *args], capture_output=True, env=env, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError(f'pelmarin.exe {" ".join(args)} exited {done.returncode}\n'
                             f'stdout:\n{done.stdout.decode(errors="replace")}\n'
                             f'stderr:\n{done.stderr.decode(errors="replace")}')
    return done


def stored_files(vault):
    return sorted(p.relative_to(vault).as_posix() for p in vault.rglob('*') if p.is_file())


class SmokeTest(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-smoke-'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.inputs = self.scratch / 'inputs'
        write_inputs(self.inputs)
        self.app = self.scratch / 'app'
        self.vault = self.app / 'vault'

    def pelmarin(self, *args, check=True):
        return run_windows('--app-data-dir', windows_path(self.app), *args, check=check)

    def import_inputs(self, *extra, check=True):
        return self.pelmarin('import', windows_path(self.inputs), *extra, check=check)

    def batches(self):
        return json.loads(self.pelmarin('jobs', 'list', '--json').stdout)

    def test_commands_started_together_on_a_new_app_data_folder_all_succeed(self):
        # As Explorer starts one launcher per selected file on first use: each sets up the
        # configuration and the database that the others are setting up at the same moment.
        env = dict(os.environ)
        env.pop('PELMARIN_APP_DATA_DIR', None)
        for round in range(3):
            app = self.scratch / f'together-{round}'
            started = [subprocess.Popen(['wine', EXE, '--app-data-dir', windows_path(app), 'jobs', 'list'],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                       for _ in range(3)]
            for process in started:
                out, err = process.communicate(timeout=120)
                self.assertEqual(process.returncode, 0, f'round {round}\n{out.decode(errors="replace")}'
                                                        f'{err.decode(errors="replace")}')

    def test_version(self):
        done = run_windows('version')
        self.assertEqual(done.stdout, b'pelmarin 2.1.1\n')

    def test_import_stores_notes_with_frontmatter_and_images_as_they_are(self):
        done = self.import_inputs('--process')
        self.assertIn(b'Processed items: 5', done.stdout)
        self.assertEqual(stored_files(self.vault), [
            'assets/media/diagram.png', 'notes/plain.md', 'notes/reading.md',
            'notes/会议 记录.md', 'notes/\U0001F419 octopus.md'])
        self.assertEqual((self.vault / 'assets/media/diagram.png').read_bytes(), PNG_BYTES)
        cjk = (self.vault / 'notes/会议 记录.md').read_text(encoding='utf-8')
        self.assertTrue(cjk.startswith('---\n'))
        self.assertTrue(cjk.endswith('---\n' + NOTE_CJK))
        source = windows_path(self.inputs / '会议 记录.md').replace('\\', '\\\\')
        self.assertIn(f'pelmarin_source: "{source}"\n', cjk)
        reading = (self.vault / 'notes/reading.md').read_text(encoding='utf-8')
        self.assertTrue(reading.startswith('---\ntitle: "Reading list"\n'))
        self.assertEqual(reading.count('---\n'), 2, reading)
        [batch] = self.batches()
        self.assertEqual(batch['status'], 'success')

    def test_second_import_of_the_same_files_gives_duplicates(self):
        self.import_inputs('--process')
        done = self.import_inputs('--process', check=False)
        latest = self.batches()[0]
        self.assertEqual(latest['status'], 'duplicate', done.stdout.decode(errors='replace'))
        self.assertEqual(len(stored_files(self.vault)), 5)

    def test_dry_run_plans_without_storing(self):
        rows = json.loads(self.import_inputs('--dry-run', '--json').stdout)
        planned = {pathlib.PureWindowsPath(r['source']).name: (r['action'], r['destination']) for r in rows}
        self.assertEqual(len(planned), 5)
        action, destination = planned['会议 记录.md']
        self.assertEqual(destination, windows_path(self.vault / 'notes' / '会议 记录.md'), rows)
        self.assertEqual(stored_files(self.vault), [])
        self.import_inputs('--process')
        rows = json.loads(self.import_inputs('--dry-run', '--json').stdout)
        self.assertEqual({r['action'] for r in rows}, {'skip-duplicate'})

    def test_undo_removes_what_the_batch_stored(self):
        self.import_inputs('--process')
        [batch] = self.batches()
        self.pelmarin('jobs', 'undo', batch['batch_id'])
        self.assertEqual(stored_files(self.vault), [])
        self.assertEqual(self.batches()[0]['status'], 'undone')

    def test_undo_with_the_drive_of_its_root_removed_changes_nothing(self):
        # A drive letter of this test's own (the prefix is shared by the suite's tests), taken away
        # as a removed disk would be.
        drive = pathlib.Path(os.environ['WINEPREFIX']) / 'dosdevices' / 'p:'
        disk = self.scratch / 'disk'
        (disk / 'vault').mkdir(parents=True)
        drive.symlink_to(disk)
        self.addCleanup(lambda: drive.unlink() if drive.is_symlink() else None)
        self.pelmarin('targets', 'add', 'usb', 'P:\\vault')
        self.import_inputs('--process', '--target', 'usb')
        [batch] = self.batches()
        drive.unlink()

        done = self.pelmarin('jobs', 'undo', batch['batch_id'], check=False)

        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn(b'ERROR [1]: target root not found: P:\\vault\n', done.stderr)
        self.assertEqual(self.batches()[0]['status'], 'success')
        self.assertEqual(len(stored_files(disk / 'vault')), 5)
        drive.symlink_to(disk)
        self.pelmarin('jobs', 'undo', batch['batch_id'])
        self.assertEqual(stored_files(disk / 'vault'), [])
        self.assertEqual(self.batches()[0]['status'], 'undone')

    def test_audit_reports_a_file_no_record_names(self):
        self.import_inputs('--process')
        [report] = json.loads(self.pelmarin('vault', 'audit', '--json').stdout)
        self.assertEqual(report['orphan_files'] + report['missing_files'] + report['malformed_frontmatter'], [])
        (self.vault / 'notes' / '孤儿.md').write_text('stray\n', encoding='utf-8')
        (self.vault / 'notes' / 'plain.md').unlink()
        [report] = json.loads(self.pelmarin('vault', 'audit', '--json').stdout)
        self.assertEqual(report['orphan_files'], [windows_path(self.vault / 'notes' / '孤儿.md')], report)
        self.assertEqual(len(report['missing_files']), 1, report)

    def test_config_is_created_with_defaults_in_local_app_data(self):
        run_windows('config', 'show')
        users = pathlib.Path(os.environ['WINEPREFIX']) / 'drive_c' / 'users'
        configs = list(users.glob('*/AppData/Local/pelmarin/config.toml'))
        self.assertEqual(len(configs), 1, list(users.rglob('config.toml')))
        text = configs[0].read_text(encoding='utf-8')
        user = configs[0].parts[-5]
        self.assertIn(f"app_data_dir = 'C:\\users\\{user}\\AppData\\Local\\pelmarin'", text)
        self.assertIn('[[targets]]', text)


class SameNotesAsLinuxTest(unittest.TestCase):
    """The Windows and the Linux program store the same bytes for the same input, apart from the
    lines that name times and paths."""

    def test_stored_notes_match(self):
        scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-compare-'))
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        write_inputs(scratch / 'inputs')
        run_windows('--app-data-dir', windows_path(scratch / 'win'), 'import', '--process',
                    windows_path(scratch / 'inputs'))
        env = dict(os.environ)
        env.pop('PELMARIN_APP_DATA_DIR', None)
        linux = subprocess.run([LINUX_PROGRAM, '--app-data-dir', str(scratch / 'linux'), 'import', '--process',
                                str(scratch / 'inputs')], capture_output=True, env=env, timeout=120)
        self.assertEqual(linux.returncode, 0, linux.stderr.decode(errors='replace'))

        win_vault, linux_vault = scratch / 'win' / 'vault', scratch / 'linux' / 'vault'
        self.assertEqual(stored_files(win_vault), stored_files(linux_vault))
        for name in stored_files(linux_vault):
            win_bytes = (win_vault / name).read_bytes()
            linux_bytes = (linux_vault / name).read_bytes()
            if name.endswith('.md'):
                win_bytes = VARYING_KEYS.sub(r'\1: ~', win_bytes.decode('utf-8')).encode('utf-8')
                linux_bytes = VARYING_KEYS.sub(r'\1: ~', linux_bytes.decode('utf-8')).encode('utf-8')
            self.assertEqual(win_bytes, linux_bytes, name)


def main():
    global EXE, LINUX_PROGRAM
    mode, EXE = sys.argv[1], sys.argv[2]
    if mode == 'compare':
        if len(sys.argv) < 4 or not os.access(sys.argv[3], os.X_OK):
            print('no Linux build of pelmarin given (test.sh passes build/pelmarin): comparison skipped')
            return 77
        LINUX_PROGRAM = sys.argv[3]
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(SameNotesAsLinuxTest)
    else:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(SmokeTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
