#!/usr/bin/env python3
"""A mail with one large ISO-2022-JP text part (7bit), for the scroll benchmark:

  iso2022_mail.py OUT [MEGABYTES]

Japanese lines with ASCII between them, each line back in ASCII at its end, as
mail in ISO-2022-JP is written; about MEGABYTES (default 30) of body.
"""
import sys

WORDS = ['会議', '日程', '資料', '確認', '送付', '予定', '変更', '連絡', '担当', '返信']


def main():
    out, size = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 30
    lines, total, i = [], 0, 0
    while total < size << 20:
        text = '%d: ' % i + ' '.join(WORDS[(i + k) % len(WORDS)] for k in range(8)) + ' <%d> & end' % i
        line = text.encode('iso-2022-jp') + b'\r\n'
        lines.append(line)
        total += len(line)
        i += 1
    head = (b'From: bench@example.org\r\nTo: you@example.org\r\nSubject: iso-2022-jp text\r\n'
            b'MIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n'
            b'Content-Transfer-Encoding: 7bit\r\n\r\n')
    with open(out, 'wb') as f:
        f.write(head)
        f.writelines(lines)


if __name__ == '__main__':
    main()
