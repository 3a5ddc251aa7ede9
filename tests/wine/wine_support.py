"""Helpers shared by the scripts that drive the Windows programs under Wine."""
import time


def windows_path(path):
    """The Linux path as the Windows programs see it: Wine shows the Linux root as drive Z:."""
    return 'Z:' + str(path).replace('/', '\\')


# A safety net, not a speed target: the first window of a fresh prefix starts Wine's desktop,
# and a watcher settles its files, which can take long on a loaded machine.
def eventually(condition, seconds=120.0, interval=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(interval)
    return condition()
