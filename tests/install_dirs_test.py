#!/usr/bin/env python3
"""The viewer's look-up of its web process extension and the install rule agree
for any prefix and libdir: for each layout the source is configured afresh and
the folder that the compiled-in path names from the installed program's folder
must be the one the extension is installed to."""
import json
import os
import re
import subprocess
import sys
import tempfile

source = os.path.realpath(os.path.join(os.path.dirname(__file__), '..'))

LAYOUTS = [
    # (cache entries, expected extension folder)
    (['-DCMAKE_INSTALL_PREFIX=/usr/local'], '/usr/local/lib/pemblor'),
    (['-DCMAKE_INSTALL_PREFIX=/opt/pemblor', '-DCMAKE_INSTALL_LIBDIR=lib64'],
     '/opt/pemblor/lib64/pemblor'),
    (['-DCMAKE_INSTALL_PREFIX=/usr/local', '-DCMAKE_INSTALL_LIBDIR=/srv/lib', '-DCMAKE_INSTALL_BINDIR=sbin'],
     '/srv/lib/pemblor'),
    (['-DCMAKE_INSTALL_PREFIX=/usr', '-DCMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu'],
     '/usr/lib/x86_64-linux-gnu/pemblor'),
]
# Debian's own choice for /usr, where GNUInstallDirs makes it.
if os.path.exists('/etc/debian_version'):
    LAYOUTS.append((['-DCMAKE_INSTALL_PREFIX=/usr'], None))


def installed_to(tree, name, prefix):
    """The folder the install rule of the file `name` copies it to."""
    for root, _, files in os.walk(tree):
        if 'cmake_install.cmake' not in files:
            continue
        text = open(os.path.join(root, 'cmake_install.cmake')).read()
        for match in re.finditer(r'file\(INSTALL DESTINATION "([^"]*)"[^\n]*FILES "([^"]*)"\)', text):
            if os.path.basename(match.group(2)) == name:
                return match.group(1).replace('${CMAKE_INSTALL_PREFIX}', prefix)
    raise AssertionError(f'no install rule for {name}')


def main():
    failures = 0
    for entries, expected in LAYOUTS:
        with tempfile.TemporaryDirectory() as tree:
            subprocess.run(['cmake', '-S', source, '-B', tree, '-DPEMBLOR_TESTS=OFF',
                            '-DCMAKE_EXPORT_COMPILE_COMMANDS=ON', *entries],
                           check=True, stdout=subprocess.DEVNULL)
            cache = open(os.path.join(tree, 'CMakeCache.txt')).read()
            prefix = re.search(r'^CMAKE_INSTALL_PREFIX:\w+=(.*)$', cache, re.M).group(1)
            commands = json.load(open(os.path.join(tree, 'compile_commands.json')))
            command = next(c['command'] for c in commands if c['file'].endswith('/web_context.cpp'))
            relative = re.search(r'-DPEMBLOR_WEB_EXTENSION_INSTALLED=\\"([^\\"]*)\\"', command).group(1)
            # The program the user starts finds the window program, which
            # makes the view and finds the extension.
            command = next(c['command'] for c in commands if c['file'].endswith('/launcher_main.cpp'))
            window = re.search(r'-DPEMBLOR_WINDOW_FROM_BINDIR=\\"([^\\"]*)\\"', command).group(1)
            bindir = installed_to(tree, 'pemblor', prefix)
            window_dir = installed_to(tree, 'pemblor-window', prefix)
            extension_dir = installed_to(tree, 'libpemblor-web-extension.so', prefix)
            found_window = os.path.normpath(os.path.join(bindir, window))
            looked_up = os.path.normpath(os.path.join(found_window, relative))
            ok = (found_window == window_dir and looked_up == extension_dir and
                  expected in (None, extension_dir))
            if expected is None:
                ok = ok and re.fullmatch(r'/usr/lib/[^/]+-linux-gnu/pemblor', extension_dir)
            print(f'{"ok  " if ok else "FAIL"} {" ".join(entries)}: program in {bindir}, '
                  f'window program found in {found_window}, installed to {window_dir}; '
                  f'it looks in {looked_up}, extension installed to {extension_dir}')
            failures += not ok
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
