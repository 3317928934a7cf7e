#!/usr/bin/env python3
"""Memory and responsiveness of the viewer on mails that abuse cid: references.

  hostile_cid.py [--seconds S] VIEWER INPUT_PROBE

Writes two mails into a temporary folder: one 16 MiB image part referenced 200
times, each reference spelled differently with percent-escapes; and one 65 MiB
part (over the 64 MiB cap) referenced 1000 times. Shows each in the viewer on a
private Xvfb display and, for S seconds from the start, records the sum of the
memory of the viewer and all its processes (RSS and PSS, sampled every 50 ms)
and the longest time the window took to answer a ping (input-probe). Targets:
below 1 GB summed, answers within 500 ms throughout.
"""
import argparse
import base64
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib


def png(width, height, seed):
    rnd = random.Random(seed)
    raw = bytearray()
    row = width * 3
    for _ in range(height):
        raw.append(0)
        raw += rnd.randbytes(row)
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(bytes(raw), 1)) + chunk(b'IEND', b''))


def spellings(cid, count):
    """count different spellings of cid: each escapes another set of its characters."""
    out = []
    n = 0
    while len(out) < count:
        n += 1
        text = ''.join('%%%02X' % ord(c) if (n >> i) & 1 else c for i, c in enumerate(cid))
        out.append(text)
    return out


def write_mail(path, part, references):
    cid = 'bigpart.0123456789@hostile.test'
    imgs = ''.join('<img src="cid:%s" width="40" height="40">' % s
                   for s in spellings(cid, references))
    with open(path, 'wb') as f:
        f.write(b'From: a@hostile.test\r\nSubject: inline\r\nMIME-Version: 1.0\r\n'
                b'Content-Type: multipart/related; boundary="b"\r\n\r\n--b\r\n'
                b'Content-Type: text/html\r\n\r\n<html><body>' + imgs.encode() +
                b'</body></html>\r\n--b\r\nContent-Type: image/png\r\n'
                b'Content-Transfer-Encoding: base64\r\nContent-ID: <' + cid.encode() + b'>\r\n\r\n')
        encoded = base64.b64encode(part)
        for i in range(0, len(encoded), 76):
            f.write(encoded[i:i + 76] + b'\r\n')
        f.write(b'--b--\r\n')


def start_xvfb():
    for n in range(150, 250):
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


def tree(root):
    """The process and all its descendants."""
    children = {}
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % pid) as f:
                ppid = int(f.read().rsplit(')', 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(pid))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += children.get(p, [])
    return out


def memory(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open('/proc/%d/smaps_rollup' % pid) as f:
                for line in f:
                    if line.startswith('Rss:'):
                        rss += int(line.split()[1])
                    elif line.startswith('Pss:'):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


def measure(viewer, probe, mail, seconds, env):
    proc = subprocess.Popen([viewer, mail], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)
    lines = []
    threading.Thread(target=lambda: lines.extend(proc.stdout), daemon=True).start()
    answer = subprocess.Popen([probe, 'Pemblor', str(seconds)], env=env, stdout=subprocess.PIPE)
    peak_rss = peak_pss = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end and proc.poll() is None:
        rss, pss = memory(tree(proc.pid))
        peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
        time.sleep(0.05)
    out, _ = answer.communicate(timeout=seconds + 40)
    loaded = any(b'page loaded' in l for l in lines)
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    worst = out.decode().strip() or 'none'
    return peak_rss // 1024, peak_pss // 1024, worst, loaded


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--seconds', type=float, default=30)
    ap.add_argument('viewer')
    ap.add_argument('probe')
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix='hostile-cid-')
    xvfb = None
    try:
        image = png(2364, 2364, 1)
        write_mail(os.path.join(work, 'many-spellings.eml'), image, 200)
        over = (image * 5)[:65 << 20]
        write_mail(os.path.join(work, 'over-cap.eml'), over, 1000)
        xvfb, display = start_xvfb()
        home = os.path.join(work, 'home')
        os.mkdir(home, 0o700)
        env = dict(os.environ, DISPLAY=display, G_MESSAGES_DEBUG='pemblor', TMPDIR=work,
                   XDG_CONFIG_HOME=os.path.join(home, 'config'),
                   XDG_CACHE_HOME=os.path.join(home, 'cache'), XDG_RUNTIME_DIR=home)
        print('%-44s %10s %10s %14s %s' % ('mail', 'peak RSS', 'peak PSS', 'longest wait', 'loaded'))
        for name, what in (('many-spellings.eml', '16 MiB part, 200 spellings'),
                           ('over-cap.eml', '65 MiB part, 1000 spellings')):
            rss, pss, worst, loaded = measure(a.viewer, a.probe, os.path.join(work, name),
                                              a.seconds, env)
            print('%-44s %7d MB %7d MB %11s ms %s' % (what, rss, pss, worst, loaded), flush=True)
    finally:
        if xvfb:
            xvfb.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
