// Writes a large streakline file as a flow simulation writes it, for the
// benchmark: tracers released at many points of a stirred vessel (radius
// 0.05, height 0.12, z = 0 at mid-height), carried by a swirl on top of one
// toroidal cell; every release point emits one tracer per frame, so each
// streakline grows by one point a frame up to a longest length.  Tracers
// near the shaft carry the no-value mark -1.0 (about 2 % of the points).
//
//   make_streaklines [--style e|fortran|g] FILE [frames releases longest [last [K]]]
//
// The style is how the numbers are written: e "%.6e" separated by a blank,
// as C simulations write them (the default); fortran "%15.7E" side by side,
// fixed-width fields with leading blanks as Fortran codes write them; g
// "%g", C's and Python's default.  Defaults 260 100 200: 3.2 million points,
// about 170 MB in style e, 200 MB in fortran, 130 MB in g.  With last, only
// the last frame is written (a file of one large frame); with last K, the
// last K frames.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr double R = 0.05;       // vessel radius
constexpr double H = 0.12;       // vessel height
constexpr double DT = 0.05;      // time between frames, s
constexpr double PERIOD = 2.0;   // stirrer period, s
constexpr double SWIRL = 10.0;   // angular velocity of the swirl, 1/s
constexpr double CELL = 12.0;    // strength of the toroidal cell
constexpr double SHAFT = 0.0078; // tracers nearer the axis than this carry no value
constexpr int SUBSTEPS = 2;      // integration steps per frame
constexpr double PI = 3.14159265358979323846;

struct P {
    double x, y, z;
};

P velocity(const P& p)
{
    const double r2 = p.x * p.x + p.y * p.y;
    const double r = std::sqrt(r2);
    const double k = PI / H;
    const double urOverR = CELL * (R * R - r2) * k * std::sin(k * p.z);
    const double uz = CELL * (2 * R * R - 4 * r2) * std::cos(k * p.z);
    const double swirl = SWIRL * (1.0 - r / R);
    return {urOverR * p.x - swirl * p.y, urOverR * p.y + swirl * p.x, uz};
}

P advance(P p, double dt)
{
    const P k1 = velocity(p);
    const P mid{p.x + dt / 2 * k1.x, p.y + dt / 2 * k1.y, p.z + dt / 2 * k1.z};
    const P k2 = velocity(mid);
    p = {p.x + dt * k2.x, p.y + dt * k2.y, p.z + dt * k2.z};
    const double r = std::hypot(p.x, p.y);
    if (r > 0.98 * R) p = {p.x * 0.98 * R / r, p.y * 0.98 * R / r, p.z};
    p.z = std::fmax(-0.98 * H / 2, std::fmin(0.98 * H / 2, p.z));
    return p;
}

double value(const P& p)
{
    if (std::hypot(p.x, p.y) < SHAFT) return -1.0;
    const P u = velocity(p);
    return std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
}

}  // namespace

// The line of one point in each style.
void writePoint(std::FILE* f, const char* style, const P& p, double v)
{
    if (std::strcmp(style, "fortran") == 0) std::fprintf(f, "%15.7E%15.7E%15.7E%15.7E\n", p.x, p.y, p.z, v);
    else if (std::strcmp(style, "g") == 0) std::fprintf(f, "%g %g %g %g\n", p.x, p.y, p.z, v);
    else std::fprintf(f, "%.6e %.6e %.6e %.6e\n", p.x, p.y, p.z, v);
}

int main(int argc, char** argv)
{
    const char* style = "e";
    if (argc >= 3 && std::strcmp(argv[1], "--style") == 0) {
        style = argv[2];
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    const bool knownStyle = std::strcmp(style, "e") == 0 || std::strcmp(style, "fortran") == 0 ||
                            std::strcmp(style, "g") == 0;
    const bool last = argc >= 6 && std::strcmp(argv[5], "last") == 0;
    if (!knownStyle || (argc != 2 && argc != 5 && !(argc == 6 && last) && !(argc == 7 && last && std::atoi(argv[6]) > 0))) {
        std::fprintf(stderr, "usage: %s [--style e|fortran|g] FILE [frames releases longest [last [K]]]\n", argv[0]);
        return 2;
    }
    const int frames = argc >= 5 ? std::atoi(argv[2]) : 260;
    const int releases = argc >= 5 ? std::atoi(argv[3]) : 100;
    const int longest = argc >= 5 ? std::atoi(argv[4]) : 200;
    const int written = last ? (argc == 7 ? std::atoi(argv[6]) : 1) : frames;
    std::FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);

    // Release points on a spiral through the vessel, away from the wall.
    std::vector<P> release(static_cast<size_t>(releases));
    for (int j = 0; j < releases; ++j) {
        const double s = (j + 0.5) / releases;
        const double a = 2 * PI * 7.3 * s;
        const double r = 0.005 + 0.04 * std::fmod(s * 13.7, 1.0);
        release[static_cast<size_t>(j)] = {r * std::cos(a), r * std::sin(a), (s - 0.5) * 0.9 * H};
    }
    // Per release point, its tracers, oldest first; a ring of longest.
    std::vector<std::vector<P>> streaks(static_cast<size_t>(releases));
    std::fprintf(f, "# dt: %g T: %g Benchmark\n", DT, -PERIOD);
    long points = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const bool writeFrame = frame >= frames - written;
        for (int j = 0; j < releases; ++j) {
            std::vector<P>& s = streaks[static_cast<size_t>(j)];
            if (static_cast<int>(s.size()) == longest) s.erase(s.begin());
            s.push_back(release[static_cast<size_t>(j)]);
            if (!writeFrame) continue;
            for (const P& p : s) writePoint(f, style, p, value(p));
            std::fputc('\n', f);
            points += static_cast<long>(s.size());
        }
        if (writeFrame) std::fputc('\n', f);
        for (auto& s : streaks)
            for (P& p : s)
                for (int k = 0; k < SUBSTEPS; ++k) p = advance(p, DT / SUBSTEPS);
    }
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(stderr, "%ld points in %d frames\n", points, std::min(written, frames));
    return 0;
}
