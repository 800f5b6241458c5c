#!/usr/bin/env python3
"""Checks that the source folders stand in layers.

Two orders are checked, each lowest first:
- the top-level folders, in the order their CMake libraries link each other (kelvo's headers also
  call into fft's); folders on one level are peers and include none of each other;
- the engine's folders, in the order engine/CMakeLists.txt lists as TRV_ENGINE_LAYERS, with the
  installed headers of engine/public below them all.
A file (tests, fuzz targets and benchmarks aside) may include headers of its own folder and of the
folders below it; an engine library may link engine libraries below it only; and the links of the
tree's libraries may not form a cycle. Every offending include or link is printed; the exit status
is 1 if there is any.
"""
import argparse
import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))

# Lowest first; a folder may include the folders of the levels below its own.
TOP_LEVELS = [
    ['platform', 'sdif'],
    ['fft'],
    ['kelvo'],
    ['common'],
    ['beat', 'descriptor', 'structure', 'epochscan', 'engine'],
]
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp', '.cc')
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
LINK = re.compile(r'target_link_libraries\(\s*([A-Za-z0-9_]+)([^)]*)\)', re.S)
LIBRARY = re.compile(r'(?:trv_static_library|add_library|trv_deliverable_library)\(\s*([A-Za-z0-9_]+)')


def engine_layers():
    text = open(os.path.join(ROOT, 'engine', 'CMakeLists.txt')).read()
    match = re.search(r'set\(TRV_ENGINE_LAYERS([^)]*)\)', text)
    if not match:
        sys.exit('check_layers: engine/CMakeLists.txt sets no TRV_ENGINE_LAYERS')
    return ['public'] + match.group(1).split()


def source_files(folder):
    """The source files under folder, tests left out."""
    for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, folder)):
        dirnames[:] = [d for d in dirnames if d != 'tests']
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, name)


def includes(path):
    with open(path, errors='replace') as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1)


def check_includes(folders, level, prefix, errors):
    """Each file of a folder in `folders` (under `prefix`) includes only headers of its own
    folder or of a folder on a lower level."""
    for folder in folders:
        for path in source_files(os.path.join(prefix, folder)):
            for number, header in includes(path):
                parts = header.split('/')
                if prefix:
                    if len(parts) < 3 or parts[0] != prefix:
                        continue
                    target = parts[1]
                else:
                    target = parts[0]
                if target == folder or target not in level:
                    continue
                if level[target] >= level[folder]:
                    errors.append('%s:%d: includes "%s": %s may not include %s' %
                                  (os.path.relpath(path, ROOT), number, header,
                                   os.path.join(prefix, folder), os.path.join(prefix, target)))


def cmake_files():
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel = os.path.relpath(dirpath, ROOT)
        dirnames[:] = [d for d in dirnames
                       if d not in ('tests', 'build', 'fuzz', 'bench', '.git') and
                       not d.startswith('.')]
        if 'CMakeLists.txt' in filenames:
            yield rel, os.path.join(dirpath, 'CMakeLists.txt')


def link_graph():
    """The links between the tree's own libraries: {library: {(linked library, CMakeLists)}}."""
    libraries, links = set(), {}
    texts = []
    for rel, path in cmake_files():
        text = re.sub(r'#[^\n]*', '', open(path).read())
        texts.append((rel, path, text))
        libraries.update(LIBRARY.findall(text))
    for rel, path, text in texts:
        for target, items in LINK.findall(text):
            for item in re.split(r'\s+', items):
                if item in libraries and item != target:
                    links.setdefault(target, set()).add((item, os.path.relpath(path, ROOT)))
    return links


def check_links(layers, errors):
    links = link_graph()
    level = {'engine_' + folder: i for i, folder in enumerate(layers)}
    for target, items in sorted(links.items()):
        if target not in level:
            continue
        for item, path in sorted(items):
            if item in level and level[item] >= level[target]:
                errors.append('%s: %s links %s, which is not below it' % (path, target, item))
    # A cycle among all the tree's libraries, found by depth-first search.
    state = {}

    def visit(node, stack):
        state[node] = 'open'
        stack.append(node)
        for item, path in sorted(links.get(node, ())):
            if state.get(item) == 'open':
                cycle = stack[stack.index(item):] + [item]
                errors.append('%s: link cycle: %s' % (path, ' -> '.join(cycle)))
            elif item not in state:
                visit(item, stack)
        stack.pop()
        state[node] = 'done'

    for node in sorted(links):
        if node not in state:
            visit(node, [])


def symbols(archive, *options):
    out = subprocess.run(['nm', '-C', '-g'] + list(options) + [archive], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split(None, 2) if not line.startswith(' ') else line.split(None, 1)
        if len(parts) == 3:
            yield parts[1], parts[2]
        elif len(parts) == 2:
            yield parts[0], parts[1]


def check_calls(layers, build, errors):
    """The objects of each engine library call only what it or the libraries below it define."""
    defined, wanted = {}, {}
    for folder in layers:
        archive = os.path.join(build, 'engine', folder, 'libengine_%s.a' % folder)
        if not os.path.exists(archive):
            continue
        own = set()
        for kind, name in symbols(archive, '--defined-only'):
            own.add(name)
            if kind in 'TDBR':
                defined.setdefault(name, folder)
        wanted[folder] = {name for kind, name in symbols(archive, '-u') if kind == 'U'} - own
    for folder, names in wanted.items():
        for name in sorted(names):
            owner = defined.get(name)
            if owner is not None and layers.index(owner) >= layers.index(folder):
                errors.append('engine_%s calls %s, defined by engine_%s, which is not below it' %
                              (folder, name, owner))


def main():
    parser = argparse.ArgumentParser(description='Checks that the source folders stand in layers.')
    parser.add_argument('--build', help='a build folder whose engine libraries to check too')
    args = parser.parse_args()
    errors = []
    top_level = {folder: i for i, folders in enumerate(TOP_LEVELS) for folder in folders}
    check_includes(sorted(top_level), top_level, '', errors)
    layers = engine_layers()
    check_includes(layers, {folder: i for i, folder in enumerate(layers)}, 'engine', errors)
    check_links(layers, errors)
    if args.build:
        check_calls(layers, args.build, errors)
    for error in errors:
        print(error)
    if errors:
        print('check_layers: %d offending include(s) or link(s)' % len(errors))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
