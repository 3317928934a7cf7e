#!/usr/bin/env python3
"""Shows a mail in the viewer and closes it: starts the command, waits for its
first "page loaded" line, sends SIGTERM and waits for it to end. Exit 0 when it
showed a page and ended with status 0 within the time limit.

  show_and_close.py [-t SECONDS] -- VIEWER MAIL

Needs DISPLAY. Meant as one command of sidebyside.py, which times it whole;
show_close_sbs.py times the two halves.
"""
import os
import select
import signal
import subprocess
import sys
import time


def show_and_close(args, limit=300.0, env=None):
    """Runs args; returns (seconds to the first page, seconds from SIGTERM to
    the end, exit code, message). The first is None when no page was shown."""
    env = dict(env or os.environ, G_MESSAGES_DEBUG='pemblor')
    start = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    end = start + limit
    buf = b''
    shown = None
    while shown is None and time.monotonic() < end:
        ready, _, _ = select.select([proc.stdout], [], [], 0.5)
        if not ready:
            continue
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        buf = (buf + chunk)[-4096:]
        if b'page loaded' in buf:
            shown = time.monotonic() - start
    signalled = time.monotonic()
    proc.send_signal(signal.SIGTERM)
    try:
        # Keep the pipe drained while the viewer closes.
        while proc.poll() is None and time.monotonic() < end:
            ready, _, _ = select.select([proc.stdout], [], [], 0.05)
            if ready and not os.read(proc.stdout.fileno(), 65536):
                break
        code = proc.wait(max(0.1, end - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return shown, None, None, 'the viewer did not end in time'
    closed = time.monotonic() - signalled
    message = '' if shown is not None else 'no "page loaded" line:\n' + buf.decode(errors='replace')
    return shown, closed, code, message


def main():
    args = sys.argv[1:]
    limit = 300.0
    if args[:1] == ['-t']:
        limit = float(args[1])
        args = args[2:]
    if args[:1] == ['--']:
        args = args[1:]
    shown, closed, code, message = show_and_close(args, limit)
    if message:
        sys.exit(message)
    sys.exit(0 if code == 0 else 1)


if __name__ == '__main__':
    main()
