#!/usr/bin/env python3
"""The exporter as the tasks of a job array, measured end to end in one run.

The file is indexed once before (--make-index, on every core; not counted),
and every export reads its frames through that index (--index).  Three
measurements, interleaved when RUNS > 1, each a median:
  one    one task on one core (taskset -c 0): every PNG and the movie;
  array  TASKS tasks, each on a core of its own (taskset -c K), each its
         share (--chunk K/TASKS --movie), then the join of the pieces on one
         core: every PNG and the joined movie;
  again  the array submitted again after half of each share was made (the
         second half of each share's PNGs removed, the pieces too), with
         --skip-existing, and the join.
Each run's line splits array and again into the tasks (until the last one
ends) and the join on one core.
and each exporter process's own peak resident memory (VmHWM, read from
/proc while it runs), set against that of a whole load: one export of frame
0 that reads the whole file (--whole-file).  The PNGs of the array must be
byte for byte those of the one task, the joined movie must hold as many
frames.  The ratios are set against the goals: array >= 9 x one, each
task's peak <= the whole load's / TASKS + 100 MB, again <= 0.55 x array.
The load average is printed before each run: the machine should be quiet.

    bench_cluster.py BUILD-DIR WORK-DIR [--tasks 12] [--runs 1] [--first-core 0]
                     [--file FILE | --frames 1000 --releases 150 --longest 200]

Without --file, the streakline file is written once into WORK-DIR by
BUILD-DIR/bench/make_streaklines (a -DQUIRLWERK_BENCH=ON build) with
frames x releases tracers growing to longest points each: 1000 150 200
gives frames of 30 000 points.  WORK-DIR needs room for the file (about
1.7 GB at that size) and two sets of PNGs.
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class PeakWatch:
    """Polls a process's VmHWM until it ends; the last reading is its peak."""

    def __init__(self, pid):
        self.pid, self.peak_kb = pid, 0
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        path = "/proc/%d/status" % self.pid
        while True:
            try:
                with open(path) as f:
                    hwm = [line for line in f if line.startswith("VmHWM:")]
            except (FileNotFoundError, ProcessLookupError):
                return
            if not hwm:  # ended: a zombie has no memory
                return
            self.peak_kb = max(self.peak_kb, int(hwm[0].split()[1]))
            time.sleep(0.02)


FIRST_CORE = 0  # the cores used are FIRST_CORE ... FIRST_CORE + TASKS - 1


def start(argv, core, log):
    p = subprocess.Popen(["taskset", "-c", str(FIRST_CORE + core)] + argv, stdout=log, stderr=log,
                         env=dict(os.environ, DISPLAY=""))
    return p


def exporters(children):
    """The exporter under each taskset (taskset execs it: the same process)."""
    return [PeakWatch(p.pid) for p in children]


def wait_all(children, what):
    for p in children:
        if p.wait() != 0:
            raise RuntimeError("%s: a process ended with status %d" % (what, p.returncode))


def run_one(a, out, movie, log):
    shutil.rmtree(out, ignore_errors=True)
    begin = time.perf_counter()
    p = start([a.export, a.file, out, "--curve", a.curve, "--index", a.index, "--movie", movie], 0, log)
    watch = exporters([p])
    wait_all([p], "one task")
    return time.perf_counter() - begin, [watch[0].peak_kb]


def run_array(a, out, movie, log, again=False):
    begin = time.perf_counter()
    extra = ["--skip-existing"] if again else []
    children = [start([a.export, a.file, out, "--curve", a.curve, "--index", a.index, "--chunk",
                       "%d/%d" % (k, a.tasks), "--movie", movie] + extra, k, log) for k in range(a.tasks)]
    watches = exporters(children)
    wait_all(children, "array")
    tasks_end = time.perf_counter()
    stem, ext = os.path.splitext(movie)
    pieces = [stem + ".part-%d-of-%d%s" % (k, a.tasks, ext) for k in range(a.tasks)]
    pieces = [p for p in pieces if os.path.exists(p)]
    join = start([a.export, "--join-movie", movie] + pieces, 0, log)
    wait_all([join], "join")
    end = time.perf_counter()
    return end - begin, [w.peak_kb for w in watches], (tasks_end - begin, end - tasks_end)


def whole_load(a, log):
    """The peak of one export that reads the whole file, of frame 0 only."""
    out = os.path.join(a.work, "whole-load")
    shutil.rmtree(out, ignore_errors=True)
    p = start([a.export, a.file, out, "--curve", a.curve, "--whole-file", "--first", "0", "--last", "0"], 0, log)
    watch = exporters([p])
    wait_all([p], "whole load")
    shutil.rmtree(out, ignore_errors=True)
    return watch[0].peak_kb


