#!/usr/bin/env python3
"""Prints `opened PATH` each time any process opens one of the files given, until
standard input ends. Prints `ready` once the watches are set."""
import ctypes
import os
import select
import struct
import sys

IN_OPEN = 0x20

libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(os.O_CLOEXEC)
if fd < 0:
    sys.exit(f'inotify: {os.strerror(ctypes.get_errno())}')
watches = {}
for path in sys.argv[1:]:
    wd = libc.inotify_add_watch(fd, os.fsencode(path), IN_OPEN)
    if wd < 0:
        sys.exit(f'inotify: {path}: {os.strerror(ctypes.get_errno())}')
    watches[wd] = path
print('ready', flush=True)
while True:
    ready, _, _ = select.select([fd, sys.stdin], [], [])
    if fd in ready:
        data = os.read(fd, 65536)
        while data:
            wd, mask, _, length = struct.unpack('iIII', data[:16])
            if mask & IN_OPEN and wd in watches:
                print('opened', watches[wd], flush=True)
            data = data[16 + length:]
    if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
        break
