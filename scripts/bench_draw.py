#!/usr/bin/env python3
"""Pictures of big frames point by point and from vertex arrays (--fast-draw).

For each file (three frames of about the same size): the picture time,
display() and glFinish, drawn point by point and from arrays, paused (the
same frame again) and playing (the next frame every picture), at 450 x 550
and 1600 x 1800, by bench/draw_frames on an X server of its own; the four
benchmarks of a window size interleaved, each figure the median of RUNS.
Then the ratios, the pixels in which the two drawings of the first frame
differ, the bytes the arrays of two frames hold and how much the process
grew with them, per point of the largest frame.

    bench_draw.py BUILD-DIR RUNS NAME=FILE ...
"""

import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = ["450x550", "1600x1800"]
# The least ratio of picture rates, fast against point by point, that the
# drawing from arrays is to reach: (paused, playing), by points in a frame.
GOALS = [(500000, (4.0, 3.0)), (50000, (4.0, 3.0)), (0, (2.0, 2.0))]


def goals(points):
    return next(g for least, g in GOALS if points > least)


def measure(build, runs, path):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        r = subprocess.run([os.path.join(build, "bench", "draw_frames"), path,
                            os.path.join(ROOT, "examples", "kurve.dat"), "--benchmark_repetitions=%d" % runs,
                            "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            sys.exit("draw_frames %s failed:\n%s" % (path, r.stderr))
        report = json.load(open(out.name))
    medians = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name", "median") != "median":
            continue
        # BM_Picture/450x550/fast/playing/iterations:3/real_time[_median]
        _, size, way, motion = b["run_name"].split("/")[:4]
        medians[(size, way, motion)] = b
    return report["context"], medians


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    build, runs = sys.argv[1], int(sys.argv[2])
    files = [a.split("=", 1) for a in sys.argv[3:]]
    print("| frame | window | paused: point by point | fast | ratio | playing: point by point | fast | ratio "
          "| goal | differing pixels |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    notes = []
    for name, path in files:
        context, medians = measure(build, runs, path)
        points = int(context["largest_frame_points"])
        paused_goal, playing_goal = goals(points)
        for size in SIZES:
            ms = {(w, m): medians[(size, w, m)]["real_time"] for w in ("standard", "fast")
                  for m in ("paused", "playing")}
            paused = ms[("standard", "paused")] / ms[("fast", "paused")]
            playing = ms[("standard", "playing")] / ms[("fast", "playing")]
            met = paused >= paused_goal and playing >= playing_goal
            differing = int(context["differing_pixels_" + size])
            share = 100.0 * differing / int(context["pixels_" + size])
            print("| %s | %s | %.1f ms | %.1f ms | %.2f | %.1f ms | %.1f ms | %.2f | %.0f / %.0f: %s | %d (%.3f %%) |"
                  % (name, size, ms[("standard", "paused")], ms[("fast", "paused")], paused,
                     ms[("standard", "playing")], ms[("fast", "playing")], playing, paused_goal, playing_goal,
                     "met" if met else "MISSED", differing, share))
            fast = medians[(size, "fast", "playing")]
            notes.append("%s at %s playing: of %s pictures' arrays the builder had %d ready, %d were awaited, %d made "
                         "on the drawing thread (medians of the runs)" % (name, size, context["pictures_per_run"],
                                                                          fast["prepared"], fast["awaited"],
                                                                          fast["made_here"]))
        notes.append("%s: %d points in the largest frame; the arrays of two frames %.1f bytes a point, the process "
                     "grew by %.1f bytes a point with them" % (name, points, int(context["array_bytes"]) / points,
                                                               int(context["growth_bytes"]) / points))
    print()
    for n in notes:
        print("# " + n)


if __name__ == "__main__":
    main()
