#!/usr/bin/env python3
"""The Windows service, the Explorer import launcher and the tray of the real programs under Wine.

Started through wine_prefix.sh, so WINEPREFIX names the prefix made for this run; Wine's own
service control manager (services.exe) runs the service. Wine shows the Linux root as drive Z:.

  pelmarin_desktop.py service PELMARIN_EXE
  pelmarin_desktop.py launcher PELMARINW_EXE PELMARIN_EXE
  pelmarin_desktop.py tray PELMARINW_EXE TRAY_CONTROL_EXE
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

from wine_support import windows_path, eventually

PROGRAMS = {}
RUN_KEY = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Run'


def program_env(extra=None):
    env = dict(os.environ)
    env.pop('PELMARIN_APP_DATA_DIR', None)
    env.pop('PELMARIN_LOG', None)
    env.update(extra or {})
    return env


def run(program, *args, env=None, timeout=120):
    done = subprocess.run(['wine', program, *args], capture_output=True, env=program_env(env), timeout=timeout)
    done.out = done.stdout.decode('utf-8', errors='replace').replace('\r\n', '\n')
    done.err = done.stderr.decode('utf-8', errors='replace').replace('\r\n', '\n')
    return done


def read_logs(folder):
    logs = folder / 'logs'
    if not logs.is_dir():
        return ''
    return ''.join(p.read_text(encoding='utf-8', errors='replace') for p in sorted(logs.iterdir()) if p.is_file())


class DesktopCase(unittest.TestCase):
    def setUp(self):
        self.scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-desktop-'))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.app = self.scratch / 'app'
        self.inbox = self.scratch / 'inbox'
        self.inbox.mkdir()

    def pelmarin(self, *args, env=None):
        return run(PROGRAMS['pelmarin'], '--app-data-dir', windows_path(self.app), *args, env=env)

    def note(self, name, text):
        path = self.inbox / name
        path.write_text(text, encoding='utf-8')
        return path

    def batches(self):
        done = self.pelmarin('jobs', 'list', '--json')
        self.assertEqual(done.returncode, 0, done.err)
        return json.loads(done.stdout)


class ServiceTest(DesktopCase):
    """Install, start, feed, stop and remove the service through Wine's service control manager."""

    def service(self, subcommand):
        return self.pelmarin('service', subcommand)

    def status(self):
        return self.service('status').out

    def tearDown(self):
        # A service left behind by a failed test would keep the shared prefix busy.
        if self.status() != 'Service status: not installed\n':
            self.service('uninstall')

    def test_install_start_feed_stop_and_remove(self):
        self.assertEqual(self.status(), 'Service status: not installed\n')
        installed = self.service('install')
        self.assertEqual(installed.returncode, 0, installed.err)
        self.assertEqual(installed.out, f"Installed service 'Pelmarin' for app data {windows_path(self.app)}\n")
        twice = self.service('install')
        self.assertEqual(twice.returncode, 1)
        self.assertTrue(twice.err.startswith('ERROR [1]: IO error in winapi call: '), twice.err)
        self.assertTrue(twice.err.endswith('(os error 1073)\n'), twice.err)
        self.assertEqual(self.status(), 'Service status: stopped\n')
        self.assertEqual(self.service('stop').out, "Service 'Pelmarin' is already stopped.\n")

        started = self.service('start')
        self.assertEqual(started.returncode, 0, started.err)
        self.assertEqual(started.out, "Service 'Pelmarin' started.\n")
        self.assertEqual(self.status(), 'Service status: running\n')
        again = self.service('start')
        self.assertEqual(again.returncode, 1)
        self.assertTrue(again.err.endswith('(os error 1056)\n'), again.err)

        # A file queued by another process is imported by the running service.
        queued = self.pelmarin('import', windows_path(self.note('for-service.md', '# Queued for the service\n')))
        self.assertEqual(queued.returncode, 0, queued.err)
        self.assertTrue(eventually(lambda: [b['status'] for b in self.batches()] == ['success']),
                        self.batches())
        self.assertTrue((self.app / 'vault' / 'notes' / 'for-service.md').is_file())

        stopped = self.service('stop')
        self.assertEqual(stopped.returncode, 0, stopped.err)
        self.assertEqual(stopped.out, "Service 'Pelmarin' stopped.\n")
        self.assertEqual(self.status(), 'Service status: stopped\n')
        self.assertEqual(self.service('stop').out, "Service 'Pelmarin' is already stopped.\n")

        # The service wrote its own daily log in the app-data folder it was installed for.
        log = read_logs(self.app)
        self.assertIn('pelmarin::agent::worker: item imported', log)
        self.assertNotIn('service loop failed', log)

        # Removing a running service stops it first.
        self.assertEqual(self.service('start').returncode, 0)
        removed = self.service('uninstall')
        self.assertEqual(removed.returncode, 0, removed.err)
        self.assertEqual(removed.out, "Service 'Pelmarin' removed.\n")
        self.assertEqual(self.status(), 'Service status: not installed\n')
        gone = self.service('uninstall')
        self.assertEqual(gone.returncode, 1)
        self.assertTrue(gone.err.endswith('(os error 1060)\n'), gone.err)

    def test_a_pid_file_naming_a_live_process_keeps_no_watcher_out(self):
        # A live process that holds no lock on this folder's pid file: a watcher of another folder.
        other_app = self.scratch / 'other-app'
        other_inbox = self.scratch / 'other-inbox'
        other_inbox.mkdir()
        bystander = subprocess.Popen(['wine', PROGRAMS['pelmarin'], '--app-data-dir', windows_path(other_app), 'watch',
                                      '--path', windows_path(other_inbox)], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=program_env())
        other_pid_file = other_app / 'pelmarin-watch.pid'
        self.assertTrue(eventually(lambda: other_pid_file.is_file() and other_pid_file.read_text(encoding='ascii')))
        live = other_pid_file.read_text(encoding='ascii')

        def end_bystander():
            run('taskkill', '/F', '/PID', live)
            bystander.wait(timeout=60)
        self.addCleanup(end_bystander)

        watched = self.scratch / 'watched'
        watched.mkdir()
        installed = self.service('install')
        self.assertEqual(installed.returncode, 0, (installed.out, installed.err))
        config = self.app / 'config.toml'
        text = config.read_text(encoding='utf-8').replace('watch_in_service = false', 'watch_in_service = true')
        config.write_text(text + f"\n[[watch]]\npath = '{windows_path(watched)}'\ndebounce_secs = 1\n",
                          encoding='utf-8')
        pid_file = self.app / 'pelmarin-watch.pid'
        pid_file.write_text(live, encoding='ascii')

        started = self.service('start')
        self.assertEqual(started.returncode, 0, started.err)
        self.assertTrue(eventually(lambda: 'watcher started with 1 path(s)' in read_logs(self.app)), read_logs(self.app))
        self.assertNotEqual(pid_file.read_text(encoding='ascii'), live)
        (watched / 'dropped.md').write_text('# Dropped for the service\n', encoding='utf-8')
        self.assertTrue(eventually(lambda: [b['status'] for b in self.batches()] == ['success']), read_logs(self.app))

        stopped = self.service('stop')
        self.assertEqual(stopped.returncode, 0, stopped.err)
        self.assertFalse(pid_file.exists())
        log = read_logs(self.app)
        self.assertIn('watcher received shutdown signal', log)
        self.assertNotIn('watcher thread exited with error', log)

    def test_broken_configuration_stops_the_service_with_a_service_specific_error(self):
        installed = self.service('install')
        self.assertEqual(installed.returncode, 0, (installed.out, installed.err))
        (self.app / 'config.toml').write_text('this is [not toml\n', encoding='utf-8')
        # sc starts it without waiting: the service reports Running and then, at once, Stopped.
        run('sc', 'start', 'Pelmarin')
        query = {}

        def stopped():
            query['text'] = run('sc', 'query', 'Pelmarin').out
            return 'STOPPED' in query['text'] and 'service loop failed' in read_logs(self.app)

        self.assertTrue(eventually(stopped), query.get('text'))
        self.assertRegex(query['text'], r'WIN32_EXIT_CODE\s*:\s*1066\b')
        self.assertRegex(query['text'], r'SERVICE_EXIT_CODE\s*:\s*1\b')
        self.assertIn('ERROR pelmarin::service::imp: service loop failed error="failed to load or initialize config in '
                      + windows_path(self.app).replace('\\', '\\\\'), read_logs(self.app))

    def test_a_run_started_from_a_shell_cannot_reach_the_dispatcher(self):
        # Named to run before any service has run: for a moment after a service process ends,
        # Wine's manager still lets any process take over that process's control pipe.
        for name in ('pelmarin', 'pelmarinw'):
            done = run(PROGRAMS[name], '--app-data-dir', windows_path(self.app), 'service', 'run')
            self.assertEqual(done.returncode, 1, name)
            self.assertTrue(done.err.startswith('ERROR [1]: IO error in winapi call: '), done.err)
            self.assertTrue(done.err.endswith('(os error 1063)\n'), done.err)


