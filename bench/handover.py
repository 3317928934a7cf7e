#!/usr/bin/env python3
"""Hand-over benchmark, side by side in one run:

  handover.py RUNS VIEWER MAIL

A: a fresh start of VIEWER on MAIL, from its start to its first "page loaded"
line. B: with that window running and recycling on, a second start on MAIL, from
its start to the running window's next "page loaded" line. Runs A B A B ... on a
private Xvfb display and prints the median of each and B's ratio to A.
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

SETTINGS = '[Software\\Quor\\Pemblor\\Display]\nRecycleWindow=dword:00000001\n'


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
    runs, viewer, mail = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    xvfb, display = start_xvfb()
    try:
        home = tempfile.mkdtemp(prefix='ho-home-')
        os.makedirs(os.path.join(home, 'config', 'pemblor'))
        with open(os.path.join(home, 'config', 'pemblor', 'registry'), 'w') as f:
            f.write(SETTINGS)
        runtime = os.path.join(home, 'runtime')
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, DISPLAY=display, G_MESSAGES_DEBUG='pemblor',
                   XDG_CONFIG_HOME=os.path.join(home, 'config'), XDG_CACHE_HOME=os.path.join(home, 'cache'),
                   XDG_DATA_HOME=os.path.join(home, 'data'), XDG_RUNTIME_DIR=runtime)
        one_round(viewer, mail, env)  # warm-up
        fresh, handed = [], []
        for _ in range(runs):
            a, b = one_round(viewer, mail, env)
            fresh.append(a)
            handed.append(b)
        a, b = statistics.median(fresh), statistics.median(handed)
        print('%-44s %7.3f s  ratio %5.2f' % ('fresh start to its first page loaded', a, 1.0))
        print('%-44s %7.3f s  ratio %5.2f' % ('second start to the next page loaded', b, b / a))
    finally:
        xvfb.kill()


if __name__ == '__main__':
    main()
