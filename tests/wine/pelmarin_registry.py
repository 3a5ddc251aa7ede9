#!/usr/bin/env python3
"""The registry entries of the Windows programs under Wine, with Wine's reg.exe as the witness.

Started through wine_prefix.sh, so WINEPREFIX names the prefix made for this run: the Explorer
menu of pelmarin.exe, pelmarin_com_reg.exe's registration and doctor, each run from a copy of the
programs in a scratch folder (Wine shows the Linux root as drive Z:).

  pelmarin_registry.py PELMARIN_EXE PELMARINW_EXE COM_REG_EXE PLATFORM_TESTS_EXE

PLATFORM_TESTS_EXE makes a key read-only ("--registry-read-only KEY") for the tests of refused
access.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from wine_support import windows_path

PELMARIN = PELMARINW = COM_REG = PLATFORM_TESTS = None

# The system's texts of the error codes, as Wine's message table words them (Windows says "The
# system cannot find the file specified." and "Access is denied.").
SYSTEM_TEXT = {2: 'File not found. (os error 2)', 5: 'Access denied. (os error 5)'}

CLSID = '{A1B2C3D4-E5F6-7890-ABCD-EF1234567890}'
CLSID_KEY = r'HKEY_CURRENT_USER\Software\Classes\CLSID' + '\\' + CLSID
VERB_KEY = r'HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin'
FILES_MENU = r'HKEY_CURRENT_USER\Software\Classes\*\shell\Pelmarin2'
FOLDERS_MENU = r'HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin2'
OLD_FOLDERS_VERB = r'HKEY_CURRENT_USER\Software\Classes\Directory\shell\Pelmarin'
MACHINE_CLSID_KEY = r'HKEY_LOCAL_MACHINE\Software\Classes\CLSID' + '\\' + CLSID
# Every key these tests write; each test starts without them.
KEYS = [CLSID_KEY, VERB_KEY, FILES_MENU, FOLDERS_MENU, OLD_FOLDERS_VERB, MACHINE_CLSID_KEY]

VALUE_LINE = re.compile(r'^    (.+?)    (REG_[A-Z_]+)    (.*)$')


def wine_env(**changes):
    env = dict(os.environ)
    env.pop('PELMARIN_APP_DATA_DIR', None)
    env.update(changes)
    return env


def wine(*args, cwd=None, env=None):
    done = subprocess.run(['wine', *map(str, args)], capture_output=True, cwd=cwd, env=env or wine_env(),
                          timeout=120)
    return done.returncode, done.stdout.decode('utf-8', 'replace'), done.stderr.decode('utf-8', 'replace')


def reg(*args):
    code, out, _ = wine('reg', *args)
    return code, out.replace('\r', '')


def reg_tree(key):
    """Every key at or below KEY with its values ({name: (type, data)}, '' for the default value),
    or None when the key does not exist."""
    code, out = reg('query', key, '/s')
    if code != 0:
        return None
    tree, current = {}, None
    for line in out.split('\n'):
        if line.startswith('HKEY_'):
            current = tree.setdefault(line, {})
        elif (m := VALUE_LINE.match(line)) and current is not None:
            name = '' if m.group(1) == '(Default)' else m.group(1)
            current[name] = (m.group(2), m.group(3))
    return tree


def sz(text):
    return ('REG_SZ', text)


def reg_add(key, name, data, kind='REG_SZ'):
    args = ['add', key, '/f', '/t', kind, '/d', data] + (['/ve'] if name == '' else ['/v', name])
    code, out = reg(*args)
    assert code == 0, out


def make_read_only(key):
    # Wine keeps a key's security only in its running server, which wine_prefix.sh keeps alive
    # for the whole run; the key's rights are gone once the server ends.
    relative = key.split('\\', 1)[1]
    code, _, err = wine(PLATFORM_TESTS, '--registry-read-only', relative)
    assert code == 0, err


class RegistryTestCase(unittest.TestCase):
    def setUp(self):
        self.clear_keys()
        self.addCleanup(self.clear_keys)
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-registry-'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.app = self.scratch / 'app'

    @staticmethod
    def clear_keys():
        for key in KEYS:
            reg('delete', key, '/f')

    def programs(self, folder, *names, extra=()):
        """Copies of the named programs (pelmarin.exe, pelmarinw.exe, pelmarin_com_reg.exe) in a
        folder of the scratch folder, with the empty files EXTRA beside them."""
        sources = {'pelmarin.exe': PELMARIN, 'pelmarinw.exe': PELMARINW, 'pelmarin_com_reg.exe': COM_REG}
        where = self.scratch / folder
        where.mkdir(parents=True, exist_ok=True)
        for name in names:
            shutil.copy(sources[name], where / name)
        for name in extra:
            (where / name).write_bytes(b'')
        return where

    def pelmarin(self, program, *args, env=None):
        return wine(program, '--app-data-dir', windows_path(self.app), *args, env=env)


def menu_lines(exe, settings_exe, icon_line=''):
    lines = ''
    for root in ('*', 'Directory'):
        lines += f'Registered: HKCU\\Software\\Classes\\{root}\\shell\\Pelmarin2\n'
        lines += f'  [01import] "{exe}" explorer run-import "%1"\n'
        lines += f'  [02queue] "{exe}" explorer run-import --queue-only "%1"\n'
        lines += f'  [03settings] cmd.exe /c start "" "{settings_exe}" tui\n'
        lines += icon_line
    return lines


def menu_tree(root, exe, settings_exe, icon=None):
    top = {'MUIVerb': sz('Pelmarin'), 'subcommands': sz('')}
    if icon is not None:
        top['Icon'] = sz(icon)
    return {
        root: top,
        root + r'\shell': {},
        root + r'\shell\01import': {'': sz('Import')},
        root + r'\shell\01import\command': {'': sz(f'"{exe}" explorer run-import "%1"')},
        root + r'\shell\02queue': {'': sz('Queue')},
        root + r'\shell\02queue\command': {'': sz(f'"{exe}" explorer run-import --queue-only "%1"')},
        root + r'\shell\03settings': {'': sz('Settings...')},
        root + r'\shell\03settings\command': {'': sz(f'cmd.exe /c start "" "{settings_exe}" tui')},
    }


class ExplorerMenuTest(RegistryTestCase):
    def test_install_beside_the_windowless_program_registers_it_with_its_icon(self):
        folder = self.programs('apps', 'pelmarin.exe', 'pelmarinw.exe', extra=['pelmarin.ico'])
        exe, settings, icon = (windows_path(folder / n) for n in ('pelmarinw.exe', 'pelmarin.exe', 'pelmarin.ico'))
        code, out, err = self.pelmarin(folder / 'pelmarin.exe', 'explorer', 'install')
        self.assertEqual(code, 0, err)
        self.assertEqual(out, menu_lines(exe, settings, f'Icon: {icon}\n'))
        self.assertEqual(reg_tree(FILES_MENU), menu_tree(FILES_MENU, exe, settings, icon))
        self.assertEqual(reg_tree(FOLDERS_MENU), menu_tree(FOLDERS_MENU, exe, settings, icon))

    def test_alone_the_console_program_registers_itself_and_the_old_verbs_and_icon_go(self):
        self.pelmarin(self.programs('with icon', 'pelmarin.exe', extra=['pelmarin.ico']) / 'pelmarin.exe',
                      'explorer', 'install')
        reg_add(VERB_KEY + r'\command', '', 'old verb')
        reg_add(OLD_FOLDERS_VERB, '', 'old verb')
        reg_add(CLSID_KEY, '', 'Pelmarin Explorer Command')

        folder = self.programs('solo', 'pelmarin.exe')
        exe = windows_path(folder / 'pelmarin.exe')
        code, out, err = self.pelmarin(folder / 'pelmarin.exe', 'explorer', 'install', '--queue-only')
        self.assertEqual(code, 0, err)
        self.assertEqual(out, menu_lines(exe, exe))
        self.assertEqual(reg_tree(FILES_MENU), menu_tree(FILES_MENU, exe, exe))
        self.assertEqual(reg_tree(FOLDERS_MENU), menu_tree(FOLDERS_MENU, exe, exe))
        self.assertIsNone(reg_tree(VERB_KEY))
        self.assertIsNone(reg_tree(OLD_FOLDERS_VERB))
        self.assertEqual(reg_tree(CLSID_KEY), {CLSID_KEY: {'': sz('Pelmarin Explorer Command')}})

    def test_given_paths_are_written_as_given_with_quotes_escaped(self):
        folder = self.programs('apps', 'pelmarin.exe')
        code, out, err = self.pelmarin(folder / 'pelmarin.exe', 'explorer', 'install',
                                       '--exe-path', r'C:\odd"name\pelmarinw.exe', '--icon-path', r'C:\no\such.ico')
        self.assertEqual(code, 0, out + err)
        exe, settings = r'C:\odd\"name\pelmarinw.exe', r'C:\odd\"name\pelmarin.exe'
        self.assertEqual(out, menu_lines(exe, settings, 'Icon: C:\\no\\such.ico\n'))
        self.assertEqual(reg_tree(FOLDERS_MENU), menu_tree(FOLDERS_MENU, exe, settings, r'C:\no\such.ico'))

    def test_uninstall_removes_the_menus_and_the_old_verbs_and_succeeds_twice(self):
        folder = self.programs('apps', 'pelmarin.exe', 'pelmarinw.exe')
        self.assertEqual(self.pelmarin(folder / 'pelmarin.exe', 'explorer', 'install')[0], 0)
        reg_add(VERB_KEY, '', 'old verb')
        for program in ('pelmarinw.exe', 'pelmarin.exe'):
            code, out, err = self.pelmarin(folder / program, 'explorer', 'uninstall')
            self.assertEqual((code, out), (0, 'Removed Explorer context-menu entries\n'), err)
        for key in (FILES_MENU, FOLDERS_MENU, VERB_KEY):
            self.assertIsNone(reg_tree(key), key)

    def test_a_read_only_folder_menu_ends_the_install_after_the_files_menu(self):
        folder = self.programs('apps', 'pelmarin.exe', 'pelmarinw.exe')
        reg_add(FOLDERS_MENU, 'MUIVerb', 'locked')
        make_read_only(FOLDERS_MENU)
        self.addCleanup(self.pelmarin, folder / 'pelmarin.exe', 'explorer', 'uninstall')
        code, out, err = self.pelmarin(folder / 'pelmarin.exe', 'explorer', 'install')
        self.assertEqual((code, out), (1, ''))
        self.assertEqual(err, 'ERROR [1]: failed to create HKCU\\Software\\Classes\\Directory\\shell\\Pelmarin2: '
                              + SYSTEM_TEXT[5] + '\n')
        exe, settings = windows_path(folder / 'pelmarinw.exe'), windows_path(folder / 'pelmarin.exe')
        self.assertEqual(reg_tree(FILES_MENU), menu_tree(FILES_MENU, exe, settings))
        self.assertEqual(reg_tree(FOLDERS_MENU), {FOLDERS_MENU: {'MUIVerb': sz('locked')}})

        # The key may still be removed, so uninstall repairs what the install left.
        self.assertEqual(self.pelmarin(folder / 'pelmarin.exe', 'explorer', 'uninstall')[0], 0)
        self.assertIsNone(reg_tree(FILES_MENU))
        self.assertIsNone(reg_tree(FOLDERS_MENU))

    def test_com_feasibility_finds_the_apartment(self):
        folder = self.programs('apps', 'pelmarin.exe')
        code, out, err = self.pelmarin(folder / 'pelmarin.exe', 'explorer', 'com-feasibility')
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split('\n')[:3], ['Windows 11 Explorer COM feasibility probe', 'Platform: windows',
                                               'COM apartment init: ok'])

    def test_run_import_is_refused_by_the_console_program(self):
        folder = self.programs('apps', 'pelmarin.exe')
        code, out, err = self.pelmarin(folder / 'pelmarin.exe', 'explorer', 'run-import', r'C:\x.md')
        self.assertEqual((code, out), (1, ''))
        self.assertEqual(err, 'ERROR [1]: explorer run-import is only intended for the hidden GUI launcher\n')


class ComRegistrationTest(RegistryTestCase):
    def com_reg(self, folder, *args, cwd=None):
        return wine(folder / 'pelmarin_com_reg.exe', *args, cwd=cwd)

    def installed(self, dll, exe, icon=None):
        verb = {'': sz('Add to Pelmarin'), 'ExplorerCommandHandler': sz(CLSID)}
        if icon is not None:
            verb['Icon'] = sz(icon)
        return {
            CLSID_KEY: {'': sz('Pelmarin Explorer Command')},
            CLSID_KEY + r'\InprocServer32': {'': sz(dll), 'ThreadingModel': sz('Apartment')},
        }, {
            VERB_KEY: verb,
            VERB_KEY + r'\command': {'': sz(f'"{exe}" import --process "%1"')},
        }

    def test_install_status_and_uninstall_from_the_tools_folder(self):
        folder = self.programs('tool dir', 'pelmarin_com_reg.exe', extra=['pelmarin_com.dll', 'pelmarin.ico'])
        dll, exe, icon = (windows_path(folder / n) for n in ('pelmarin_com.dll', 'pelmarin.exe', 'pelmarin.ico'))
        self.assertEqual(self.com_reg(folder, 'install'), (0, f'COM DLL registered (HKCU): {dll}\n', ''))
        self.assertEqual((reg_tree(CLSID_KEY), reg_tree(VERB_KEY)), self.installed(dll, exe, icon))

        self.assertEqual(self.com_reg(folder, 'status'),
                         (0, f'COM registration: registered\nDLL path: {dll}\nExplorer verb: Add to Pelmarin\n'
                             f'ExplorerCommandHandler: {CLSID}\n', ''))
        for _ in range(2):
            self.assertEqual(self.com_reg(folder, 'uninstall'), (0, 'COM registration removed\n', ''))
        self.assertIsNone(reg_tree(CLSID_KEY))
        self.assertIsNone(reg_tree(VERB_KEY))
        self.assertEqual(self.com_reg(folder, 'status'),
                         (0, 'COM registration: not registered\nExplorer verb: not registered\n', ''))

    def test_a_missing_library_stops_before_any_write(self):
        folder = self.programs('tool', 'pelmarin_com_reg.exe')
        dll = windows_path(folder / 'pelmarin_com.dll')
        self.assertEqual(self.com_reg(folder, 'install'), (1, '', f'ERROR: DLL not found at {dll}\n'))
        self.assertEqual(self.com_reg(folder, 'install', '--dll', r'C:\no\such.dll'),
                         (1, '', 'ERROR: DLL not found at C:\\no\\such.dll\n'))
        self.assertIsNone(reg_tree(CLSID_KEY))
        self.assertIsNone(reg_tree(VERB_KEY))

    def test_relative_paths_are_written_absolute_and_a_missing_program_is_accepted(self):
        folder = self.programs('tool', 'pelmarin_com_reg.exe')
        work = self.scratch / 'work'
        (work / 'lib').mkdir(parents=True)
        (work / 'lib' / 'custom.dll').write_bytes(b'')
        (work / 'pelmarin.ico').write_bytes(b'')
        code, out, err = self.com_reg(folder, 'install', '--dll', r'lib\custom.dll', '--exe', r'bin\pelmarin.exe',
                                      cwd=work)
        self.assertEqual(code, 0, err)
        dll = windows_path(work / 'lib' / 'custom.dll')
        self.assertEqual(out, f'COM DLL registered (HKCU): {dll}\n')
        # No icon beside the tool: the one in the current folder is taken, and written absolute.
        self.assertEqual((reg_tree(CLSID_KEY), reg_tree(VERB_KEY)),
                         self.installed(dll, windows_path(work / 'bin' / 'pelmarin.exe'),
                                        windows_path(work / 'pelmarin.ico')))

    def test_a_second_install_keeps_an_icon_it_cannot_find(self):
        folder = self.programs('tool', 'pelmarin_com_reg.exe', extra=['pelmarin_com.dll', 'pelmarin.ico'])
        self.assertEqual(self.com_reg(folder, 'install')[0], 0)
        (folder / 'pelmarin.ico').unlink()
        self.assertEqual(self.com_reg(folder, 'install', '--exe', r'D:\other\pelmarin.exe')[0], 0)
        self.assertEqual((reg_tree(CLSID_KEY), reg_tree(VERB_KEY)),
                         self.installed(windows_path(folder / 'pelmarin_com.dll'), r'D:\other\pelmarin.exe',
                                        windows_path(folder / 'pelmarin.ico')))

    def test_a_read_only_verb_command_key_stops_install_there(self):
        folder = self.programs('tool', 'pelmarin_com_reg.exe', extra=['pelmarin_com.dll'])
        reg_add(VERB_KEY + r'\command', '', 'locked')
        make_read_only(VERB_KEY + r'\command')
        self.addCleanup(self.com_reg, folder, 'uninstall')
        self.assertEqual(self.com_reg(folder, 'install'),
                         (1, '', 'ERROR: failed to create verb command key: ' + SYSTEM_TEXT[5] + '\n'))
        clsid, verb = self.installed(windows_path(folder / 'pelmarin_com.dll'), '')
        verb[VERB_KEY + r'\command'] = {'': sz('locked')}
        self.assertEqual((reg_tree(CLSID_KEY), reg_tree(VERB_KEY)), (clsid, verb))
        self.assertEqual(self.com_reg(folder, 'uninstall')[0], 0)
        self.assertIsNone(reg_tree(VERB_KEY))

    def test_status_after_the_menu_install_and_for_all_users(self):
        tool = self.programs('tool', 'pelmarin_com_reg.exe', extra=['pelmarin_com.dll'])
        apps = self.programs('apps', 'pelmarin.exe')
        self.assertEqual(self.com_reg(tool, 'install')[0], 0)
        self.assertEqual(self.pelmarin(apps / 'pelmarin.exe', 'explorer', 'install')[0], 0)
        dll = windows_path(tool / 'pelmarin_com.dll')
        self.assertEqual(self.com_reg(tool, 'status')[1],
                         f'COM registration: registered\nDLL path: {dll}\nExplorer verb: not registered\n')

        # A registration for every user is seen through HKEY_CLASSES_ROOT; Wine's user may
        # delete it, so uninstall does.
        self.assertEqual(self.com_reg(tool, 'uninstall')[0], 0)
        reg_add(MACHINE_CLSID_KEY + r'\InprocServer32', '', r'C:\Program Files\pelmarin_com.dll')
        self.assertEqual(self.com_reg(tool, 'status')[1],
                         'COM registration: registered\nDLL path: C:\\Program Files\\pelmarin_com.dll\n'
                         'Explorer verb: not registered\n')
        self.assertEqual(self.com_reg(tool, 'uninstall'), (0, 'COM registration removed\n', ''))
        self.assertIsNone(reg_tree(MACHINE_CLSID_KEY))

    def test_command_line_errors(self):
        folder = self.programs('tool', 'pelmarin_com_reg.exe')
        code, out, err = self.com_reg(folder)
        self.assertEqual((code, out), (2, ''))
        self.assertIn('Register/unregister Pelmarin Windows 11 Explorer COM DLL', err)
        code, out, err = self.com_reg(folder, '--version')
        self.assertEqual((code, out), (2, ''))
        self.assertIn('--version', err)
        code, out, err = self.com_reg(folder, 'install', '--help')
        self.assertEqual(code, 0, err)
        self.assertIn('Path to pelmarin.exe (used for the fallback shell command)', out)
        self.assertIsNone(reg_tree(CLSID_KEY))


class DoctorTest(RegistryTestCase):
    def test_a_fresh_folder_fixed_and_then_with_the_menu(self):
        folder = self.programs('bin', 'pelmarin.exe')
        program = folder / 'pelmarin.exe'
        env = wine_env(WINEPATH=windows_path(folder))
        app, vault = windows_path(self.app), windows_path(self.app / 'vault')
        heading = (f'Config dir: {app}\nDatabase: {app}\\data\\pelmarin.db\n[OK] Config file: {app}\\config.toml\n'
                   f'[OK] Database schema: Schema version: 7 (up to date)\nDefault target: default\nPath: {vault}\n')
        menu_warning = '[WARN] Explorer context menu: not registered\n  Hint: Run: pelmarin explorer install\n'

        code, out, err = self.pelmarin(program, 'doctor', env=env)
        self.assertEqual((code, err), (1, ''))
        self.assertEqual(out, heading + f'[FAIL] Target directory: missing: {vault}\n'
                         '  Hint: Run: pelmarin doctor --fix or pelmarin config set-target <existing-directory>\n'
                         + menu_warning + '[OK] PATH: pelmarin found\n')

        code, out, err = self.pelmarin(program, 'doctor', '--fix', env=env)
        self.assertEqual((code, err), (0, ''))
        self.assertEqual(out, heading + f'[OK] Target directory: {vault}\n' + menu_warning + '[OK] PATH: pelmarin found\n')
        self.assertEqual(list((self.app / 'vault').iterdir()), [])

        self.assertEqual(self.pelmarin(program, 'explorer', 'install')[0], 0)
        code, out, err = self.pelmarin(program, 'doctor')
        self.assertEqual((code, err), (0, ''))
        self.assertEqual(out, heading + f'[OK] Target directory: {vault}\n[OK] Explorer context menu: registered\n'
                         '[WARN] PATH: pelmarin not found on PATH\n'
                         '  Hint: Add %LOCALAPPDATA%\\Programs\\pelmarin to your PATH\n')


def main():
    global PELMARIN, PELMARINW, COM_REG, PLATFORM_TESTS
    PELMARIN, PELMARINW, COM_REG, PLATFORM_TESTS = sys.argv[1:5]
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (ExplorerMenuTest, ComRegistrationTest, DoctorTest))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
