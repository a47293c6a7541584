#!/usr/bin/env python3
"""Prints the GoogleTest programs of a build whose cases match a list of
regular expressions (one a line, # starts a comment), so that a build can
compile just those programs. Reads the build's gtest-targets.txt (each
program with its sources) and the TEST/TEST_F/TYPED_TEST lines of the
sources."""
import re
import sys

CASE = re.compile(r'^\s*(?:TEST|TEST_F|TYPED_TEST)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)', re.M)
# Parameterised cases are named <prefix>/<suite>.<name>/<index>.
PARAM_CASE = re.compile(r'^\s*TEST_P\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)', re.M)
INSTANCE = re.compile(r'INSTANTIATE_TEST_(?:SUITE|CASE)_P\s*\(\s*(\w+)\s*,\s*(\w+)', re.M)


def patterns(path):
    with open(path) as f:
        lines = (line.strip() for line in f)
        return [re.compile(line) for line in lines if line and not line.startswith('#')]


def cases(sources):
    names = []
    for source in sources:
        try:
            with open(source, errors='replace') as f:
                text = f.read()
        except OSError:
            continue
        names += ['%s.%s' % m for m in CASE.findall(text)]
        prefixes = {}
        for prefix, suite in INSTANCE.findall(text):
            prefixes.setdefault(suite, []).append(prefix)
        for suite, name in PARAM_CASE.findall(text):
            names += ['%s/%s.%s/0' % (prefix, suite, name) for prefix in prefixes.get(suite, [])]
    return names


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: gtest_targets.py BUILD/gtest-targets.txt LIST')
    wanted = patterns(sys.argv[2])
    with open(sys.argv[1]) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            target, sources = fields[0], fields[1:]
            if any(p.search(name) for name in cases(sources) for p in wanted):
                print(target)


if __name__ == '__main__':
    main()