class LauncherTest(DesktopCase):
    """`pelmarinw explorer run-import`. Wine has no toast runtime: every toast fails to show, which
    the launcher drops, so what is left to see is the queue, the exit code and the error line."""

    def launch(self, *args):
        return run(PROGRAMS['pelmarinw'], '--app-data-dir', windows_path(self.app), 'explorer', 'run-import', *args,
                   env={'NO_COLOR': '1'})

    def test_queue_only_then_import_then_duplicate(self):
        note = self.note('clicked.md', '# Clicked in Explorer\n')
        queued = self.launch('--queue-only', windows_path(note))
        self.assertEqual(queued.returncode, 0, queued.err)
        self.assertEqual(queued.err, '')
        [batch] = self.batches()
        self.assertEqual(batch['status'], 'queued')

        # Processing drains the whole queue, the batch queued before included.
        imported = self.launch(windows_path(self.note('other.txt', 'another file\n')))
        self.assertEqual(imported.returncode, 0, imported.err)
        self.assertIn('Processed items: 2\n', imported.out)
        self.assertEqual({b['status'] for b in self.batches()}, {'success'})
        self.assertTrue((self.app / 'vault' / 'notes' / 'clicked.md').is_file())

        again = self.launch(windows_path(note))
        self.assertEqual(again.returncode, 0, again.err)
        self.assertEqual(self.batches()[0]['status'], 'duplicate')

    def test_failed_items_end_with_6_or_1(self):
        self.batches()  # writes the default configuration
        config = self.app / 'config.toml'
        config.write_text(config.read_text(encoding='utf-8').replace('max_file_size_mb = 512', 'max_file_size_mb = 1'),
                          encoding='utf-8')
        mixed = self.inbox / 'mixed'
        mixed.mkdir()
        (mixed / 'big.md').write_bytes(b'x' * (1024 * 1024 + 1))
        (mixed / 'small.md').write_text('# Small\n', encoding='utf-8')
        done = self.launch(windows_path(mixed))
        self.assertEqual(done.returncode, 6, done.out + done.err)
        self.assertEqual(done.err, '')

        only_big = self.inbox / 'only-big'
        only_big.mkdir()
        (only_big / 'huge.md').write_bytes(b'y' * (2 * 1024 * 1024))
        done = self.launch(windows_path(only_big))
        self.assertEqual(done.returncode, 1, done.out + done.err)
        self.assertEqual(done.err, '')

    def test_failures_before_processing_end_with_the_error_line_and_1(self):
        missing = windows_path(self.inbox / 'nowhere.md')
        cases = [((), 'ERROR [1]: no input paths provided\n'),
                 (('--queue-only',), 'ERROR [1]: no input paths provided\n'),
                 ((missing,), f'ERROR [1]: failed to scan path {missing}: input path does not exist: {missing}\n')]
        for args, error in cases:
            with self.subTest(args=args):
                done = self.launch(*args)
                self.assertEqual(done.returncode, 1, done.out + done.err)
                self.assertEqual(done.err, error)
        self.assertEqual(self.batches(), [])


