#!/usr/bin/env python3
"""Two builds of the viewer side by side on the same mails, A B A B ...: for
each mail the median time from start to its first page loaded and from
SIGTERM to the end, for each build, and B's ratio to A, all from one run.

  builds_sbs.py [-n RUNS] -- VIEWER_A VIEWER_B MAIL...

Needs DISPLAY. Each run gets a fresh TMPDIR for its page files.
"""
import os
import statistics
import sys

from show_close_sbs import run


def main():
    args = sys.argv[1:]
    runs = 5
    if args[:1] == ['-n']:
        runs = int(args[1])
        args = args[2:]
    if args[:1] == ['--']:
        args = args[1:]
    viewers, mails = args[:2], args[2:]
    for m in mails:
        for v in viewers:
            run(v, m)  # warm-up
    shows = {(v, m): [] for v in viewers for m in mails}
    closes = {(v, m): [] for v in viewers for m in mails}
    for _ in range(runs):
        for m in mails:
            for v in viewers:
                s, c = run(v, m)
                shows[(v, m)].append(s)
                closes[(v, m)].append(c)
    for m in mails:
        a, b = viewers
        sa, sb = statistics.median(shows[(a, m)]), statistics.median(shows[(b, m)])
        ca, cb = statistics.median(closes[(a, m)]), statistics.median(closes[(b, m)])
        print('%-24s show A %7.3f s  B %7.3f s  B/A %5.2f   close A %7.3f s  B %7.3f s  B/A %5.2f'
              % (os.path.basename(m)[:24], sa, sb, sb / sa, ca, cb, cb / ca))


if __name__ == '__main__':
    main()
