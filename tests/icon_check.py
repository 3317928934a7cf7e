#!/usr/bin/env python3
"""Checks of the icons in an icon folder (FOLDER/SIZExSIZE/apps/NAME.png).

  icon_check.py sizes FOLDER NAME
      16, 32, 48 and 128 are square RGBA images of their size; 48 and 128 are
      the 32 image scaled without smoothing.
  icon_check.py window FOLDER NAME  < output of `xprop -notype 32c _NET_WM_ICON`
      the window carries a 16 and a 32 pixel image, each equal, pixel for pixel,
      to the PNG of that size."""
import re
import struct
import sys
import zlib


def read_png(path):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGBA PNG without interlace."""
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    pos, idat = 8, b''
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert (depth, colour, interlace) == (8, 6, 0), 'not 8-bit RGBA'
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return width, height, rows


def icon(folder, name, size):
    width, height, rows = read_png(f'{folder}/{size}x{size}/apps/{name}.png')
    assert (width, height) == (size, size), f'the {size} pixel icon is {width}x{height}'
    return rows


def same(seen, want):
    """Equal pixels; any two fully transparent ones are equal."""
    return seen == want or (seen[3] == 0 and want[3] == 0)


def check_sizes(folder, name):
    icons = {size: icon(folder, name, size) for size in (16, 32, 48, 128)}
    for size in (48, 128):
        for y in range(size):
            for x in range(size):
                want = icons[32][y * 32 // size][x * 32 // size]
                assert same(icons[size][y][x], want), f'{size}: pixel {x},{y} is not the 32 image\'s'
    print('icons: 16, 32, 48 and 128 pixels; 48 and 128 are the 32 image scaled')


def check_window(folder, name):
    values = [int(v) for v in re.findall(r'\d+', sys.stdin.read().partition('=')[2])]
    images = {}
    while len(values) >= 2:
        width, height = values[:2]
        images[width] = (height, values[2:2 + width * height])
        values = values[2 + width * height:]
    for size in (16, 32):
        assert size in images, f'no {size} pixel image on the window (has {sorted(images)})'
        height, pixels = images[size]
        assert height == size, f'the window\'s {size} pixel image is {size}x{height}'
        rows = icon(folder, name, size)
        for y in range(size):
            for x in range(size):
                argb = pixels[y * size + x]
                seen = ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255, argb >> 24)
                assert same(seen, rows[y][x]), \
                    f'{size}: pixel {x},{y} is {seen}, the PNG has {rows[y][x]}'
    print('window icon: the 16 and 32 pixel images equal the installed icons')


if __name__ == '__main__':
    try:
        {'sizes': check_sizes, 'window': check_window}[sys.argv[1]](sys.argv[2], sys.argv[3])
    except AssertionError as error:
        sys.exit(f'{sys.argv[1]}: {error}')