class TrayTest(DesktopCase):
    """`pelmarinw tray` on Wine's null display driver: the hidden window and its message loop work;
    the notification area does not exist, so the icon's add fails, which the tray ignores."""

    @classmethod
    def setUpClass(cls):
        run('reg', 'add', r'HKCU\Software\Wine\Drivers', '/v', 'Graphics', '/d', 'null', '/f')
        cls.bring_up_desktop()

    @staticmethod
    def bring_up_desktop():
        # The first window of a prefix starts Wine's desktop process, and a window asked for while
        # that is still coming up fails ("CreateWindowExW failed"). A throwaway tray brings the
        # desktop up, so that the tests see a tray start as it does on a running system.
        scratch = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-desktop-'))
        try:
            for _ in range(3):
                # A file, not a pipe: the desktop process inherits the first window's output.
                with open(scratch / 'tray.out', 'wb') as out:
                    tray = subprocess.Popen(['wine', PROGRAMS['pelmarinw'], '--app-data-dir',
                                             windows_path(scratch / 'app'), 'tray'], stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=subprocess.STDOUT,
                                            env=program_env({'PELMARIN_LOG': 'info'}))
                eventually(lambda: tray.poll() is not None or 'tray started' in read_logs(scratch / 'app'))
                if tray.poll() is None:
                    run('taskkill', '/IM', 'pelmarinw.exe')
                    try:
                        tray.wait(timeout=30)
                    except subprocess.TimeoutExpired:
                        tray.kill()
                    return
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        run('reg', 'delete', r'HKCU\Software\Wine\Drivers', '/v', 'Graphics', '/f')

    def start_tray(self, program=None, env=None):
        # Output to files, not pipes: the desktop process that the first window starts inherits them.
        out = open(self.scratch / 'tray.out', 'wb')
        self.addCleanup(out.close)
        tray = subprocess.Popen(['wine', program or PROGRAMS['pelmarinw'], '--app-data-dir', windows_path(self.app),
                                 'tray'], stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                env=program_env({'PELMARIN_LOG': 'info', **(env or {})}))
        self.addCleanup(lambda: tray.poll() is None and tray.kill())
        return tray

    def control(self, *line):
        done = run(PROGRAMS['tray_control'], *line)
        self.assertEqual(done.returncode, 0, done.err)

    def run_value(self):
        done = run('reg', 'query', RUN_KEY, '/v', 'Pelmarin')
        return done.out if done.returncode == 0 else None

    def tray_state(self, tray):
        return (tray.poll(), (self.scratch / 'tray.out').read_bytes(), read_logs(self.app))

    def logged(self, text):
        return eventually(lambda: text in read_logs(self.app))

    def close_tray(self, tray):
        # taskkill without /F sends WM_CLOSE to the process's top-level windows: the hidden one.
        run('taskkill', '/IM', 'pelmarinw.exe')
        return tray.wait(timeout=30)

    def test_runs_hidden_until_its_window_is_closed(self):
        tray = self.start_tray()
        self.assertTrue(self.logged('INFO pelmarin::tray: Pelmarin tray started (0 watch dir(s))'), self.tray_state(tray))
        self.assertIsNone(tray.poll())
        self.assertEqual(self.close_tray(tray), 0, (self.scratch / 'tray.out').read_bytes())
        log = read_logs(self.app)
        self.assertIn('INFO pelmarin::tray: tray window destroyed', log)
        self.assertIn('INFO pelmarin::tray: Pelmarin tray exiting', log)
        self.assertNotIn('ERROR', log)

    def test_ends_while_its_watcher_runs(self):
        self.batches()  # writes the default configuration
        watched = self.scratch / 'watched'
        watched.mkdir()
        config = self.app / 'config.toml'
        config.write_text(config.read_text(encoding='utf-8') +
                          f"\n[[watch]]\npath = '{windows_path(watched)}'\ndebounce_secs = 1\n", encoding='utf-8')
        tray = self.start_tray()
        self.assertTrue(self.logged('Pelmarin tray started (1 watch dir(s))'), self.tray_state(tray))
        self.assertTrue(self.logged('watcher started with 1 path(s)'), self.tray_state(tray))
        self.assertTrue((self.app / 'pelmarin-watch.pid').is_file())
        self.assertEqual(self.close_tray(tray), 0, (self.scratch / 'tray.out').read_bytes())
        self.assertIn('Pelmarin tray exiting', read_logs(self.app))


    def test_menu_commands_settings_autostart_and_quit(self):
        # The tray runs from a folder of its own, beside a stand-in for the console program.
        bin_folder = self.scratch / 'bin'
        bin_folder.mkdir()
        shutil.copy(PROGRAMS['pelmarinw'], bin_folder / 'pelmarinw.exe')
        shutil.copy(PROGRAMS['tray_control'], bin_folder / 'pelmarin.exe')
        settings_log = self.scratch / 'settings.log'
        run('reg', 'delete', RUN_KEY, '/v', 'Pelmarin', '/f')
        self.addCleanup(run, 'reg', 'delete', RUN_KEY, '/v', 'Pelmarin', '/f')
        tray = self.start_tray(str(bin_folder / 'pelmarinw.exe'),
                               {'PELMARIN_TEST_SETTINGS_LOG': windows_path(settings_log)})
        self.assertTrue(self.logged('Pelmarin tray started (0 watch dir(s))'), self.tray_state(tray))

        # Settings from the menu and a double-click on the icon each start the console program.
        self.control('command', '1001')
        self.control('dblclick')
        console = windows_path(bin_folder / 'pelmarin.exe')
        self.assertTrue(eventually(lambda: read_logs(self.app).count(f'opened settings TUI: {console}') == 2),
                        read_logs(self.app))
        self.assertTrue(eventually(lambda: settings_log.is_file() and settings_log.read_text() == 'tui\ntui\n'))

        # Auto-start writes the Run value for this program, and the second click removes it.
        self.control('command', '1002')
        expected = f'"{windows_path(bin_folder / "pelmarinw.exe")}" tray'
        self.assertTrue(eventually(lambda: expected in (self.run_value() or '')), self.run_value())
        self.control('command', '1002')
        self.assertTrue(eventually(lambda: self.run_value() is None), self.run_value())

        # The menu and Explorer's restart need a notification area to be seen; the tray must
        # come through them and still answer.
        self.control('menu')
        self.control('taskbar-created')
        self.control('command', '1003')
        self.assertEqual(tray.wait(timeout=30), 0, (self.scratch / 'tray.out').read_bytes())
        log = read_logs(self.app)
        for line in ('menu command: id=1002', 'menu command: id=1003', 'tray window destroyed', 'Pelmarin tray exiting'):
            self.assertIn(line, log)
        self.assertNotIn('ERROR', log)


def main():
    mode = sys.argv[1]
    if mode == 'service':
        PROGRAMS['pelmarin'] = sys.argv[2]
        PROGRAMS['pelmarinw'] = str(pathlib.Path(sys.argv[2]).with_name('pelmarinw.exe'))
        cases = ServiceTest
    elif mode == 'tray':
        PROGRAMS['pelmarinw'], PROGRAMS['tray_control'] = sys.argv[2], sys.argv[3]
        PROGRAMS['pelmarin'] = str(pathlib.Path(sys.argv[2]).with_name('pelmarin.exe'))
        cases = TrayTest
    elif mode == 'launcher':
        PROGRAMS['pelmarinw'], PROGRAMS['pelmarin'] = sys.argv[2], sys.argv[3]
        cases = LauncherTest
    else:
        print(f'unknown mode {mode}')
        return 2
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(cases)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
