#!/usr/bin/env python3
"""Loading streakline files, measured as whole processes, in one run.

For each file: the viewer's reader on every processor, on two (taskset -c
0,1) and on one (taskset -c 0), as load_streaklines (the reader alone in a
process) and as the real viewer on the X server DISPLAY names; the plain
getline+sscanf reader; gnuplot's stats over the fourth column; a raw line
count (wc -l); and the peak resident memory of a load per point.  A load
is timed from the start of the process until its "# ...fertig" line
arrives; the viewer's window start-up, the same time for a file of one
point, is taken off.  The runs of all measurements are interleaved, and
each figure is the median.

With --vs OTHER-BUILD-DIR the reader and the viewer of that other build
(an older tree, say) are run as well, interleaved with this build's, the
one or the other first in turn, and a table gives both medians and their
ratio (this build's over the other's).

    bench_load.py BUILD-DIR RUNS [--vs OTHER-BUILD-DIR] NAME=FILE ...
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
CORES = {"all": None, "two": "0,1", "one": "0"}


def pinned(cores, argv):
    return argv if cores is None else ["taskset", "-c", cores] + argv


def until_done(argv, env=None, cwd=None):
    """Seconds from the start of argv until it prints "# ...fertig"."""
    start = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=cwd)
    done = None
    for line in p.stdout:
        if line.startswith(b"# ...fertig"):
            done = time.perf_counter()
            break
    p.send_signal(signal.SIGTERM)
    p.stdout.close()
    p.wait()
    if done is None:
        raise RuntimeError(" ".join(argv) + ": no '# ...fertig'")
    return done - start


def whole(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def bytes_per_point(loader, path):
    r = subprocess.run([loader, "--memory", path], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    peak, baseline, points = (int(v) for v in r.stderr.split())
    return (peak - baseline) * 1024 / points, points


def split_vs(args):
    """The arguments without "--vs DIR", and DIR (or None)."""
    if "--vs" not in args:
        return args, None
    at = args.index("--vs")
    return args[:at] + args[at + 2:], os.path.abspath(args[at + 1])


def loader_of(build):
    return os.path.join(build, "tests", "support", "load_streaklines")


def print_versus(med, other, named, runs):
    """This build's reader and viewer against the other build's, medians and ratios."""
    ms = lambda s: "%.0f" % (s * 1e3) if s >= 0.1 else "%.1f" % (s * 1e3)
    print()
    print("This build against %s, the same runs interleaved (medians of %d, ms; ratio this / other):" % (other, runs))
    print()
    print("| file | program | cores | this build | other build | ratio |")
    print("|---|---|---|---|---|---|")
    for name, _ in named:
        for program in ("reader", "viewer"):
            for cores in CORES:
                mine, theirs = med[(name, program, cores)], med[(name, "other " + program, cores)]
                if program == "viewer":
                    mine -= med[("window", cores)]
                    theirs -= med[("other window", cores)]
                print("| %s | %s | %s | %s | %s | %.3f |" % (name, program, cores, ms(mine), ms(theirs), mine / theirs))


def main():
    args, other = split_vs(sys.argv[1:])
    build, runs = os.path.abspath(args[0]), int(args[1])
    named = [(n, os.path.abspath(p)) for n, p in (a.split("=", 1) for a in args[2:])]
    loader = loader_of(build)
    plain_loader = os.path.join(build, "bench", "load_streaklines_plain")
    viewer = os.path.join(build, "quirlwerk")
    curve_dir = os.path.join(ROOT, "examples")  # kurve.dat
    tiny_dir = tempfile.mkdtemp()
    tiny = os.path.join(tiny_dir, "one-point.dat")
    with open(tiny, "w") as f:
        f.write("# dt: 0.05 T: -2\n1 2 3 4\n")
    have_gnuplot = shutil.which("gnuplot") is not None

    times = {}

    def add(key, seconds):
        times.setdefault(key, []).append(seconds)

    # The viewer runs on the X server that DISPLAY names (bench.sh starts the
    # script on a private one).
    env = dict(os.environ)
    other_viewer = os.path.join(other, "quirlwerk") if other else None

    def both(run, this_one, other_one):
        """This build's measurement and the other's, the first of the two in turn
        (a process started after a long one on one processor waits longer for the others)."""
        pair = [this_one, other_one] if other else [this_one]
        for measure in (pair if run % 2 == 0 else pair[::-1]):
            measure()

    for run in range(runs):
        for cores, mask in CORES.items():
            both(run, lambda: add(("window", cores), until_done(pinned(mask, [viewer, tiny]), env, curve_dir)),
                 lambda: add(("other window", cores), until_done(pinned(mask, [other_viewer, tiny]), env, curve_dir)))
        for name, path in named:
            for cores, mask in CORES.items():
                both(run, lambda: add((name, "reader", cores), until_done(pinned(mask, [loader, path]))),
                     lambda: add((name, "other reader", cores), until_done(pinned(mask, [loader_of(other), path]))))
                both(run, lambda: add((name, "viewer", cores), until_done(pinned(mask, [viewer, path]), env, curve_dir)),
                     lambda: add((name, "other viewer", cores),
                                 until_done(pinned(mask, [other_viewer, path]), env, curve_dir)))
            add((name, "plain"), until_done([plain_loader, path]))
            if have_gnuplot:
                add((name, "gnuplot"), whole(["gnuplot", "-e", "stats '%s' using 4" % path]))
            add((name, "wc"), whole(["wc", "-l", path]))
    shutil.rmtree(tiny_dir)

    med = {k: statistics.median(v) for k, v in times.items()}
    ms = lambda s: "%.0f" % (s * 1e3) if s >= 0.1 else "%.1f" % (s * 1e3)
    print("Medians of %d runs; times in ms, from the start of the process to its last line of reading." % runs)
    print("viewer: the real viewer, its window start-up (%s / %s / %s ms on all / two / one cores) taken off."
          % tuple(ms(med[("window", c)]) for c in CORES))
    print()
    print("| file | MB | points | reader all cores | two cores | one core | viewer all / two / one | plain reader "
          "| gnuplot | wc -l | MB/s | x plain | x gnuplot | two vs one | bytes/point |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for name, path in named:
        mb = os.path.getsize(path) / 1e6
        memory, points = bytes_per_point(loader, path)
        reader = {c: med[(name, "reader", c)] for c in CORES}
        shown = {c: med[(name, "viewer", c)] - med[("window", c)] for c in CORES}
        plain = med[(name, "plain")]
        gnuplot = med.get((name, "gnuplot"))
        print("| %s | %.0f | %.2f M | %s | %s | %s | %s / %s / %s | %s | %s | %s | %.0f | %.1f | %s | %.2f | %.1f |" % (
            name, mb, points / 1e6, ms(reader["all"]), ms(reader["two"]), ms(reader["one"]),
            ms(shown["all"]), ms(shown["two"]), ms(shown["one"]), ms(plain),
            ms(gnuplot) if gnuplot else "-", ms(med[(name, "wc")]), mb / reader["all"], plain / reader["all"],
            "%.1f" % (gnuplot / reader["all"]) if gnuplot else "-", reader["one"] / reader["two"], memory))
    print()
    print("Targets: x plain >= 20, x gnuplot >= 15, two vs one >= 1.5, bytes/point <= %.1f (1.1 x 36)." % (1.1 * 36))
    for name, path in named:
        memory, _ = bytes_per_point(loader, path)
        reader = {c: med[(name, "reader", c)] for c in CORES}
        shown = {c: med[(name, "viewer", c)] - med[("window", c)] for c in CORES}
        gnuplot = med.get((name, "gnuplot"))
        checks = [("x plain", med[(name, "plain")] / reader["all"] >= 20),
                  ("two vs one", reader["one"] / reader["two"] >= 1.5),
                  ("viewer x plain", med[(name, "plain")] / shown["all"] >= 20),
                  ("viewer two vs one", shown["one"] / shown["two"] >= 1.5),
                  ("bytes/point", memory <= 1.1 * 36)]
        if gnuplot:
            checks += [("x gnuplot", gnuplot / reader["all"] >= 15), ("viewer x gnuplot", gnuplot / shown["all"] >= 15)]
        print("  %s: %s" % (name, ", ".join("%s %s" % (what, "met" if ok else "MISSED") for what, ok in checks)))
    if other:
        print_versus(med, other, named, runs)


if __name__ == "__main__":
    main()
