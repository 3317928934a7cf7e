#!/usr/bin/env python3
"""Shows a mail in the viewer and closes it: starts the command, waits for its
first "page loaded" line, sends SIGTERM and waits for it to end. Exit 0 when it
showed a page and ended with status 0 within the time limit.

  show_and_close.py [-t SECONDS] -- VIEWER MAIL

Needs DISPLAY. Meant as one command of sidebyside.py, which times it whole.
"""
import os
import select
import signal
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    limit = 300.0
    if args[:1] == ['-t']:
        limit = float(args[1])
        args = args[2:]
    if args[:1] == ['--']:
        args = args[1:]
    env = dict(os.environ, G_MESSAGES_DEBUG='pemblor')
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    end = time.monotonic() + limit
    buf = b''
    shown = False
    while not shown and time.monotonic() < end:
        ready, _, _ = select.select([proc.stdout], [], [], 0.5)
        if not ready:
            continue
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        buf = (buf + chunk)[-4096:]
        shown = b'page loaded' in buf
    proc.send_signal(signal.SIGTERM)
    try:
        # Keep the pipe drained while the viewer closes.
        while proc.poll() is None and time.monotonic() < end:
            ready, _, _ = select.select([proc.stdout], [], [], 0.2)
            if ready and not os.read(proc.stdout.fileno(), 65536):
                break
        code = proc.wait(max(0.1, end - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        sys.exit('the viewer did not end in time')
    if not shown:
        sys.exit('no "page loaded" line:\n' + buf.decode(errors='replace'))
    sys.exit(0 if code == 0 else 1)


if __name__ == '__main__':
    main()
