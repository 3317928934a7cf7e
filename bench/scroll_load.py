#!/usr/bin/env python3
"""How a viewer answers while a big page loads, side by side.

  scroll_load.py [-n RUNS] [--at 1,3,6] [--probe PATH] -- NAME=COMMAND ...

Each COMMAND (split at blanks) shows one page and prints a line with "page
loaded" when it has loaded it (pemblor with G_MESSAGES_DEBUG=pemblor, the bare
view). For every moment of --at, seconds after the first text was painted, a
fresh run gives one wheel step down and one Page Down key, each in a run of its
own, and times them to the page moving on the screen (scroll-probe). Every run
also gives the time from the start to the page loaded (its end reachable), the
memory of the process and its children (PSS and RSS summed, the peak and once
loaded) and the time from SIGTERM to the end. Needs DISPLAY; medians print.
"""
import argparse
import contextlib
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                ppid = int(f.read().rsplit(')', 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def memory(pid):
    """(PSS, RSS) of the tree in MiB."""
    pss = rss = 0
    for p in tree(pid):
        try:
            with open(f'/proc/{p}/smaps_rollup') as f:
                for line in f:
                    if line.startswith('Pss:'):
                        pss += int(line.split()[1])
                    elif line.startswith('Rss:'):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss / 1024, rss / 1024


def probe(tool, mode, window, timeout_ms):
    out = subprocess.run([tool, mode, window, str(timeout_ms)], capture_output=True, text=True)
    try:
        return int(out.stdout.strip())
    except ValueError:
        return None


@contextlib.contextmanager
def started(command, prefix):
    """Starts the command in a home and runtime folder of its own, as these
    benchmarks run the viewer, logging what it prints; yields the process, the
    log, the time it started and its window (None when none showed in 30 s).
    Kills what is left of it and removes the folder at the end."""
    home = tempfile.mkdtemp(prefix=prefix)
    os.chmod(home, 0o700)
    env = dict(os.environ, G_MESSAGES_DEBUG='pemblor', XDG_RUNTIME_DIR=home,
               XDG_CONFIG_HOME=home + '/config', XDG_CACHE_HOME=home + '/cache', TMPDIR=home)
    log = open(os.path.join(home, 'log'), 'w+b')
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        window = subprocess.run(['timeout', '30', 'xdotool', 'search', '--sync', '--onlyvisible',
                                 '--pid', str(proc.pid)], capture_output=True, text=True).stdout.split()
        yield proc, log, start, window[0] if window else None
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        log.close()
        subprocess.run(['rm', '-rf', home])


def one_run(command, tool, at, mode, limit=180.0):
    """One start of the command; a step of mode ('wheel', 'key' or None) at
    `at` seconds after the first text. Returns a dict of figures."""
    with started(command, 'scroll-load-') as (proc, log, start, window):
        if not window:
            return {'error': 'no window'}
        result = {}
        shown = probe(tool, 'text', window, 60000)
        if shown is None or shown < 0:
            return {'error': 'no text'}
        first = time.monotonic()
        result['first_text'] = first - start
        peak = (0.0, 0.0)
        step_done = mode is None
        loaded = None
        while time.monotonic() - start < limit:
            peak = tuple(max(a, b) for a, b in zip(peak, memory(proc.pid)))
            if not step_done and time.monotonic() - first >= at:
                result['step_at'] = time.monotonic() - first
                latency = probe(tool, mode, window, 60000)
                result['latency_ms'] = latency
                step_done = True
                log.seek(0)
                result['moved_before_load'] = b'page loaded' not in log.read()
            log.seek(0)
            if loaded is None and b'page loaded' in log.read():
                loaded = time.monotonic() - start
                result['loaded'] = loaded
            if loaded is not None and step_done:
                break
            time.sleep(0.25)
        time.sleep(1.0)
        result['pss_loaded'], result['rss_loaded'] = memory(proc.pid)
        result['pss_peak'] = max(peak[0], result['pss_loaded'])
        result['rss_peak'] = max(peak[1], result['rss_loaded'])
        closing = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(30)
            result['close'] = time.monotonic() - closing
        except subprocess.TimeoutExpired:
            result['close'] = None
        return result


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, unit, digits=0):
    return '-' if value is None else f'{value:.{digits}f}{unit}'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('-n', type=int, default=1)
    parser.add_argument('--at', default='1,3,6')
    parser.add_argument('--probe', default=os.path.join(os.path.dirname(__file__), '..',
                                                        'build-bench', 'bench', 'scroll-probe'))
    parser.add_argument('commands', nargs='+')
    args = parser.parse_args()
    moments = [float(a) for a in args.at.split(',')]
    rows = []
    for spec in args.commands:
        name, _, command = spec.partition('=')
        command = command.split()
        figures = {'name': name}
        runs = []
        for _ in range(args.n):
            for mode in ('wheel', 'key'):
                for at in moments:
                    r = one_run(command, args.probe, at, mode)
                    if 'error' in r:
                        sys.exit(f'{name}: {r["error"]}')
                    r['mode'], r['at'] = mode, at
                    runs.append(r)
        for mode in ('wheel', 'key'):
            for at in moments:
                picked = [r for r in runs if r['mode'] == mode and r['at'] == at]
                figures[f'{mode}@{at:g}s'] = median([r['latency_ms'] for r in picked])
                figures[f'{mode}@{at:g}s before load'] = sum(r['moved_before_load'] for r in picked)
        figures['runs'] = len(runs) // (2 * len(moments))
        for key in ('first_text', 'loaded', 'pss_peak', 'rss_peak', 'pss_loaded', 'rss_loaded',
                    'close'):
            figures[key] = median([r.get(key) for r in runs])
        rows.append(figures)

    print(f'{"":14}' + ''.join(f'{r["name"]:>16}' for r in rows))
    for mode in ('wheel', 'key'):
        for at in moments:
            key = f'{mode}@{at:g}s'
            print(f'{key + " ms":14}' + ''.join(
                f'{fmt(r[key], ""):>10} ({r[key + " before load"]}/{r["runs"]})' for r in rows))
    for key, unit, digits, label in (('first_text', ' s', 2, 'first text'),
                                     ('loaded', ' s', 2, 'end reachable'),
                                     ('pss_peak', ' MiB', 0, 'PSS peak'),
                                     ('pss_loaded', ' MiB', 0, 'PSS loaded'),
                                     ('rss_peak', ' MiB', 0, 'RSS peak'),
                                     ('rss_loaded', ' MiB', 0, 'RSS loaded'),
                                     ('close', ' s', 2, 'close')):
        line = f'{label:14}' + ''.join(f'{fmt(r[key], unit, digits):>16}' for r in rows)
        if len(rows) > 1 and rows[0][key]:
            line += '   ratio ' + ' '.join(
                fmt(r[key] / rows[0][key] if r[key] is not None else None, '', 2) for r in rows[1:])
        print(line)
    print('(n/m: steps of m runs that moved the page before it had loaded)')


if __name__ == '__main__':
    main()
