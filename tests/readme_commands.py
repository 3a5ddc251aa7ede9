"""Every command that README.md shows runs as written.

Commands are the lines of its shell code blocks and its inline code that start with one of the
programs (`build/pelmarin`, `pelmarinw`, `wine build-win/pelmarin.exe`, `pelmarin_com_reg`, ...)
or with a command of `pelmarin` (`jobs list`, `doctor --fix`, ...). In a command, `<name>` is a
placeholder, `[...]` an optional part (tried without and with it), `a|b` a choice (each tried)
and `...` a repetition mark.

Each one is run twice by the built Linux program of the same name, every run in a fresh folder
standing in for the home, data, registry and service-manager folders, with an empty PATH (so no
other program is started) and nothing on standard input:
- with `--help` appended: the help must be printed (exit 0, nothing on standard error);
- as written: the program must not refuse it. A usage error ("error: ...") or any other text on
  standard error that is not an error line ("ERROR ...") fails, as the console program's answer
  to `tray` does. An error line is the command's own outcome (a placeholder names nothing
  real) and passes. A command still running after a few seconds was accepted and is stopped.
So inline code shows a command whole (`jobs retry <batch_id>`, not `jobs retry`), and names a
folder or key that shares a command's name in quotes instead ("vault").

Arguments: README.md, then the pelmarin, pelmarinw and pelmarin_com_reg programs.
"""
import itertools
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

SHELL_FENCES = {'', 'sh', 'shell', 'bash', 'console'}
PLACEHOLDER_VALUE = 'x'
# A run this long has got past the command line; only long-running commands get here.
SETTLE_SECONDS = 3


def code_of(readme):
    """(lines of shell code blocks in order, inline code spans) of the Markdown text."""
    blocks, spans = [], []
    fence = None
    for line in readme.splitlines():
        stripped = line.strip()
        if stripped.startswith('```'):
            if fence is None:
                fence = stripped[3:].strip().lower()
                blocks.append([])
            else:
                fence = None
            continue
        if fence is not None:
            if fence in SHELL_FENCES:
                blocks[-1].append(stripped)
            continue
        spans.extend(re.findall(r'`([^`]+)`', line))
    return blocks, spans


def alternatives(text):
    """The text with each optional part left out and put in, first match outward."""
    match = re.search(r'\[([^\[\]]*)\]', text)
    if not match:
        return [text]
    without = text[:match.start()] + text[match.end():]
    with_it = text[:match.start()] + match.group(1) + text[match.end():]
    return alternatives(without) + alternatives(with_it)


def words_of(text):
    try:
        words = shlex.split(text, comments=True)
    except ValueError:
        return None
    if '|' in words:  # a pipe ends the command
        words = words[:words.index('|')]
    return words


def program_of(word, programs):
    name = os.path.basename(word)
    if name.endswith('.exe'):
        name = name[:-4]
    return programs.get(name)


def expand_choices(words):
    """Each word "a|b" becomes one command per choice; placeholders are filled."""
    options = []
    for word in words:
        if word == '...':
            continue
        word = re.sub(r'<[^<>]+>', PLACEHOLDER_VALUE, word)
        if word.endswith('...'):
            word = word[:-3]
        choices = word.split("|") if "|" in word else [word]
        options.append(choices)
    return [list(c) for c in itertools.product(*options)]


def commands_in(text, programs, command_names):
    """(program, arguments) for each command the text shows, or nothing when it shows none."""
    found = []
    for variant in alternatives(text):
        words = words_of(variant)
        if not words:
            continue
        if words[0] == 'wine':
            words = words[1:]
        if not words:
            continue
        program = program_of(words[0], programs)
        if program is not None:
            arguments = words[1:]
            if not arguments:
                continue  # the program named, not a command shown
        elif words[0] in command_names:
            program, arguments = programs['pelmarin'], words
        else:
            continue
        for args in expand_choices(arguments):
            found.append((program, args))
    return found


def sandbox_env(folder):
    os.makedirs(os.path.join(folder, 'bin'))
    return {
        'HOME': os.path.join(folder, 'home'),
        'XDG_DATA_HOME': os.path.join(folder, 'xdg'),
        'PATH': os.path.join(folder, 'bin'),
        'PELMARIN_APP_DATA_DIR': os.path.join(folder, 'data'),
        'PELMARIN_REGISTRY_FILE': os.path.join(folder, 'registry.reg'),
        'PELMARIN_SCM_DIR': os.path.join(folder, 'scm'),
        'PELMARIN_TOAST_LOG': os.path.join(folder, 'toasts.jsonl'),
        'PELMARIN_LOG': '',
        'NO_COLOR': '1',
    }


def run(program, args):
    """(exit code or None when it was still running, stdout, stderr) of one run in a fresh folder."""
    folder = tempfile.mkdtemp(prefix='pelmarin-readme-')
    try:
        process = subprocess.Popen([program] + args, cwd=folder, env=sandbox_env(folder), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   errors='replace', start_new_session=True)
        try:
            out, err = process.communicate(timeout=SETTLE_SECONDS)
            return process.returncode, out, err
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            return None, out, err
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def refusal(program, args):
    """Why the program refuses the command, or None."""
    code, out, err = run(program, args + ['--help'])
    if code != 0 or err:
        return f'--help appended: exit {code}, standard error: {err.strip()!r}'
    code, out, err = run(program, args)
    foreign = [line for line in err.splitlines() if line.strip() and not line.startswith('ERROR')]
    if foreign:
        return f'as written: exit {code}, standard error: {err.strip()!r}'
    return None


def top_level_commands(pelmarin):
    """The command names of the root help's list of subcommands."""
    code, out, _ = run(pelmarin, ['--help'])
    if code != 0 or 'Subcommands:' not in out:
        sys.exit(f'cannot read the command list from {pelmarin} --help')
    names = set()
    for line in out.split('Subcommands:', 1)[1].splitlines():
        if line.startswith('  ') and line[2:3] != ' ':
            names.add(line.split()[0])
    return names


def main():
    readme_path = sys.argv[1]
    pelmarin, pelmarinw, com_reg = (os.path.abspath(p) for p in sys.argv[2:5])
    programs = {'pelmarin': pelmarin, 'pelmarinw': pelmarinw, 'pelmarin_com_reg': com_reg}
    with open(readme_path, encoding='utf-8') as f:
        readme = f.read()
    blocks, spans = code_of(readme)
    command_names = top_level_commands(pelmarin)

    problems = []
    # A new reader's first steps stay first: setting up and testing, then the main job.
    first_lines = [line for block in blocks for line in block if line and not line.startswith('#')]
    if [line.split()[0] for line in first_lines[:2]] != ['./setup.sh', './test.sh']:
        problems.append('the first code block is not ./setup.sh and ./test.sh')
    if len(first_lines) < 3 or not first_lines[2].startswith('build/pelmarin import --process '):
        problems.append('the main job (build/pelmarin import --process <folder>) does not follow the set-up')

    shown = []
    for text in [line for block in blocks for line in block] + spans:
        for command in commands_in(text, programs, command_names):
            if command not in shown:
                shown.append(command)
    if not any(args[:2] == ['import', '--process'] for _, args in shown):
        problems.append('no command found in the README; is it read right?')

    for program, args in shown:
        shown_as = f'{os.path.basename(program)} {shlex.join(args)}'
        reason = refusal(program, args)
        print(('FAIL ' if reason else 'ok   ') + shown_as + (f': {reason}' if reason else ''))
        if reason:
            problems.append(f'{shown_as}: {reason}')

    for problem in problems:
        print('README: ' + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
