#!/usr/bin/env python3
"""Loading compressed streakline files against their decompressors alone.

Compresses each file once into the build folder, with gzip, zstd (one
frame, as `zstd -T0` writes it), pzstd (many frames, which the reader
decompresses on several threads) and xz -T0 (blocks of 24 MB, which the
reader decompresses side by side), then times, interleaved, the viewer's
reader on each compressed file (load_streaklines as a process, from its
start until its "# ...fertig" line arrives) and the decompressor alone
writing the text to /dev/null (`gzip -dc` and `pigz -dc`, `zstd -dc`,
`pzstd -dc`, `xz -dc` and `xz -T0 -dc`); each figure is the median of
RUNS.  Beside them, the peak resident memory of a load per point
(load_streaklines --memory), for the plain file as well, and the goals:
the load at most 1.2 x zstd -dc, 1.0 x pigz -dc, 1.2 x xz -T0 -dc, and at
most 1.1 x the plain file's bytes a point plus the decoder's window.  With
--busy N, N busy loops run beside every measurement (the machine loaded,
one loop a processor for N = the processors).  With --vs OTHER-BUILD-DIR
the reader of that other build loads each compressed file as well,
interleaved with this build's, the one or the other first in turn, and a
table gives both medians and their ratio (this build's over the other's).

    bench_compressed.py BUILD-DIR RUNS [--busy N] [--vs OTHER-BUILD-DIR] FILE ...
"""

import os
import statistics
import subprocess
import sys

from bench_load import bytes_per_point, loader_of, split_vs, until_done, whole

# How each format is made, the suffix of its file, and its decompressors.
FORMATS = [
    ("gzip", ".gz", ["gzip", "-c"], [["gzip", "-dc"], ["pigz", "-dc"]]),
    ("zstd", ".zst", ["zstd", "-q", "-T0", "-c"], [["zstd", "-q", "-dc"]]),
    ("pzstd", ".pzst", ["pzstd", "-q", "-c"], [["zstd", "-q", "-dc"], ["pzstd", "-q", "-dc"]]),
    ("xz", ".xz", ["xz", "-T0", "-c"], [["xz", "-dc"], ["xz", "-T0", "-dc"]]),
]
# The goals: the load at most so many times the decompressor named.
GOALS = {("gzip", "pigz -dc"): 1.0, ("zstd", "zstd -dc"): 1.2, ("xz", "xz -T0 -dc"): 1.2}
# The decoder's window beside the plain file's bytes a point: zstd's level 3
# and pzstd's frames 2 MB, gzip 32 KB.
WINDOW_BYTES = {"gzip": 32 << 10, "zstd": 2 << 20, "pzstd": 2 << 20}
# The text in flight beyond the four chunks of 2 MB of a file that does not
# tell its text (gzip, pzstd's frames here): an eighth of the text a zstd
# file's head tells, at most 32 MB, in whole chunks.
CHUNK_BYTES = 2 << 20


