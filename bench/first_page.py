#!/usr/bin/env python3
"""Start-up benchmark: time from start to the first "page loaded" line.

  first_page.py RUNS -- 'CMD A' 'CMD B' ...

Runs the commands in turn (A B A B ...) on a private Xvfb display, each until it
prints a line containing "page loaded", then ends it; prints the median time of
each and its ratio to the first.
"""
import os
import select
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def start_xvfb():
    for n in range(90, 200):
        if os.path.exists('/tmp/.X11-unix/X%d' % n) or os.path.exists('/tmp/.X%d-lock' % n):
            continue
        proc = subprocess.Popen(['Xvfb', ':%d' % n, '-nolisten', 'tcp', '-screen', '0', '1280x1024x24'],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists('/tmp/.X11-unix/X%d' % n):
                return proc, ':%d' % n
            time.sleep(0.05)
        proc.kill()
    sys.exit('no display for Xvfb')


def run(argv, env, timeout=30.0):
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    buf = b''
    elapsed = None
    while time.perf_counter() - t0 < timeout:
        r, _, _ = select.select([proc.stdout], [], [], 0.5)
        if not r:
            continue
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        buf += chunk
        if b'page loaded' in buf:
            elapsed = time.perf_counter() - t0
            break
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    if elapsed is None:
        sys.exit('no "page loaded" from %s:\n%s' % (' '.join(argv), buf.decode(errors='replace')))
    return elapsed


def main():
    args = sys.argv[1:]
    runs = int(args[0])
    cmds = [shlex.split(c) for c in args[2:]]
    xvfb, display = start_xvfb()
    try:
        home = tempfile.mkdtemp(prefix='fp-home-')
        env = dict(os.environ, DISPLAY=display, G_MESSAGES_DEBUG='pemblor',
                   XDG_CONFIG_HOME=os.path.join(home, 'config'), XDG_CACHE_HOME=os.path.join(home, 'cache'),
                   XDG_DATA_HOME=os.path.join(home, 'data'), XDG_RUNTIME_DIR=home)
        for c in cmds:
            run(c, env)  # warm-up
        times = [[] for _ in cmds]
        for _ in range(runs):
            for i, c in enumerate(cmds):
                times[i].append(run(c, env))
        base = statistics.median(times[0])
        for i, c in enumerate(cmds):
            med = statistics.median(times[i])
            print('%-60s first page %7.3f s  ratio %5.2f' % (' '.join(c)[:60], med, med / base))
    finally:
        xvfb.kill()


if __name__ == '__main__':
    main()