def remove_second_halves(a, out, movie):
    """What a cancel after half of each share leaves: the first half of each share's PNGs."""
    names = sorted(n for n in os.listdir(out) if n.startswith("frame_"))
    total = len(names)
    at = 0
    removed = 0
    for k in range(a.tasks):
        share = (total - k + a.tasks - 1) // a.tasks
        for n in names[at + share // 2: at + share]:
            os.remove(os.path.join(out, n))
            removed += 1
        at += share
    stem, ext = os.path.splitext(movie)
    for k in range(a.tasks):
        piece = stem + ".part-%d-of-%d%s" % (k, a.tasks, ext)
        if os.path.exists(piece):
            os.remove(piece)
    os.remove(movie)
    return removed, total


def pictures(movie):
    r = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_packets", "-of", "csv=p=0", movie], capture_output=True, text=True)
    return r.stdout.strip()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("build")
    p.add_argument("work")
    p.add_argument("--tasks", type=int, default=12)
    p.add_argument("--runs", type=int, default=1)
    p.add_argument("--first-core", type=int, default=0, help="the tasks on cores from this one on (one task: on it)")
    p.add_argument("--file")
    p.add_argument("--frames", type=int, default=1000)
    p.add_argument("--releases", type=int, default=150)
    p.add_argument("--longest", type=int, default=200)
    a = p.parse_args()
    global FIRST_CORE
    FIRST_CORE = a.first_core
    if a.first_core + a.tasks > os.cpu_count():
        sys.exit("bench_cluster.py: %d tasks from core %d need as many cores; this machine has %d"
                 % (a.tasks, a.first_core, os.cpu_count()))
    os.makedirs(a.work, exist_ok=True)
    a.export = os.path.join(os.path.abspath(a.build), "quirlwerk-export")
    a.curve = os.path.join(ROOT, "examples", "kurve.dat")
    if a.file is None:
        a.file = os.path.join(a.work, "cluster-%d-%d-%d.dat" % (a.frames, a.releases, a.longest))
        if not os.path.exists(a.file):
            maker = os.path.join(os.path.abspath(a.build), "bench", "make_streaklines")
            subprocess.run([maker, a.file + ".part", str(a.frames), str(a.releases), str(a.longest)], check=True)
            os.rename(a.file + ".part", a.file)
    a.file = os.path.abspath(a.file)
    log = open(os.path.join(a.work, "bench-cluster.log"), "w")
    # The index once, on every core, as the job before the array makes it.
    a.index = os.path.join(a.work, os.path.basename(a.file) + ".index")
    if os.path.exists(a.index):
        os.remove(a.index)
    begin = time.perf_counter()
    subprocess.run([a.export, "--make-index", a.file, "--index", a.index], stdout=log, stderr=log, check=True)
    index_s = time.perf_counter() - begin
    whole_kb = whole_load(a, log)
    one_out, one_movie = os.path.join(a.work, "one"), os.path.join(a.work, "one.mp4")
    many_out, many_movie = os.path.join(a.work, "many"), os.path.join(a.work, "many.mp4")

    times = {"one": [], "array": [], "again": []}
    peaks = {"one": [], "array": [], "again": []}
    removed = total = 0
    loads = []
    for run in range(a.runs):
        loads.append(os.getloadavg()[0])
        t, m = run_one(a, one_out, one_movie, log)
        times["one"].append(t)
        peaks["one"] += m
        shutil.rmtree(many_out, ignore_errors=True)
        t, m, array_parts = run_array(a, many_out, many_movie, log)
        times["array"].append(t)
        peaks["array"] += m
        removed, total = remove_second_halves(a, many_out, many_movie)
        t, m, again_parts = run_array(a, many_out, many_movie, log, again=True)
        times["again"].append(t)
        peaks["again"] += m
        print("# run %d (load average %.1f before): one %.1f s, array %.2f s (tasks %.2f, join %.2f),"
              " again %.2f s (tasks %.2f, join %.2f)"
              % ((run + 1, loads[-1], times["one"][-1], times["array"][-1]) + array_parts
                 + (times["again"][-1],) + again_parts), flush=True)

    names = sorted(n for n in os.listdir(one_out) if n.startswith("frame_"))
    same = sorted(n for n in os.listdir(many_out) if n.startswith("frame_")) == names and all(
        filecmp.cmp(os.path.join(one_out, n), os.path.join(many_out, n), shallow=False) for n in names)
    one, array, again = (statistics.median(times[k]) for k in ("one", "array", "again"))
    whole_mb = whole_kb / 1024
    one_mb = max(peaks["one"]) / 1024
    task_mb = max(peaks["array"] + peaks["again"]) / 1024
    bound_mb = whole_mb / a.tasks + 100
    size = os.path.getsize(a.file)
    print("file %s: %.2f GB, %d PNGs; %d tasks on cores %d-%d, %d run(s), load average %s before the runs, %.1f after"
          % (a.file, size / 1e9, len(names), a.tasks, a.first_core, a.first_core + a.tasks - 1, a.runs, " ".join("%.1f" % x for x in loads),
             os.getloadavg()[0]))
    print("index made once before on every core in %.1f s (not counted)" % index_s)
    print("PNGs of the array byte for byte those of one task: %s; movie frames: one %s, array %s"
          % ("yes" if same else "NO", pictures(one_movie), pictures(many_movie)))
    print("| measure | value | goal | |")
    print("|---|---|---|---|")
    print("| one task, one core | %.1f s | | |" % one)
    print("| %d tasks, one core each, and the join | %.2f s: %.2f x one | >= 9 x | %s |"
          % (a.tasks, array, one / array, "met" if one / array >= 9 else "MISSED"))
    print("| submitted again after %d of %d pictures were made | %.2f s: %.2f x the array | <= 0.55 x | %s |"
          % (total - removed, total, again, again / array, "met" if again / array <= 0.55 else "MISSED"))
    print("| peak resident memory, a whole load (--whole-file, frame 0) | %.0f MB | | |" % whole_mb)
    print("| peak resident memory, the one task through the index | %.0f MB | | |" % one_mb)
    print("| peak resident memory, largest task of the array | %.0f MB | <= %.0f MB (1/%d + 100 MB) | %s |"
          % (task_mb, bound_mb, a.tasks, "met" if task_mb <= bound_mb else "MISSED"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
