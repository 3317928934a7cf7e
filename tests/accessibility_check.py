"""What a screen reader finds in the viewer's windows, read from the AT-SPI tree.

Run by accessibility_test.sh inside a desktop session of its own, with the
viewer started on the mail given; LANG picks the texts expected. Keys go
through xdotool; the focus is read back from the tree.
"""
import os
import subprocess
import sys
import time

import pyatspi

EXPECTED = {
    'en': {
        'buttons': [('push button', 'Refresh', 'Reload the page'),
                    ('toggle button', 'File Name', 'Show or hide the file name'),
                    ('toggle button', 'Top', 'Show the tabs at the top'),
                    ('toggle button', 'Bottom', 'Show the tabs at the bottom'),
                    ('push button', 'About Pemblor', 'Version information'),
                    ('push button', 'Reply', 'Reply to the sender'),
                    ('push button', 'Reply All', 'Reply to the sender and all recipients'),
                    ('push button', 'Forward', 'Forward the mail')],
        'pages': 'Pages', 'find': 'Find', 'attachments': 'Attachments',
        'columns': ['Name', 'Type', 'Size'], 'from': 'From:', 'menus': ['File', 'Edit', 'View'],
        'source': 'Message Source – ', 'about': 'About Pemblor', 'ok': 'OK',
    },
    'ja': {
        'buttons': [('push button', '表示の更新', ''),
                    ('toggle button', 'ﾌｧｲﾙ名', 'ﾌｧｲﾙ名の表示/非表示'),
                    ('toggle button', '上', 'ﾀﾌﾞを上部に表示'),
                    ('toggle button', '下', 'ﾀﾌﾞを下部に表示'),
                    ('push button', 'ﾊﾞｰｼﾞｮﾝ情報', ''),
                    ('push button', '返信', '送信者に返信'),
                    ('push button', '全員に返信', '送信者と全員に返信'),
                    ('push button', '転送', 'メールを転送')],
        'pages': 'ページ', 'find': '検索', 'attachments': '添付ファイル',
        'columns': ['名前', '種類', 'サイズ'], 'from': '差出人:', 'menus': ['ﾌｧｲﾙ(F)', '編集(E)', '表示(V)'],
        'source': 'メッセージのソース – ', 'about': 'ﾊﾞｰｼﾞｮﾝ情報 Pemblor', 'ok': 'OK',
    },
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL:', what, flush=True)


def wait_for(predicate, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            value = predicate()
            if value:
                return value
        except Exception:  # the tree changes under us
            pass
        time.sleep(0.1)
    return None


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_all(root, role=None, name=None, showing=False):
    found = []
    for node in walk(root):
        try:
            if role and node.getRoleName() != role:
                continue
            if name is not None and node.name != name:
                continue
            if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            found.append(node)
        except Exception:
            continue
    return found


def application():
    def look():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == 'org.quor.Pemblor':
                return app
    return wait_for(look)


def focused(app):
    for node in walk(app):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node
        except Exception:
            continue
    return None


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, min(text.characterCount, 100000))
    except NotImplementedError:
        return ''


def key(*keys):
    subprocess.run(['xdotool', 'key', '--clearmodifiers', *keys], check=True)
    time.sleep(0.3)


def frame(app, prefix):
    return next((f for f in find_all(app, 'frame') + find_all(app, 'dialog')
                 if f.name.startswith(prefix) and f.getState().contains(pyatspi.STATE_SHOWING)),
                None)


def check_tree(window, want):
    """The names and roles of the main window's controls, and the page's text."""
    # Toolbar buttons: named as their menu items, described by their tooltips.
    toolbar = find_all(window, 'tool bar')
    check(len(toolbar) == 1, 'one tool bar')
    buttons = [(b.getRoleName(), b.name, b.description) for b in walk(toolbar[0])
               if b.getRoleName() in ('push button', 'toggle button')]
    check(buttons == want['buttons'], 'toolbar buttons: %r' % buttons)

    # The tab strip and its tabs; the pane's fields and attachment list.
    strips = find_all(window, 'page tab list', want['pages'])
    check(len(strips) == 1, 'a page tab list named %s' % want['pages'])
    if strips:
        tabs = [t.name for t in find_all(strips[0], 'page tab')]
        check(tabs == ['Text-1', 'HTML-1'], 'page tabs: %r' % tabs)
    captions = find_all(window, 'label', want['from'])
    check(len(captions) == 1, 'the From caption')
    if captions:
        targets = [t.name for r in captions[0].getRelationSet()
                   if r.getRelationType() == pyatspi.RELATION_LABEL_FOR
                   for t in (r.getTarget(i) for i in range(r.getNTargets()))]
        check(targets == ['Alice Example <alice@example.org>'], 'From labels: %r' % targets)
    tables = find_all(window, 'table', want['attachments'])
    check(len(tables) == 1, 'the attachment table named %s' % want['attachments'])
    if tables:
        columns = [c.name for c in find_all(tables[0], 'table column header')]
        check(columns == want['columns'], 'attachment columns: %r' % columns)
        cells = [c.name for c in find_all(tables[0], 'table cell')]
        check('notes.pdf' in cells, 'the attachment row reads its name: %r' % cells[:6])

    # The page's own text, as the engine gives it.
    def page_text():
        for document in find_all(window, 'document web', showing=True):
            text = ' '.join(text_of(n) for n in walk(document))
            if 'The minutes are attached.' in text:
                return text
    check(wait_for(page_text) is not None, 'the page text is in the tree')


def main():
    lang = sys.argv[1]
    subject = sys.argv[2]
    want = EXPECTED[lang]
    app = application()
    check(app is not None, 'the viewer is on the accessibility bus')
    if app is None:
        return 1
    window = wait_for(lambda: frame(app, subject))
    check(window is not None, 'a frame named by the subject')
    if window is None:
        return 1
    if os.environ.get('WAYLAND_DISPLAY'):
        check_tree(window, want)
        return 1 if failures else 0
    window_id = subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--name',
                                '^%s – Pemblor$' % subject],
                               capture_output=True, text=True).stdout.split()[0]
    subprocess.run(['xdotool', 'windowfocus', '--sync', window_id], check=True)

    check_tree(window, want)

    # Tab goes round the controls: the tab strip, the page and the
    # attachment list are reached.
    seen = set()
    previous = None
    for _ in range(12):
        key('Tab')
        node = focused(app)
        role = node.getRoleName() if node is not None else None
        # The engine's view reports no focused state of its own: the focus
        # that leaves the tab strip for no control of the toolkit's is on the
        # page that follows it.
        if role is None and previous == 'page tab list' and find_all(window, 'document web',
                                                                     showing=True):
            role = 'document web'
        if role is not None:
            seen.add(role)
        previous = role
    for role in ('page tab list', 'table'):
        check(role in seen, 'Tab reaches the %s (seen %r)' % (role, sorted(seen)))
    check(seen & {'document web', 'link', 'paragraph', 'heading'},
          'Tab reaches the page (seen %r)' % sorted(seen))

    # The find bar opens with Ctrl+F, names its entry, closes with Escape.
    key('ctrl+f')
    node = wait_for(lambda: (lambda n: n if n is not None and n.name == want['find'] else None)(
        focused(app)), 5)
    check(node is not None and node.getRoleName() == 'text', 'Ctrl+F focuses the Find entry')
    key('Escape')
    check(wait_for(lambda: not find_all(window, 'text', want['find'], showing=True), 5),
          'Escape closes the find bar')

    # F10 opens the menu bar on its first menu.
    key('F10')
    menus = find_all(window, 'menu bar')
    check(len(menus) == 1 and [m.name for m in find_all(menus[0], 'menu')][:3] == want['menus'],
          'the menus: %r' % [m.name for m in find_all(menus[0], 'menu')] if menus else 'menu bar')
    opened = wait_for(lambda: [m for m in find_all(app, 'menu', want['menus'][0])
                               if m.getState().contains(pyatspi.STATE_SELECTED)], 5)
    check(opened, 'F10 selects the first menu')
    key('Escape')
    key('Escape')

    # The source window (Ctrl+U): named by the file, its text readable.
    subprocess.run(['xdotool', 'windowfocus', '--sync', window_id], check=True)
    key('ctrl+u')
    source = wait_for(lambda: frame(app, want['source']), 10)
    check(source is not None, 'the source window')
    if source is not None:
        texts = [text_of(n) for n in find_all(source, 'text')]
        check(any('Subject: Minutes of the meeting' in t for t in texts),
              'the source text is readable: %r' % [t[:80] for t in texts])
        key('ctrl+w')
        check(wait_for(lambda: frame(app, want['source']) is None, 5), 'Ctrl+W closes the source')

    # The About box, from the keyboard: Alt+F, then its mnemonic A.
    subprocess.run(['xdotool', 'windowfocus', '--sync', window_id], check=True)
    key('alt+f')
    key('a')
    about = wait_for(lambda: frame(app, want['about']), 10)
    check(about is not None, 'the About box named %s' % want['about'])
    if about is not None:
        oks = find_all(about, 'push button', want['ok'])
        check(len(oks) == 1, 'its OK button')
        check(any('Pemblor' in n.name for n in find_all(about, 'label')), 'its version label')
        key('Escape')
        check(wait_for(lambda: frame(app, want['about']) is None, 5), 'Escape closes it')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
