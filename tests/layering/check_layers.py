#!/usr/bin/env python3
"""Checks that every folder of src/ includes only its own headers and those of
the layers below it: base, platform, crypto, actions, then gui and cli side by
side. The build already refuses most such includes (each library exports only
its own folder); this also catches a relative path ("../gui/x.h") and says
where the rule is broken.

    check_layers.py SRC_DIR      exit 1 and one line per upward include
    check_layers.py --self-test  the check on a small tree that breaks the rule"""
import os
import re
import sys
import tempfile

ALLOWED = {
    'base': {'base'},
    'platform': {'base', 'platform'},
    'crypto': {'base', 'crypto'},
    'actions': {'base', 'platform', 'crypto', 'actions'},
    'gui': {'base', 'platform', 'crypto', 'actions', 'gui'},
    'cli': {'base', 'platform', 'crypto', 'actions', 'cli'},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(src, path):
    rel = os.path.relpath(os.path.normpath(path), src)
    top = rel.split(os.sep)[0]
    return top if top in ALLOWED else None


def target_layer(src, including_file, name):
    top = name.split('/')[0]
    if top in ALLOWED:
        return top
    # Relative to the including file, as the compiler looks first.
    return layer_of(src, os.path.join(os.path.dirname(including_file), name))


def violations(src):
    found = []
    for layer in ALLOWED:
        for folder, _, files in os.walk(os.path.join(src, layer)):
            for f in sorted(files):
                if not f.endswith(('.h', '.hpp', '.c', '.cpp')):
                    continue
                path = os.path.join(folder, f)
                with open(path, encoding='utf-8') as text:
                    for number, line in enumerate(text, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = target_layer(src, path, m.group(1))
                        if target and target not in ALLOWED[layer]:
                            found.append(f'{os.path.relpath(path, src)}:{number}: {layer} includes '
                                         f'"{m.group(1)}" of the higher layer {target}')
    return found


def self_test():
    with tempfile.TemporaryDirectory() as src:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
            with open(os.path.join(src, path), 'w') as f:
                f.write(text)
        write('base/result.h', '#pragma once\n')
        write('crypto/der.cpp', '#include "base/result.h"\n#include "der.h"\n')
        write('crypto/der.h', '#pragma once\n')
        write('gui/pages/page.cpp', '#include "../app.h"\n#include "actions/sign.h"\n')
        write('gui/app.h', '#pragma once\n')
        if violations(src):
            print('self-test: a tree that keeps the rule was refused:', violations(src))
            return 1
        write('crypto/keys.cpp', '#include "platform/files.h"\n')
        write('platform/files.cpp', '#include "../crypto/der.h"\n')
        write('actions/sign.cpp', '# include "gui/app.h"\n')
        write('cli/main.cpp', '#include "gui/app.h"\n')
        found = violations(src)
        if len(found) != 4:
            print('self-test: expected 4 upward includes, found:', found)
            return 1
    print('self-test: upward includes are caught')
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = violations(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
