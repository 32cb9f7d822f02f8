#!/usr/bin/env python3
"""Writes the bundled example: examples/streaklines.dat and examples/kurve.dat.

Tracers are released at four points of a vessel of radius 0.05 and height
0.12 (z = 0 at mid-height) and carried by a swirling flow: a swirl about the
axis on top of one toroidal cell that rises near the axis and sinks at the
wall.  Each release point emits one tracer per frame; the tracers of one
point form a streakline that grows by one point a frame up to MAX_LENGTH.
The value written is the speed of the flow at the tracer, and -1.0 (no value)
for tracers that come close to the stirrer shaft.  The control curve lifts
the stirrer once up and down within the vessel over one period.

Usage: scripts/make_example.py [output folder]   (default: examples/)
"""
import math
import os
import sys

R = 0.05            # vessel radius
H = 0.12            # vessel height
DT = 0.05           # time between frames, s
PERIOD = 2.0        # stirrer period, s
FRAMES = 120        # frames written
MAX_LENGTH = 70     # points of a streakline at most
SWIRL = 2.5         # angular velocity of the swirl at mid-radius, 1/s
CELL = 12.0         # strength of the toroidal cell
SHAFT = 0.018       # tracers nearer the axis than this carry no value
SUBSTEPS = 4        # integration steps per frame
RELEASE = [(0.035, 0.0, 0.04), (-0.02, 0.02, -0.03), (0.0, -0.04, 0.0), (0.025, 0.025, -0.045)]


def velocity(x, y, z):
    """Swirl u_theta = SWIRL r (1 - r/R) plus the cell of stream function
    psi = CELL r^2 (R^2 - r^2) cos(pi z / H), zero through wall, floor and lid."""
    r2 = x * x + y * y
    r = math.sqrt(r2)
    k = math.pi / H
    ur_over_r = CELL * (R * R - r2) * k * math.sin(k * z)
    uz = CELL * (2 * R * R - 4 * r2) * math.cos(k * z)
    swirl = SWIRL * (1.0 - r / R) * 4.0
    return (ur_over_r * x - swirl * y, ur_over_r * y + swirl * x, uz)


def advance(p, dt):
    """One classical Runge-Kutta step, kept inside the vessel."""
    def add(a, b, s):
        return (a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2])
    k1 = velocity(*p)
    k2 = velocity(*add(p, k1, dt / 2))
    k3 = velocity(*add(p, k2, dt / 2))
    k4 = velocity(*add(p, k3, dt))
    q = tuple(p[i] + dt / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]) for i in range(3))
    r = math.hypot(q[0], q[1])
    if r > 0.98 * R:
        q = (q[0] * 0.98 * R / r, q[1] * 0.98 * R / r, q[2])
    return (q[0], q[1], max(-0.98 * H / 2, min(0.98 * H / 2, q[2])))


def value(p):
    if math.hypot(p[0], p[1]) < SHAFT:
        return -1.0
    u = velocity(*p)
    return math.sqrt(u[0] ** 2 + u[1] ** 2 + u[2] ** 2)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples")
    os.makedirs(out, exist_ok=True)
    streaks = [[] for _ in RELEASE]  # per release point, newest tracer first
    with open(os.path.join(out, "streaklines.dat"), "w", newline="\n") as f:
        # A negative period turns the stirrer clockwise seen from +z; the
        # viewer prints the period negated: "T: 2.000000s".
        f.write("# dt: %g T: %g Quirlwerk-Beispiel\n" % (DT, -PERIOD))
        for frame in range(FRAMES):
            for j, start in enumerate(RELEASE):
                streaks[j] = [start] + streaks[j][: MAX_LENGTH - 1]
            for streak in streaks:
                for p in streak:
                    f.write("%.6e %.6e %.6e %.6e\n" % (p[0], p[1], p[2], value(p)))
                f.write("\n")
            f.write("\n")
            for streak in streaks:
                for i, p in enumerate(streak):
                    for _ in range(SUBSTEPS):
                        p = advance(p, DT / SUBSTEPS)
                    streak[i] = p
    with open(os.path.join(out, "kurve.dat"), "w", newline="\n") as f:
        steps = 20
        for i in range(steps + 1):
            t = PERIOD * i / steps
            f.write("%.4f %.5f\n" % (t, 0.03 * math.sin(2 * math.pi * t / PERIOD)))


if __name__ == "__main__":
    main()
