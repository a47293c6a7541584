#!/usr/bin/env python3
"""Runs the ThreadSanitizer build's listed cases one process per program.

usage: tsan_run.py BUILD LIST JOBS

The build registers every case as a test of its own (so that a developer can
pick one by name with ctest -R); starting a sanitized program per case costs
more than most cases, so the listed cases of one program run together, with
the test's own working folder and environment. A program fails when it exits
non-zero, reports a race or runs fewer cases than it was given; a line of
the list that selects nothing fails the run too."""
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

# A hang guard for one process's cases, not a measure of speed.
PROGRAM_LIMIT = 1800
# Many cases wait in real time (players, timers): a program's cases are
# spread over processes of at most this many, which run side by side.
CASES_PER_PROCESS = 4


def patterns(path):
    with open(path) as f:
        lines = (line.strip() for line in f)
        return [line for line in lines if line and not line.startswith('#')]


def registered_tests(build):
    text = subprocess.run(['ctest', '--show-only=json-v1'], cwd=build, check=True,
                          capture_output=True, text=True).stdout
    return json.loads(text)['tests']


def property_of(test, name, default=None):
    for prop in test.get('properties', []):
        if prop['name'] == name:
            return prop['value']
    return default


def case_filter(command):
    for arg in command[1:]:
        if arg.startswith('--gtest_filter='):
            return arg[len('--gtest_filter='):]
    return None


def other_arguments(command):
    return tuple(arg for arg in command[1:] if not arg.startswith('--gtest_filter='))


class Program:
    """A test program with one working folder, environment and arguments:
    a program registered twice with other settings (another video output)
    counts as two."""

    def __init__(self, test):
        self.path = test['command'][0]
        self.arguments = list(other_arguments(test['command']))
        self.cwd = property_of(test, 'WORKING_DIRECTORY')
        self.env = dict(os.environ)
        for item in property_of(test, 'ENVIRONMENT', []):
            key, _, value = item.partition('=')
            self.env[key] = value
        self.cases = []


def program_key(test):
    command = test['command']
    return (command[0], other_arguments(command), property_of(test, 'WORKING_DIRECTORY'),
            tuple(property_of(test, 'ENVIRONMENT', [])))


def select(tests, wanted):
    programs, hit = {}, set()
    for test in tests:
        matched = [p for p in wanted if re.search(p, test['name'])]
        if not matched:
            continue
        hit.update(matched)
        case = case_filter(test.get('command', []))
        if case is None:
            sys.exit('tsan_run.py: %s is not a single GoogleTest case' % test['name'])
        program = programs.setdefault(program_key(test), Program(test))
        program.cases.append(case)
    return programs, [p for p in wanted if p not in hit]


def counted(output, word):
    # GoogleTest's summary: "[  PASSED  ] 5 tests." and "[  SKIPPED ] 1 test, ...".
    found = re.search(r'^\[\s*%s\s*\] (\d+) tests?\b' % word, output, re.M)
    return int(found.group(1)) if found else 0


class Part:
    """One process's share of a program's cases, through GoogleTest's sharding."""

    def __init__(self, program, index, count):
        self.program, self.index, self.count = program, index, count
        self.cases = len(program.cases) // count + (index < len(program.cases) % count)


def draws_through_mpv(program):
    """mpv maps X shared memory for its pictures where a finished thread's
    storage may have lain; the checker then takes mpv's first write there
    for a race. Programs that show pictures through mpv run a case each."""
    return (os.path.basename(program.path) == 'terracast_player_output_mpv_test'
            or program.env.get('ZEMTA_PLAYER_OUTPUT') == 'mpv')


def parts_of(program):
    per_process = 1 if draws_through_mpv(program) else CASES_PER_PROCESS
    count = -(-len(program.cases) // per_process)
    return [Part(program, index, count) for index in range(count)]


def run(part):
    program = part.program
    env = dict(program.env, GTEST_TOTAL_SHARDS=str(part.count), GTEST_SHARD_INDEX=str(part.index))
    begin = time.monotonic()
    # Output goes to a file, not a pipe: a helper the program started and
    # left behind (an X server) would hold a pipe open after the program.
    with tempfile.TemporaryFile(mode='w+', errors='replace') as log:
        proc = subprocess.Popen([program.path, '--gtest_filter=' + ':'.join(program.cases)] + program.arguments,
                                cwd=program.cwd, env=env, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        try:
            proc.wait(timeout=PROGRAM_LIMIT)
            problem = None
        except subprocess.TimeoutExpired:
            problem = 'still running after %d s' % PROGRAM_LIMIT
        end_group(proc.pid)
        proc.wait()
        log.seek(0)
        output = log.read()
    ran = counted(output, 'PASSED') + counted(output, 'SKIPPED')
    if problem is None and proc.returncode != 0:
        problem = 'exit status %d' % proc.returncode
    elif problem is None and ran != part.cases:
        problem = 'ran %d of %d cases' % (ran, part.cases)
    return part, problem, output, time.monotonic() - begin


def end_group(group):
    """Ends whatever the program left running in its process group."""
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build, listing, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    programs, unmatched = select(registered_tests(build), patterns(listing))
    if unmatched:
        print('tsan_run.py: these lines of %s select no test:' % listing, file=sys.stderr)
        print('\n'.join(unmatched), file=sys.stderr)
        return 1
    if not programs:
        print('tsan_run.py: no test matches %s' % listing, file=sys.stderr)
        return 1
    cases = sum(len(p.cases) for p in programs.values())
    print('tsan_run.py: %d cases in %d programs' % (cases, len(programs)), flush=True)
    parts = [part for program in programs.values() for part in parts_of(program)]
    # The fullest processes first, so that none starts last alone.
    parts.sort(key=lambda part: -part.cases)
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for done in concurrent.futures.as_completed([pool.submit(run, part) for part in parts]):
            part, problem, output, seconds = done.result()
            name = '%s %d/%d' % (os.path.basename(part.program.path), part.index + 1, part.count)
            status = 'failed: ' + problem if problem else 'passed'
            print('%-50s %3d cases %7.1f s  %s' % (name, part.cases, seconds, status), flush=True)
            if problem:
                failed.append(name)
                print(output, flush=True)
    if failed:
        print('tsan_run.py: failed: ' + ', '.join(failed))
        return 1
    print('tsan_run.py: all %d cases passed' % cases)
    return 0


if __name__ == '__main__':
    sys.exit(main())
