#!/usr/bin/env python3
"""The delay of --follow as a user sees it: how long after an append its frames join the loop.

The viewer follows a file that holds the first frame of FILE; once it has
started, and then after a random wait of up to a second (so that the append
comes at a random moment against the viewer's look at the file every half
second), the frames of the next MEGABYTES of FILE are appended in one write,
and the delay is timed from the writer's close of the file until the viewer
prints "# N Frames" with the frame count of the grown file.  Beside it, the
time the follower itself took to parse the same bytes, as it reports it
through QUIRLWERK_FOLLOW_TIMES.  The same with the file system's reports of
changes switched off (QUIRLWERK_FOLLOW_POLL_ONLY=1: the look every half
second alone, as on a network file system).  RUNS appends of each kind, the
two kinds interleaved, the one or the other first in turn; the median and
the range of each, and the goals: with reports, at most the parse + 50 ms
(median); without, at most the parse + 600 ms.  Also the peak resident
memory of the followed viewer and of one started on the grown file.  With
--vs OTHER-BUILD-DIR the viewer of that other build (an older one, say)
follows the same appends in both kinds as well, interleaved with this
build's, and is reported beside it (a build that has neither the change
reports nor the switch looks every half second in both).

    bench_follow.py BUILD-DIR RUNS [--vs OTHER-BUILD-DIR] FILE [MEGABYTES]
"""

import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from bench_load import split_vs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEPARATOR = b"\n\n\n"  # the end of a frame in the bench's files: a blank line after its last streak's
MODES = [("reports", {}), ("poll only", {"QUIRLWERK_FOLLOW_POLL_ONLY": "1"})]
GOALS = {"reports": 0.050, "poll only": 0.600}  # seconds beyond the follower's parse


def cut(path, megabytes):
    """The header, the first frame and the frames of the next megabytes, and how many frames that makes."""
    with open(path, "rb") as f:
        data = f.read((megabytes + 8) << 20)
    first = data.index(SEPARATOR) + len(SEPARATOR)
    end = data.index(SEPARATOR, first + (megabytes << 20)) + len(SEPARATOR)
    return data[:first], data[first:end], data[:end].count(SEPARATOR)


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def stop(p):
    p.send_signal(signal.SIGTERM)
    p.stdout.close()
    p.wait()


def until_started(p):
    for line in p.stdout:
        if b"Steuerkurven-St" in line:
            return
    raise RuntimeError("the viewer did not start")


def started_once(viewer, folder, grown):
    """The peak resident memory of a viewer started on the grown file, once it has read it."""
    with open(os.path.join(folder, "grown.dat"), "wb") as f:
        f.write(grown)
    p = subprocess.Popen([viewer, "grown.dat"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        until_started(p)
        time.sleep(1.0)  # drawing for a while, as the followed one did
        return peak_kib(p.pid)
    finally:
        stop(p)


def follow_once(viewer, folder, start, appended, frames, env):
    """The delay from the close of one append to its "# N Frames", the follower's parse of it, its peak memory."""
    run = os.path.join(folder, "run.dat")
    times = os.path.join(folder, "times.txt")
    with open(run, "wb") as f:
        f.write(start)
    if os.path.exists(times):
        os.unlink(times)
    p = subprocess.Popen([viewer, "run.dat", "--follow"], cwd=folder, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=dict(os.environ, QUIRLWERK_FOLLOW_TIMES=times, **env))
    try:
        until_started(p)
        # At a random moment against the look every half second.
        time.sleep(0.2 + random.uniform(0.0, 1.0))
        with open(run, "ab") as f:
            f.write(appended)
        closed = time.perf_counter()
        wanted = b"# %d Frames\n" % frames
        for line in p.stdout:
            if line == wanted:
                shown = time.perf_counter()
                break
        else:
            raise RuntimeError("the viewer never printed " + wanted.decode().strip())
        peak = peak_kib(p.pid)
    finally:
        stop(p)
    # The follower's readings of the append (one, or more where it looked
    # while the write went on): their parses together.
    # (A build from before the follower told them: none.)
    parse = None
    if os.path.exists(times):
        with open(times) as f:
            parse = sum(int(line.split()[1]) / 1e9 for line in f)
    return shown - closed, parse, peak


def ms(seconds):
    return "%.0f" % (seconds * 1e3)


def main():
    args, other = split_vs(sys.argv[1:])
    build, runs, source = os.path.abspath(args[0]), int(args[1]), args[2]
    megabytes = int(args[3]) if len(args) > 3 else 100
    viewer = os.path.join(build, "quirlwerk")
    start, appended, frames = cut(source, megabytes)
    folder = tempfile.mkdtemp()
    shutil.copy(os.path.join(ROOT, "examples", "kurve.dat"), folder)
    # Each kind of append for this build, and for the other one when given.
    cases = [("", viewer, name, env) for name, env in MODES]
    if other:
        cases += [("other build, ", os.path.join(other, "quirlwerk"), name, env) for name, env in MODES]
    delays = {(build_of, name): [] for build_of, _, name, _ in cases}
    parses = {(build_of, name): [] for build_of, _, name, _ in cases}
    followed, started = [], []
    try:
        for r in range(runs):
            for build_of, program, name, env in (cases if r % 2 == 0 else cases[::-1]):
                delay, parse, peak = follow_once(program, folder, start, appended, frames, env)
                delays[(build_of, name)].append(delay)
                parses[(build_of, name)].append(parse)
                if not build_of:
                    followed.append(peak)
            started.append(started_once(viewer, folder, start + appended))
    finally:
        shutil.rmtree(folder)
    print(f"# follow: {len(appended) / 1e6:.0f} MB appended in one write ({frames} frames in all), "
          f"{runs} appends of each kind at random moments, interleaved; ms from the writer's close to '# N Frames'"
          + (f"; the other build: {other}" if other else ""))
    print()
    print("| change reports | shown after: median | min | max | the follower's parse: median "
          "| delay - parse: median | goal | met |")
    print("|---|---|---|---|---|---|---|---|")
    for key in delays:
        d, p = delays[key], parses[key]
        build_of, name = key
        if None in p:
            print(f"| {build_of}{name} | {ms(statistics.median(d))} | {ms(min(d))} | {ms(max(d))} | not told | | "
                  f"{ms(GOALS[name])} | |")
            continue
        beyond = statistics.median([a - b for a, b in zip(d, p)])
        print(f"| {build_of}{name} | {ms(statistics.median(d))} | {ms(min(d))} | {ms(max(d))} "
              f"| {ms(statistics.median(p))} | {ms(beyond)} | {ms(GOALS[name])} "
              f"| {'met' if beyond <= GOALS[name] else 'MISSED'} |")
    print()
    print("# delays, ms:")
    for key in delays:
        print(f"#   {key[0]}{key[1]}: " + " ".join(ms(d) for d in delays[key]))
    print(f"# peak memory: {statistics.median(followed) / 1024:.0f} MB followed, "
          f"{statistics.median(started) / 1024:.0f} MB started on the grown file")


if __name__ == "__main__":
    main()
