#!/usr/bin/env python3
"""Settings-screen paste benchmark through the built `pelmarin tui` in a tmux window: a large
paste of many lines into the vault-name prompt, as a terminal in bracketed-paste mode sends it
(`tmux paste-buffer -p`), then Enter. Measured from the start of the paste to the frame that
shows "(modified)", with the processor time the screen's process used meanwhile; then the value
is saved and read back from config.toml to check that the whole paste, its line breaks left
out, went into the prompt. Prints a Markdown table on standard output.

  bench/tui_paste_bench.py [path/to/pelmarin] [size in KiB ...]   (default: build/pelmarin 300 1024)

Needs: tmux, python3 (3.11 or later, for tomllib).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import tomllib
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def main(argv):
    program = os.path.realpath(argv[1] if len(argv) > 1 else os.path.join(ROOT, 'build', 'pelmarin'))
    sizes = [int(a) for a in argv[2:]] or [300, 1024]
    tmux = shutil.which('tmux')
    if tmux is None or not os.access(program, os.X_OK):
        print('needs tmux and a built pelmarin at ' + program, file=sys.stderr)
        return 1
    print('| Paste into the vault-name prompt | Lines | Paste start to the "(modified)" frame | Processor time of the screen |')
    print('|---|---|---|---|')
    for kib in sizes:
        with tempfile.TemporaryDirectory(prefix='pelmarin-paste-bench-') as work:
            print(measure(program, tmux, work, kib), flush=True)
    return 0


def measure(program, tmux, work, kib):
    data = os.path.join(work, 'data')
    env = dict(os.environ, PELMARIN_LOG='', NO_COLOR='1')
    subprocess.run([program, '--app-data-dir', data, 'config', 'show'], env=env, check=True,
                   stdout=subprocess.DEVNULL)

    line = 'a line of pasted text, 日本語 and all\n'
    count = kib * 1024 // len(line.encode())
    text = line * count
    buffer_file = os.path.join(work, 'paste.txt')
    with open(buffer_file, 'w', encoding='utf-8') as f:
        f.write(text)
    expected = text.replace('\n', '').strip()

    socket = 'pelmarin-paste-bench-' + uuid.uuid4().hex

    def run(*args):
        return subprocess.run([tmux, '-L', socket, *args], capture_output=True, text=True, timeout=120)

    def wait_for(wanted, seconds=120, poll=0.01):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if wanted in run('capture-pane', '-p', '-t', 'T').stdout:
                return time.monotonic()
            time.sleep(poll)
        raise AssertionError('not on screen: ' + wanted + '\n' + run('capture-pane', '-p', '-t', 'T').stdout)

    command = f"env PELMARIN_LOG= NO_COLOR=1 '{program}' --app-data-dir '{data}' tui; sleep 600"
    try:
        run('new-session', '-d', '-s', 'T', '-x', '100', '-y', '30', command)
        wait_for('Pelmarin Settings')
        pid = subprocess.run(['pgrep', '-f', f'^{program} --app-data-dir {data} tui$'], capture_output=True,
                             text=True).stdout.split()[0]
        run('send-keys', '-t', 'T', 'e')
        wait_for(' Edit Vault Name ')
        run('load-buffer', '-b', 'pasted', buffer_file)
        cpu_before = processor_seconds(pid)
        start = time.monotonic()
        run('paste-buffer', '-p', '-d', '-b', 'pasted', '-t', 'T')
        run('send-keys', '-t', 'T', 'Enter')
        shown = wait_for('(modified)')
        cpu = processor_seconds(pid) - cpu_before
        run('send-keys', '-t', 'T', 's')
        wait_for('Configuration saved.')
        run('send-keys', '-t', 'T', 'q')
    finally:
        run('kill-server')

    with open(os.path.join(data, 'config.toml'), 'rb') as f:
        stored = tomllib.load(f)['targets'][0].get('obsidian_vault', '')
    if stored != expected:
        raise AssertionError(f'the prompt held {len(stored)} characters, not the {len(expected)} pasted')
    return f'| {kib} KiB | {count} | {shown - start:.3f} s | {cpu:.3f} s |'


def processor_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    # utime and stime, the 14th and 15th fields of the whole line.
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


if __name__ == '__main__':
    sys.exit(main(sys.argv))
