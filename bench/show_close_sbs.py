#!/usr/bin/env python3
"""Shows and closes mails in the viewer in turn, A B A B ..., and prints for
each the median time from start to its first page loaded and from SIGTERM to
its end, with the ratios to the first mail, all from one run.

  show_close_sbs.py [-n RUNS] -- VIEWER MAIL_A MAIL_B ...

Needs DISPLAY. Each run gets a fresh TMPDIR for its page files.
"""
import os
import shutil
import statistics
import sys
import tempfile

from show_and_close import show_and_close


def run(viewer, mail):
    out = tempfile.mkdtemp(prefix='sbs-')
    try:
        shown, closed, code, message = show_and_close([viewer, mail],
                                                      env=dict(os.environ, TMPDIR=out))
    finally:
        shutil.rmtree(out, ignore_errors=True)
    if message or code != 0:
        sys.exit('%s: %s (exit %s)' % (mail, message or 'failed', code))
    return shown, closed


def main():
    args = sys.argv[1:]
    runs = 5
    if args[:1] == ['-n']:
        runs = int(args[1])
        args = args[2:]
    if args[:1] == ['--']:
        args = args[1:]
    viewer, mails = args[0], args[1:]
    for m in mails:
        run(viewer, m)  # warm-up
    shows = [[] for _ in mails]
    closes = [[] for _ in mails]
    for _ in range(runs):
        for i, m in enumerate(mails):
            s, c = run(viewer, m)
            shows[i].append(s)
            closes[i].append(c)
    base_show = statistics.median(shows[0])
    base_close = statistics.median(closes[0])
    for i, m in enumerate(mails):
        s = statistics.median(shows[i])
        c = statistics.median(closes[i])
        print('%-40s show %7.3f s  ratio %6.2f   close %7.3f s  ratio %6.2f' % (
            os.path.basename(m)[:40], s, s / base_show, c, c / base_close))


if __name__ == '__main__':
    main()
