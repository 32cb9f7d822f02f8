#!/usr/bin/env python3
"""Files larger than memory: the figures of frames read through an index.

Usage: bench_index.py BUILD_DIR RUNS [--budget SIZE] [--cold] FILE...

Each FILE is measured under a memory cap of the bench's own (a control
group: the v1 memory controller, or cgroup v2 where that alone is mounted;
root only), chosen so that the file's store (36 bytes a point) is at least
five times the cap and the cap is at least the frames' memory (--budget,
256M unless the file is too small for it) and the viewer's own resident
memory on a file of one frame, with room to spare:

- index made: the viewer's reader through the index making it
  (BUILD_DIR/bench/index_streaklines, its index removed first) against the
  whole load of the same file without a cap (tests/support/load_streaklines)
  where its store fits into the machine's memory, runs interleaved, seconds
  per GB; the file is in the page cache, read there once outside the cap
  (pages that another group brought in are not charged to the cap);
- first picture: the real viewer (BUILD_DIR/quirlwerk, under the cap, with
  the index kept by the run before), from its start until its first buffer
  swap (counted by tests/support/frame_counter.so);
- jumps: 1000 frames at random, each needed as the viewer needs the frame
  it jumps to: milliseconds until it is in memory, 50th and 95th
  percentile and the longest, from the page cache;
- playing: 500 frames needed in order, one every 48 ms (the picture of a
  100 000-point frame with --fast-draw), and how many the drawing thread
  waited for or read itself;
- resident: the real viewer under the cap with --memory at the budget,
  --fast-draw, playing for 20 seconds and then jumping to 20 frames at
  random (--keys, digits and Enter): its peak resident memory (VmHWM), and
  the most the cap's group held (its anonymous memory: the file's pages in
  the page cache and the libraries' were charged to others before);
  beside it the same viewer's peak on a file of two frames of the file's
  largest size read whole, playing for as long: what the viewer takes to
  draw such frames, whatever reads them.

--cold leaves the page cache as it is (a file larger than the machine's
memory cannot be held there anyway): the figures then come from the disk.
The viewer runs on the X server DISPLAY names.
"""
import mmap
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

GB = 1 << 30
MB = 1 << 20
STORE_BYTES_PER_POINT = 36
MARGIN = 48 * MB  # the cap's room beyond the budget and the viewer's own memory
PLAY_MS = 48


def size_of(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}
    return int(float(text[:-1]) * units[text[-1].upper()]) if text[-1].upper() in units else int(text)


class Cap:
    """A memory control group of the bench's own."""

    def __init__(self, limit):
        self.v2 = not os.path.exists("/sys/fs/cgroup/memory/memory.limit_in_bytes")
        root = "/sys/fs/cgroup" if self.v2 else "/sys/fs/cgroup/memory"
        self.folder = os.path.join(root, f"quirlwerk-bench-{os.getpid()}-{time.monotonic_ns()}")
        os.mkdir(self.folder)
        self.write("memory.max" if self.v2 else "memory.limit_in_bytes", str(limit))
        if not self.v2:
            self.write("memory.swappiness", "0")

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "w") as f:
            f.write(text)

    def launcher(self):
        return ["sh", "-c", f"echo $$ > '{self.folder}/cgroup.procs' && exec \"$0\" \"$@\""]

    def peak(self):
        with open(os.path.join(self.folder, "memory.peak" if self.v2 else "memory.max_usage_in_bytes")) as f:
            return int(f.read())

    def close(self):
        for _ in range(3000):
            with open(os.path.join(self.folder, "cgroup.procs")) as f:
                pids = [int(p) for p in f.read().split()]
            for p in pids:
                try:
                    os.kill(p, 9)
                except ProcessLookupError:
                    pass
            try:
                os.rmdir(self.folder)
                return
            except OSError:
                time.sleep(0.01)


def reader_lines(err):
    lines = {}
    for line in err.splitlines():
        fields = line.split()
        if fields:
            lines[fields[0]] = fields[1:]
    return lines


