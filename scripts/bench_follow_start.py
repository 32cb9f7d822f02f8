#!/usr/bin/env python3
"""Pictures a second and processor share of a viewer started before its file.

Usage: bench_follow_start.py BUILD_DIR [SECONDS] [EXTRA OPTION ...]

For each start state (no file, an empty file) and each pacing (none,
--fps 20 or the extra options given), starts `BUILD_DIR/quirlwerk FILE
--follow` on the X server DISPLAY names, with the test's frame counter
preloaded (BUILD_DIR/tests/support/frame_counter.so), and measures for
SECONDS each: while it waits for the file, and once the file holds 20
frames and the viewer plays.  Prints the buffer swaps a second and the
processor time of the viewer's process (user + system, from /proc) as a
share of one core over the same wall time.
"""
import mmap
import os
import struct
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def frames(k):
    lines = []
    for j in range(5):
        lines.append(f"{0.002 * j:.4f} {0.001 * k:.4f} {0.01 * j:.4f} {0.1 * (j + k):.3f}\n")
    return "".join(lines) + "\n\n"


def measure(build, state, options, seconds):
    work = tempfile.mkdtemp(prefix="qw-follow-start-")
    with open(os.path.join(work, "kurve.dat"), "w") as f:
        f.write("0 0\n1 0.01\n")
    run = os.path.join(work, "run.dat")
    if state == "empty":
        open(run, "w").close()
    counts = os.path.join(work, "counts")
    with open(counts, "wb") as f:
        f.write(b"\0" * 24)
    env = dict(os.environ)
    env["LD_PRELOAD"] = os.path.join(build, "tests/support/frame_counter.so")
    env["QUIRLWERK_FRAME_COUNTS"] = counts
    viewer = subprocess.Popen([os.path.join(build, "quirlwerk"), "run.dat", "--follow"] + options, cwd=work,
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fd = os.open(counts, os.O_RDONLY)
    mapped = mmap.mmap(fd, 24, prot=mmap.PROT_READ)

    def swaps():
        return struct.unpack_from("QQQ", mapped)[1]

    def span():
        s0, c0, t0 = swaps(), cpu_seconds(viewer.pid), time.monotonic()
        time.sleep(seconds)
        s1, c1, t1 = swaps(), cpu_seconds(viewer.pid), time.monotonic()
        return (s1 - s0) / (t1 - t0), (c1 - c0) / (t1 - t0)

    deadline = time.monotonic() + 60
    while swaps() == 0 and time.monotonic() < deadline:
        time.sleep(0.02)
    time.sleep(0.5)  # the window's first pictures
    waiting = span()
    with open(run, "w") as f:
        f.write("# dt: 0.05 T: -2\n" + "".join(frames(k) for k in range(20)))
    start = swaps()
    while swaps() < start + 5 and time.monotonic() < deadline + 60:
        time.sleep(0.02)
    playing = span()
    viewer.kill()
    viewer.wait()
    mapped.close()
    os.close(fd)
    subprocess.run(["rm", "-rf", work])
    return waiting, playing


def main():
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 3.0
    pacings = [[], ["--fps", "20"]] if len(sys.argv) <= 3 else [[], sys.argv[3:]]
    print(f"# {seconds:g} s each; pictures a second, processor share of one core")
    print("| start state | options | waiting: pictures/s | waiting: CPU | playing: pictures/s | playing: CPU |")
    print("|---|---|---|---|---|---|")
    for state in ("no file", "empty"):
        for options in pacings:
            (wr, wc), (pr, pc) = measure(build, state, options, seconds)
            name = " ".join(options) or "none"
            print(f"| {state} | {name} | {wr:.1f} | {100 * wc:.1f} % | {pr:.1f} | {100 * pc:.1f} % |")


if __name__ == "__main__":
    main()
