#!/usr/bin/env python3
"""The Windows settings screen under Wine: `pelmarin.exe tui` takes over a terminal, draws its
first frame and ends on 'q' with exit code 0, giving the terminal back in canonical mode.

Started through wine_prefix.sh, so WINEPREFIX names the prefix made for this run. Wine's console
only partly follows the screen's VT output, so the frame is checked for a few words, not cell by
cell; the Linux suite checks the drawing itself.

  tui_smoke.py PELMARIN_EXE
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import uuid


def main(exe):
    tmux = shutil.which('tmux')
    if tmux is None:
        print('tmux is not installed: skipped (./setup.sh installs it)')
        return 77
    socket = 'pelmarin-wine-tui-' + uuid.uuid4().hex
    with tempfile.TemporaryDirectory(prefix='pelmarin-wine-tui-') as scratch:
        data = 'Z:' + os.path.join(scratch, 'data').replace('/', '\\')
        command = ' '.join([
            'env', 'WINEPREFIX=' + shlex.quote(os.environ['WINEPREFIX']), 'WINEDEBUG=-all',
            'wine', shlex.quote(exe), '--app-data-dir', shlex.quote(data), 'tui',
            '; echo "rc=$?"; if stty -a | grep -q " icanon"; then echo mode=cooked; else echo mode=raw; fi;',
            'sleep 600'])

        def tmux_run(*args):
            return subprocess.run([tmux, '-L', socket, *args], capture_output=True, text=True, timeout=30)

        def screen():
            return tmux_run('capture-pane', '-p', '-t', 'T').stdout

        def wait_for(text, seconds):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                shown = screen()
                # Wine may break a line of text across rows: the rows are read as one text.
                if text in ''.join(row.rstrip() for row in shown.splitlines()):
                    return shown
                time.sleep(0.2)
            raise AssertionError(f'not on screen after {seconds}s: {text}\n{screen()}')

        try:
            started = tmux_run('new-session', '-d', '-s', 'T', '-x', '100', '-y', '30', command)
            if started.returncode != 0:
                raise AssertionError('tmux did not start: ' + started.stderr)
            # The first start in a prefix loads Wine's console host; give it time.
            wait_for('Targets', 60)
            wait_for('[q] Quit', 10)
            tmux_run('send-keys', '-t', 'T', 'q')
            shown = wait_for('mode=', 30)
            joined = ''.join(row.rstrip() for row in shown.splitlines())
            if 'rc=0' not in joined or 'mode=cooked' not in joined or 'Exiting settings TUI.' not in joined:
                raise AssertionError('the screen did not end well:\n' + shown)
        finally:
            tmux_run('kill-server')
    print('pelmarin.exe tui started and quit with q')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
