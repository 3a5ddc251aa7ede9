#!/usr/bin/env python3
"""An editor saving config.toml beside commands that start over and over.

The editor saves as most do: the old file renamed to a backup, the new text written at the
name, the backup removed. Each command that starts in the instant between the rename and the
write finds no configuration; it must never put its defaults over the save that appears. The
figure is the number of saves lost (found replaced at the editor's next save), which must be 0.

  bench/editor_save_bench.py [path/to/pelmarin] [saves] [command loops]
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    program = sys.argv[1] if len(sys.argv) > 1 else str(root / 'build' / 'pelmarin')
    saves = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    loops = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    work = pathlib.Path(tempfile.mkdtemp(prefix='pelmarin-editor-'))
    try:
        app = work / 'app'
        env = dict(os.environ, PELMARIN_LOG='', NO_COLOR='1')
        command = [program, '--app-data-dir', str(app), 'jobs', 'list']
        subprocess.run(command, env=env, capture_output=True, check=True)
        config = app / 'config.toml'
        backup = app / 'config.toml~'
        edited = config.read_text(encoding='utf-8') + '\n# saved by the editor, save '
        config.write_text(edited + '0\n', encoding='utf-8')

        saving = True
        runs = [0] * loops

        def commands(index):
            while saving:
                subprocess.run(command, env=env, capture_output=True)
                runs[index] += 1

        threads = [threading.Thread(target=commands, args=(i,)) for i in range(loops)]
        for thread in threads:
            thread.start()
        lost = 0
        began = time.monotonic()
        for save in range(1, saves + 1):
            if config.read_text(encoding='utf-8', errors='replace') != f'{edited}{save - 1}\n':
                lost += 1
            os.rename(config, backup)
            config.write_text(f'{edited}{save}\n', encoding='utf-8')
            os.remove(backup)
            # A save about every 20 ms, so that commands start throughout.
            time.sleep(0.02)
        saving = False
        for thread in threads:
            thread.join()
        if config.read_text(encoding='utf-8', errors='replace') != f'{edited}{saves}\n':
            lost += 1
        print(f'editor saves: {saves} in {time.monotonic() - began:.1f} s beside {sum(runs)} commands '
              f'({loops} loops); saves lost: {lost}')
        return 0 if lost == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