def text_in_flight_beyond(name, text_bytes):
    if name != "zstd":
        return 0
    chunks = max(4, min(text_bytes // 8, 32 << 20) // CHUNK_BYTES)
    return (chunks - 4) * CHUNK_BYTES


def split_busy(args):
    """The arguments without "--busy N", and N (or 0)."""
    if "--busy" not in args:
        return args, 0
    at = args.index("--busy")
    return args[:at] + args[at + 2:], int(args[at + 1])


def compressed(plain, suffix, command):
    """The plain file compressed with command, made once beside it."""
    path = plain + suffix
    if not os.path.exists(path) or os.path.getmtime(path) < os.path.getmtime(plain):
        print("# compressing %s with %s" % (os.path.basename(plain), command[0]), flush=True)
        with open(plain, "rb") as source, open(path + ".part", "wb") as out:
            subprocess.run(command, stdin=source, stdout=out, check=True)
        os.replace(path + ".part", path)
    return path


def main():
    args, busy = split_busy(sys.argv[1:])
    args, other = split_vs(args)
    build, runs = os.path.abspath(args[0]), int(args[1])
    plains = [os.path.abspath(p) for p in args[2:]]
    loader = loader_of(build)
    files = {(plain, name): compressed(plain, suffix, make) for plain in plains for name, suffix, make, _ in FORMATS}

    times = {}

    def add(key, seconds):
        times.setdefault(key, []).append(seconds)

    loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(busy)]
    try:
        measure(runs, plains, files, loader, other, add)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    report(runs, plains, files, loader, other, times, busy)


def measure(runs, plains, files, loader, other, add):
    for run in range(runs):
        for plain in plains:
            for name, _, _, decompressors in FORMATS:
                path = files[(plain, name)]
                loads = [("load", loader)] + ([("other load", loader_of(other))] if other else [])
                # The one or the other first in turn.
                for key, program in (loads if run % 2 == 0 else loads[::-1]):
                    add((plain, name, key), until_done([program, path]))
                for d in decompressors:
                    add((plain, name, " ".join(d)), whole(d + [path]))



def report(runs, plains, files, loader, other, times, busy):
    med = {k: statistics.median(v) for k, v in times.items()}
    ms = lambda s: "%.0f" % (s * 1e3)
    print("Medians of %d runs, in ms%s; the load from the start of load_streaklines to its last line of reading,"
          % (runs, ", beside %d busy loops" % busy if busy else ""))
    print("the decompressor from its start to its end, writing the text to /dev/null.")
    print()
    print("| file | format | MB | decompressor | decompressor alone | load | load / decompressor "
          "| bytes/point | plain file's |")
    print("|---|---|---|---|---|---|---|---|---|")
    verdicts = []
    for plain in plains:
        plain_memory, points = bytes_per_point(loader, plain)
        for name, _, _, decompressors in FORMATS:
            path = files[(plain, name)]
            load = med[(plain, name, "load")]
            memory, _ = bytes_per_point(loader, path)
            for d in decompressors:
                alone = med[(plain, name, " ".join(d))]
                tool = " ".join(x for x in d if x != "-q")
                print("| %s | %s | %.0f | `%s` | %s | %s | %.2f | %.1f | %.1f |" % (
                    os.path.basename(plain), name, os.path.getsize(path) / 1e6, tool,
                    ms(alone), ms(load), load / alone, memory, plain_memory))
                if (name, tool) in GOALS:
                    verdicts.append(("%s %s against %s: %.2f, goal %.1f" % (
                        os.path.basename(plain), name, tool, load / alone, GOALS[(name, tool)]),
                        load / alone <= GOALS[(name, tool)]))
            if name == "xz":
                continue  # its threads' blocks and windows beside, up to 512 MB (see the README)
            allowed = 1.1 * plain_memory + WINDOW_BYTES[name] / points
            verdicts.append(("%s %s bytes/point: %.1f, goal %.1f (1.1 x %.1f + the window)" % (
                os.path.basename(plain), name, memory, allowed, plain_memory), memory <= allowed))
            beyond = text_in_flight_beyond(name, os.path.getsize(plain))
            if beyond > 0:
                stated = allowed + beyond / points
                verdicts.append(("%s %s bytes/point: %.1f, with the text in flight stated %.1f (+ %.0f MB)" % (
                    os.path.basename(plain), name, memory, stated, beyond / 2**20), memory <= stated))
    print()
    print("Goals: the load at most 1.2 x zstd -dc, 1.0 x pigz -dc, 1.2 x xz -T0 -dc; bytes/point at most 1.1 x "
          "the plain file's plus the decoder's window (xz of several blocks: the threads' blocks and windows beside,\n"
          "at most 512 MB, no goal).")
    for what, ok in verdicts:
        print("  %s: %s" % (what, "met" if ok else "MISSED"))
    if other:
        print()
        print("This build against %s, the same runs interleaved (medians of %d, ms; ratio this / other):" % (other, runs))
        print()
        print("| file | format | this build | other build | ratio |")
        print("|---|---|---|---|---|")
        for plain in plains:
            for name, _, _, _ in FORMATS:
                mine, theirs = med[(plain, name, "load")], med[(plain, name, "other load")]
                print("| %s | %s | %s | %s | %.3f |" % (os.path.basename(plain), name, ms(mine), ms(theirs), mine / theirs))


if __name__ == "__main__":
    main()
