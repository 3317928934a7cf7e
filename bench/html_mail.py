#!/usr/bin/env python3
"""A mail with one large HTML part, for the scroll benchmark:

  html_mail.py SHARED_BENCH_DIR OUT [MEGABYTES]

The body is the benchmark mails' text (genmail.py), a line break after each
line, quoted-printable; about MEGABYTES (default 52) of page.
"""
import sys


def main():
    sys.path.insert(0, sys.argv[1])
    import genmail
    out, size = sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 52
    html = b'<html><body>' + genmail.text(size * 1_000_000).replace(b'\n', b'<br>\n') + b'</body></html>'
    mail = (b'From: bench@example.org\r\nTo: you@example.org\r\nSubject: large html\r\n'
            b'MIME-Version: 1.0\r\n' + genmail.head(b'text/html; charset=utf-8', b'quoted-printable')
            + genmail.qp(html))
    with open(out, 'wb') as f:
        f.write(mail)


if __name__ == '__main__':
    main()