def run_reader(build, args, launcher=()):
    r = subprocess.run(list(launcher) + [os.path.join(build, "bench/index_streaklines")] + args,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
    if r.returncode != 0:
        raise SystemExit(f"index_streaklines {' '.join(args)} failed ({r.returncode}): {r.stderr}")
    return reader_lines(r.stderr)


def whole_load_seconds(build, path):
    start = time.monotonic()
    r = subprocess.run([os.path.join(build, "tests/support/load_streaklines"), path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    if r.returncode != 0:
        raise SystemExit(f"load_streaklines {path} failed ({r.returncode})")
    return time.monotonic() - start


def warm(path):
    subprocess.run(["sh", "-c", f"cat '{path}' > /dev/null"], check=True)


class Viewer:
    """The real viewer under a launcher, its pictures counted."""

    def __init__(self, build, work, path, options, launcher, environment):
        self.counts = os.path.join(work, "counts")
        with open(self.counts, "wb") as f:
            f.write(b"\0" * 512)
        env = dict(os.environ)
        env.update(environment)
        env["LD_PRELOAD"] = os.path.join(build, "tests/support/frame_counter.so")
        env["QUIRLWERK_FRAME_COUNTS"] = self.counts
        self.started = time.monotonic()
        self.process = subprocess.Popen(list(launcher) + [os.path.join(build, "quirlwerk"), path] + options, cwd=work,
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.fd = os.open(self.counts, os.O_RDONLY)
        self.mapped = mmap.mmap(self.fd, 32, prot=mmap.PROT_READ)

    def swaps(self):
        return struct.unpack_from("QQ", self.mapped)[1]

    def await_swaps(self, n, timeout=600):
        deadline = time.monotonic() + timeout
        while self.swaps() < n:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit(f"the viewer drew {self.swaps()} pictures: {self.process.stderr.read().decode(errors='replace')}")
            time.sleep(0.002)
        return time.monotonic() - self.started

    def peak_kib(self):
        pid = self.process.pid
        # The launcher's shell has become the viewer (exec).
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def keys(self, *names):
        window = subprocess.run(["xdotool", "search", "--sync", "--name", "^Quirlwerk$"], capture_output=True,
                                text=True).stdout.split()
        subprocess.run(["xdotool", "key", "--window", window[-1]] + list(names), capture_output=True)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.mapped.close()
        os.close(self.fd)


def own_resident_kib(build, work):
    one = os.path.join(work, "one.dat")
    with open(one, "w") as f:
        f.write("# dt: 0.05 T: -2\n0 0 0 1\n0.01 0 0 2\n")
    v = Viewer(build, work, one, [], [], {})
    v.await_swaps(200)
    kib = v.peak_kib()
    v.stop()
    return kib


def two_frames_resident_kib(build, work, path, largest_frame):
    """The viewer's peak on two frames as large as the file's largest, read whole, playing with --fast-draw."""
    two = os.path.join(work, "two.dat")
    header = b"# dt: 0.05 T: -2\n"  # the file's own may be compressed
    with open(two, "wb") as f:
        f.write(header)
        for frame in range(2):
            for i in range(largest_frame):
                if i > 0 and i % 200 == 0:
                    f.write(b"\n")
                f.write(b"%.6e %.6e %.6e %.6e\n" % (0.0002 * (i % 200), 0.0001 * (i // 200), 0.001 * frame, 0.5))
            f.write(b"\n\n")
    v = Viewer(build, work, two, ["--fast-draw"], [], {})
    v.await_swaps(1)
    time.sleep(20)
    kib = v.peak_kib()
    v.stop()
    os.remove(two)
    return kib


def main():
    args = sys.argv[1:]
    if len(args) < 3:
        raise SystemExit(__doc__)
    build, runs = os.path.abspath(args[0]), int(args[1])
    budget_asked, cold, files = 256 * MB, False, []
    i = 2
    while i < len(args):
        if args[i] == "--budget":
            budget_asked = size_of(args[i + 1])
            i += 2
        elif args[i] == "--cold":
            cold = True
            i += 1
        else:
            files.append(os.path.abspath(args[i]))
            i += 1
    if os.path.exists("/work/notes/STRESS-RUNNING"):
        print("# note: a stress test is running; the figures are not to be compared")
    work = tempfile.mkdtemp(prefix="qw-bench-index-")
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../examples/kurve.dat"), work)
    own = own_resident_kib(build, work) * 1024
    print(f"# the viewer's own resident memory on a file of one frame: {own / MB:.0f} MB")
    print("| file | GB | frames | points | store | cap | budget | index made s/GB (whole load s/GB, ratio) |"
          " first picture | jumps p50 / p95 / max ms | playing: waited / read here |"
          " resident (budget + 100 MB), group's peak | two such frames read whole |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for path in files:
        size = os.path.getsize(path)
        index = os.path.join(work, "bench.index")
        if not cold:
            warm(path)
        ready = run_reader(build, ["--index", index, path])["ready"]
        frames, points = int(ready[1]), int(ready[2])
        largest = int(ready[3])
        store = points * STORE_BYTES_PER_POINT
        cap = store // 5
        budget = min(budget_asked, cap - own - MARGIN)
        if budget < 32 * MB:
            budget = 32 * MB
            cap = budget + own + MARGIN
        fits = store < 0.6 * int(open("/proc/meminfo").read().split("MemAvailable:")[1].split()[0]) * 1024
        made, whole = [], []
        for run in range(runs):
            if not cold:
                warm(path)
            order = [0, 1] if run % 2 == 0 else [1, 0]
            for k in order:
                if k == 0:
                    os.remove(index)
                    c = Cap(cap)
                    made.append(float(run_reader(build, ["--index", index, "--memory", str(budget), path],
                                                 c.launcher())["ready"][0]))
                    c.close()
                elif fits:
                    whole.append(whole_load_seconds(build, path))
        made_per_gb = statistics.median(made) / (size / GB)
        whole_text = "-"
        if whole:
            whole_per_gb = statistics.median(whole) / (size / GB)
            whole_text = f"{whole_per_gb:.3f}, {made_per_gb / whole_per_gb:.2f}"
        # The next opening, with the index kept: the first picture.
        firsts = []
        for run in range(runs):
            if not cold:
                warm(path)
            c = Cap(cap)
            v = Viewer(build, work, path, ["--index", index], c.launcher(), {})
            firsts.append(v.await_swaps(1))
            v.stop()
            c.close()
        # Jumps and playing, in the cap, from the page cache.
        if not cold:
            warm(path)
        c = Cap(cap)
        lines = run_reader(build, ["--index", index, "--memory", str(budget), "--jumps", "1000", "--seed", "7", path],
                           c.launcher())
        jumps = lines["jumps"]
        played = run_reader(build, ["--index", index, "--memory", str(budget), "--play", "500", str(PLAY_MS), path],
                            c.launcher())["play"]
        c.close()
        # The real viewer's resident memory, playing and jumping.
        c = Cap(cap)
        v = Viewer(build, work, path, ["--index", index, "--memory", str(budget), "--fast-draw", "--keys"],
                   c.launcher(), {})
        v.await_swaps(1)
        time.sleep(20)
        rng = random.Random(3)
        for _ in range(20):
            digits = list(str(rng.randrange(frames - 1)))
            before = v.swaps()
            v.keys(*digits, "Return")
            v.await_swaps(before + 1)
        resident = v.peak_kib() * 1024
        held = c.peak()
        v.stop()
        c.close()
        drawing = two_frames_resident_kib(build, work, path, largest) * 1024
        print(f"| {os.path.basename(path)} | {size / GB:.2f} | {frames} | {points} | {store / GB:.2f} GB | "
              f"{cap / MB:.0f} MB | {budget / MB:.0f} MB | {made_per_gb:.3f} ({whole_text}) | "
              f"{statistics.median(firsts):.3f} s (max {max(firsts):.3f}) | {jumps[0]} / {jumps[1]} / {jumps[2]} | "
              f"{played[0]} / {played[1]} | {resident / MB:.0f} MB ({(budget + 100 * MB) / MB:.0f} MB), "
              f"{held / MB:.0f} MB | {drawing / MB:.0f} MB |")
        sys.stdout.flush()
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
