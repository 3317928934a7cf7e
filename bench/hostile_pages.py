#!/usr/bin/env python3
"""Memory and time of the viewer on mails built to exhaust the web engine.

  hostile_pages.py [--seconds S] [--only NAME] VIEWER

Writes the mails into a temporary folder and shows each in the viewer on a
private Xvfb display:

  webp-16383     an image attachment: a lossless WebP header of 16383 x 16383
  png-23000      an image attachment: a PNG of 23000 x 23000 (87 KB)
  png-23000-x20  twenty of them in one mail
  cid-png-23000  the PNG through a cid: reference of the mail's HTML page
  word-250k, word-1m, word-4m   a plain-text page of one word of that size

For each it prints the peak of the summed memory (RSS) of the viewer and all
its processes over S seconds, the time from the start until the processes
have been idle (below 3 % of one CPU) for one second, and the CPU time they
took in those S seconds: what laying out the page cost. Targets: below 1 GiB for the images; a few seconds
for the 4 MB word.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_cid import memory, start_xvfb, tree  # noqa: E402

import base64  # noqa: E402
import struct  # noqa: E402
import zlib  # noqa: E402

TICK = os.sysconf('SC_CLK_TCK')


def png_bomb(width, height):
    """A valid one-bit grey PNG of one colour: its rows compress to almost nothing."""
    row = b'\x00' * (1 + (width + 7) // 8)
    comp = zlib.compressobj(9)
    data = b''.join(comp.compress(row) for _ in range(height)) + comp.flush()

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 1, 0, 0, 0, 0))
            + chunk(b'IDAT', data) + chunk(b'IEND', b''))


def webp_bomb(width, height):
    """A lossless WebP of one colour: single-symbol prefix codes take no bits a pixel."""
    bits = []

    def put(value, count):
        bits.extend((value >> i) & 1 for i in range(count))
    put(width - 1, 14)
    put(height - 1, 14)
    put(1, 1)  # alpha used
    put(0, 3)  # version
    put(0, 1)  # no transform
    put(0, 1)  # no colour cache
    put(0, 1)  # no meta prefix codes
    for symbol, wide in ((0, False), (0, False), (0, False), (255, True), (0, False)):
        put(1, 1)  # simple code
        put(0, 1)  # one symbol
        put(1 if wide else 0, 1)
        put(symbol, 8 if wide else 1)
    bits.extend([0] * (-len(bits) % 8))
    stream = bytes(sum(b << i for i, b in enumerate(bits[n:n + 8])) for n in range(0, len(bits), 8))
    payload = b'\x2f' + stream
    if len(payload) % 2:
        payload += b'\x00'
    body = b'VP8L' + struct.pack('<I', len(payload)) + payload
    return b'RIFF' + struct.pack('<I', 4 + len(body)) + b'WEBP' + body


def b64_lines(data):
    encoded = base64.b64encode(data)
    return b''.join(encoded[i:i + 76] + b'\r\n' for i in range(0, len(encoded), 76))


def image_mail(path, images, cid=False):
    """The images as attachments (the images tab is the only page), or
    referenced by cid: from an HTML page."""
    with open(path, 'wb') as f:
        f.write(b'From: a@hostile.test\r\nSubject: images\r\nMIME-Version: 1.0\r\n'
                b'Content-Type: multipart/related; boundary="b"\r\n\r\n')
        if cid:
            refs = ''.join('<img src="cid:img%d@hostile.test">' % i for i in range(len(images)))
            f.write(b'--b\r\nContent-Type: text/html\r\n\r\n<html><body>' + refs.encode() +
                    b'</body></html>\r\n')
        for i, (name, data) in enumerate(images):
            f.write(b'--b\r\nContent-Type: application/octet-stream; name="' + name.encode() +
                    b'"\r\nContent-Transfer-Encoding: base64\r\n')
            if cid:
                f.write(b'Content-ID: <img%d@hostile.test>\r\n' % i)
            f.write(b'Content-Disposition: attachment; filename="' + name.encode() + b'"\r\n\r\n')
            f.write(b64_lines(data))
        f.write(b'--b--\r\n')


def word_mail(path, size):
    with open(path, 'wb') as f:
        f.write(b'From: a@hostile.test\r\nSubject: one word\r\n'
                b'Content-Type: text/plain; charset=us-ascii\r\n\r\n' + b'x' * size + b'\r\n')


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open('/proc/%d/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total


def measure(viewer, mail, seconds, env):
    start = time.monotonic()
    proc = subprocess.Popen([viewer, mail], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)
    lines = []
    threading.Thread(target=lambda: lines.extend(proc.stdout), daemon=True).start()
    peak = 0
    idle_since = None
    settled = None
    last_ticks, last_time = 0, start
    end = start + seconds
    while time.monotonic() < end and proc.poll() is None:
        pids = tree(proc.pid)
        rss, _ = memory(pids)
        peak = max(peak, rss)
        now = time.monotonic()
        ticks = cpu_ticks(pids)
        if now - last_time >= 0.25:
            busy = (ticks - last_ticks) / TICK / (now - last_time)
            if os.environ.get('HOSTILE_TRACE'):
                print('  %5.2f s busy %3.0f %%' % (now - start, busy * 100), file=sys.stderr)
            last_ticks, last_time = ticks, now
            loaded = any(b'page loaded' in line for line in lines)
            if busy < 0.03 and loaded:
                idle_since = idle_since or now
                if settled is None and now - idle_since >= 1.0:
                    settled = idle_since - start
            else:
                idle_since = None
        time.sleep(0.05)
    cpu = cpu_ticks(tree(proc.pid)) / TICK
    os.killpg(proc.pid, signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    return peak // 1024, settled, cpu


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--seconds', type=float, default=30)
    ap.add_argument('--only', action='append')
    ap.add_argument('viewer')
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix='hostile-pages-')
    xvfb = None
    try:
        png = png_bomb(23000, 23000)
        mails = {
            'webp-16383': lambda p: image_mail(p, [('bomb.webp', webp_bomb(16383, 16383))]),
            'png-23000': lambda p: image_mail(p, [('bomb.png', png)]),
            'png-23000-x20': lambda p: image_mail(p, [('bomb%d.png' % i, png) for i in range(20)]),
            'cid-png-23000': lambda p: image_mail(p, [('bomb.png', png)], cid=True),
            'word-10': lambda p: word_mail(p, 10),
            'word-250k': lambda p: word_mail(p, 250_000),
            'word-1m': lambda p: word_mail(p, 1_000_000),
            'word-4m': lambda p: word_mail(p, 4_000_000),
        }
        xvfb, display = start_xvfb()
        home = os.path.join(work, 'home')
        os.mkdir(home, 0o700)
        env = dict(os.environ, DISPLAY=display, G_MESSAGES_DEBUG='pemblor', TMPDIR=work,
                   XDG_CONFIG_HOME=os.path.join(home, 'config'),
                   XDG_CACHE_HOME=os.path.join(home, 'cache'), XDG_RUNTIME_DIR=home)
        print('%-16s %10s %13s %11s' % ('mail', 'peak RSS', 'settled after', 'CPU time'))
        for name, write in mails.items():
            if a.only and name not in a.only:
                continue
            path = os.path.join(work, name + '.eml')
            write(path)
            peak, settled, cpu = measure(a.viewer, path, a.seconds, env)
            shown = '%.1f s' % settled if settled is not None else 'not in %g s' % a.seconds
            print('%-16s %7d MB %13s %9.1f s' % (name, peak, shown, cpu), flush=True)
    finally:
        if xvfb:
            xvfb.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
