#!/usr/bin/env python3
"""Writes N small mails (a plain and an HTML alternative, quoted-printable and
base64, a few KB each) into DIR: small_mails.py DIR [N]."""
import base64
import os
import quopri
import random
import sys

rnd = random.Random(18)
WORDS = 'mail viewer header body part boundary text html caf\u00e9 \u65e5\u672c\u8a9e'.split()


def words(n):
    return ' '.join(rnd.choice(WORDS) for _ in range(n)).encode()


def mail(i):
    text = b'\n'.join(words(12) for _ in range(20)) + b'\n'
    html = b'<html><body><p>' + text.replace(b'\n', b'<br>\n') + b'</p></body></html>'
    b64 = base64.encodebytes(html).replace(b'\n', b'\r\n')
    return (b'From: a@example.org\r\nTo: b@example.org\r\nSubject: small %d\r\n'
            b'MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary="b%d"\r\n\r\n'
            b'--b%d\r\nContent-Type: text/plain; charset=utf-8\r\n'
            b'Content-Transfer-Encoding: quoted-printable\r\n\r\n' % (i, i, i)
            + quopri.encodestring(text).replace(b'\n', b'\r\n')
            + b'--b%d\r\nContent-Type: text/html; charset=utf-8\r\n'
              b'Content-Transfer-Encoding: base64\r\n\r\n' % i + b64 + b'--b%d--\r\n' % i)


if __name__ == '__main__':
    out, n = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 200
    os.makedirs(out, exist_ok=True)
    for i in range(n):
        with open(os.path.join(out, 'm%04d.eml' % i), 'wb') as f:
            f.write(mail(i))
