#!/usr/bin/env python3
"""Select All then Copy on a loaded page, side by side:

  copy_all.py [-n RUNS] [--probe PATH] -- NAME=COMMAND ...

Each COMMAND (split at blanks) shows one page and prints a line with "page
loaded" once it has loaded it (pemblor with G_MESSAGES_DEBUG=pemblor). Once it
has, a click in the page, Ctrl+A and Ctrl+C; then a wheel step, timed to the
page moving on the screen (scroll-probe): how long the page takes to answer
again. Also the memory of the process and its children (PSS summed) before the
keys and at its peak in the 15 s after them. Needs DISPLAY; medians print.
"""
import argparse
import os
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scroll_load import fmt, median, memory, probe, started  # noqa: E402


def one_run(command, tool, limit=180.0):
    with started(command, 'copy-all-') as (proc, log, start, window):
        if not window:
            return {'error': 'no window'}
        result = {}
        while time.monotonic() - start < limit:
            log.seek(0)
            if b'page loaded' in log.read():
                break
            time.sleep(0.25)
        else:
            return {'error': 'not loaded'}
        time.sleep(2.0)
        result['pss_before'] = memory(proc.pid)[0]
        geometry = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', window],
                                  capture_output=True, text=True).stdout
        g = dict(line.split('=') for line in geometry.split())
        x = int(g['X']) + int(g['WIDTH']) // 2
        y = int(g['Y']) + int(g['HEIGHT']) // 2
        subprocess.run(['xdotool', 'mousemove', str(x), str(y), 'click', '1'])
        time.sleep(0.5)
        # Memory is sampled from the keys on, while the probe waits too.
        samples, done = [], threading.Event()

        def sample():
            while not done.is_set():
                samples.append(memory(proc.pid)[0])
                time.sleep(0.25)
        sampler = threading.Thread(target=sample)
        sampler.start()
        subprocess.run(['xdotool', 'key', 'ctrl+a', 'ctrl+c'])
        result['answer_ms'] = probe(tool, 'wheel', window, 60000)
        time.sleep(15.0)
        done.set()
        sampler.join()
        result['alive'] = proc.poll() is None
        peak = max(samples)
        result['pss_peak'] = peak
        result['pss_rise'] = peak - result['pss_before']
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            pass
        return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('-n', type=int, default=1)
    parser.add_argument('--probe', default=os.path.join(os.path.dirname(__file__), '..',
                                                        'build-bench', 'bench', 'scroll-probe'))
    parser.add_argument('commands', nargs='+')
    args = parser.parse_args()
    rows = []
    for spec in args.commands:
        name, _, command = spec.partition('=')
        runs = []
        for _ in range(args.n):
            r = one_run(command.split(), args.probe)
            if 'error' in r:
                sys.exit(f'{name}: {r["error"]}')
            if not r['alive']:
                print(f'{name}: the window had ended 15 s after the keys')
            runs.append(r)
        rows.append({'name': name, **{k: median([r.get(k) for r in runs])
                                      for k in ('answer_ms', 'pss_before', 'pss_peak', 'pss_rise')}})
    print(f'{"":22}' + ''.join(f'{r["name"]:>14}' for r in rows))
    for key, unit, label in (('answer_ms', ' ms', 'page answers after'),
                             ('pss_before', ' MiB', 'PSS before the keys'),
                             ('pss_peak', ' MiB', 'PSS peak after'),
                             ('pss_rise', ' MiB', 'PSS rise')):
        print(f'{label:22}' + ''.join(f'{fmt(r[key], unit):>14}' for r in rows))


if __name__ == '__main__':
    main()
