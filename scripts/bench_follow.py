#!/usr/bin/env python3
"""The delay of --follow: how long after a large append its frames join the loop.

The viewer follows a file that holds the first frame of FILE; once it has
started, the frames of the next MEGABYTES of FILE are appended in one write,
and the delay is timed from the end of the write until the viewer prints
"# N Frames" with the frame count of the grown file.  Beside it, the time
the reader alone takes for the same bytes as a file of their own (the parse
time), each figure the median of RUNS, the runs interleaved.  The viewer
looks at the file every half second, so the delay should be about the
parse time plus up to half a second.

    bench_follow.py BUILD-DIR RUNS FILE [MEGABYTES]
"""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEPARATOR = b"\n\n\n"  # the end of a frame in the bench's files: a blank line after its last streak's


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


def started_once(viewer, folder, grown):
    """The peak resident memory of a viewer started on the grown file, once it has read it."""
    with open(os.path.join(folder, "grown.dat"), "wb") as f:
        f.write(grown)
    p = subprocess.Popen([viewer, "grown.dat"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        for line in p.stdout:
            if b"Steuerkurven-St" in line:
                time.sleep(1.5)  # drawing as long as the followed one did before its append
                return peak_kib(p.pid)
        raise RuntimeError("the viewer did not start")
    finally:
        p.send_signal(signal.SIGTERM)
        p.stdout.close()
        p.wait()


def follow_once(viewer, folder, start, appended, frames):
    run = os.path.join(folder, "run.dat")
    with open(run, "wb") as f:
        f.write(start)
    p = subprocess.Popen([viewer, "run.dat", "--follow"], cwd=folder, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    try:
        for line in p.stdout:
            if b"Steuerkurven-St" in line:
                break
        time.sleep(1.0)  # the follower is between two looks
        with open(run, "ab") as f:
            f.write(appended)
        written = time.perf_counter()
        wanted = b"# %d Frames\n" % frames
        for line in p.stdout:
            if line == wanted:
                return time.perf_counter() - written, peak_kib(p.pid)
        raise RuntimeError("the viewer never printed " + wanted.decode().strip())
    finally:
        p.send_signal(signal.SIGTERM)
        p.stdout.close()
        p.wait()


def parse_once(loader, path):
    start = time.perf_counter()
    subprocess.run([loader, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    build, runs, source = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    megabytes = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    viewer = os.path.join(build, "quirlwerk")
    loader = os.path.join(build, "tests", "support", "load_streaklines")
    start, appended, frames = cut(source, megabytes)
    folder = tempfile.mkdtemp()
    shutil.copy(os.path.join(ROOT, "examples", "kurve.dat"), folder)
    alone = os.path.join(folder, "appended.dat")
    with open(alone, "wb") as f:
        f.write(start[:start.index(b"\n") + 1] + appended)
    delays, parses, followed, started = [], [], [], []
    try:
        for _ in range(runs):
            delay, peak = follow_once(viewer, folder, start, appended, frames)
            delays.append(delay)
            followed.append(peak)
            parses.append(parse_once(loader, alone))
            started.append(started_once(viewer, folder, start + appended))
    finally:
        shutil.rmtree(folder)
    delay, parse = statistics.median(delays), statistics.median(parses)
    print(f"# follow: {len(appended) / 1e6:.0f} MB appended ({frames} frames in all), medians of {runs} runs")
    print(f"#   shown after  {delay * 1000:6.0f} ms  (min {min(delays) * 1000:.0f}, max {max(delays) * 1000:.0f})")
    print(f"#   parse alone  {parse * 1000:6.0f} ms  (the reader on the appended bytes, as a process)")
    print(f"#   difference   {(delay - parse) * 1000:6.0f} ms  (the look every 500 ms, the timer every 50 ms)")
    print(f"#   peak memory  {statistics.median(followed) / 1024:6.0f} MB followed, "
          f"{statistics.median(started) / 1024:.0f} MB started on the grown file")


if __name__ == "__main__":
    main()
