#!/usr/bin/env python3
"""Hand-over benchmark, side by side in one run:

  handover.py RUNS MAIL [LABEL=]VIEWER [[LABEL=]VIEWER ...]

For each VIEWER (a build of the program), A: a fresh start on MAIL, from its
start to its first "page loaded" line; B: with that window running and
recycling on, a second start on MAIL, from its start to the running window's
next "page loaded" line. Runs the viewers' rounds in turn on a private Xvfb
display and prints for each the medians of A and B, B's ratio to its own A and
A's ratio to the first viewer's A.
"""
import os
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from first_page import start_xvfb  # noqa: E402

# Recycling on, in the settings file and in the one of builds before it.
SETTINGS = {
    'pemblor.conf': '[Display]\nRecycleWindow=1\n',
    'registry': '[Software\\Quor\\Pemblor\\Display]\nRecycleWindow=dword:00000001\n',
}


def wait_for(proc, text, t0, timeout=30.0):
    """Reads proc's output until it holds text; the time since t0 then."""
    buf = b''
    while time.perf_counter() - t0 < timeout:
        r, _, _ = select.select([proc.stdout], [], [], 0.5)
        if not r:
            continue
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        buf += chunk
        if text in buf:
            return time.perf_counter() - t0
    sys.exit('no %r:\n%s' % (text, buf.decode(errors='replace')))


def one_round(viewer, mail, env):
    t0 = time.perf_counter()
    window = subprocess.Popen([viewer, mail], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, start_new_session=True)
    try:
        fresh = wait_for(window, b'page loaded', t0)
        t0 = time.perf_counter()
        second = subprocess.Popen([viewer, mail], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        handed = wait_for(window, b'page loaded', t0)
        if second.wait(10) != 0:
            sys.exit('the second start failed')
    finally:
        os.killpg(window.pid, signal.SIGTERM)
        try:
            window.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(window.pid, signal.SIGKILL)
            window.wait()
    return fresh, handed


def main():
    runs, mail = int(sys.argv[1]), sys.argv[2]
    viewers = []
    for arg in sys.argv[3:]:
        label, _, path = arg.rpartition('=')
        viewers.append((label or path, path))
    xvfb, display = start_xvfb()
    try:
        home = tempfile.mkdtemp(prefix='ho-home-')
        os.makedirs(os.path.join(home, 'config', 'pemblor'))
        for name, text in SETTINGS.items():
            with open(os.path.join(home, 'config', 'pemblor', name), 'w') as f:
                f.write(text)
        runtime = os.path.join(home, 'runtime')
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, DISPLAY=display, G_MESSAGES_DEBUG='pemblor',
                   XDG_CONFIG_HOME=os.path.join(home, 'config'), XDG_CACHE_HOME=os.path.join(home, 'cache'),
                   XDG_DATA_HOME=os.path.join(home, 'data'), XDG_RUNTIME_DIR=runtime)
        for _, viewer in viewers:
            one_round(viewer, mail, env)  # warm-up
        fresh = {label: [] for label, _ in viewers}
        handed = {label: [] for label, _ in viewers}
        for _ in range(runs):
            for label, viewer in viewers:
                a, b = one_round(viewer, mail, env)
                fresh[label].append(a)
                handed[label].append(b)
        first = statistics.median(fresh[viewers[0][0]])
        for label, _ in viewers:
            a, b = statistics.median(fresh[label]), statistics.median(handed[label])
            print('%-10s fresh start to its first page loaded   %7.3f s  ratio to %s %5.3f' %
                  (label, a, viewers[0][0], a / first))
            print('%-10s second start to the next page loaded   %7.3f s  ratio to its fresh start %5.3f' %
                  (label, b, b / a))
    finally:
        xvfb.kill()


if __name__ == '__main__':
    main()
