// A value that is not a number is drawn as no value: the real viewer, traced
// by apitrace, gives such a point the no-value colour (0, 0.5, 1), and a
// segment that ends at one that colour at both ends, as it does for a
// negative value, rather than the lowest colour of the scale that
// normalising the value would give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

struct Point {
    double x, y, z;
    const char* value;  // as the file writes it
};

// One frame (no frame separator), values from 1 to 3 and three spellings of
// NaN: after a point with a value, at a streak's start, after another NaN.
const std::vector<std::vector<Point>> STREAKS = {
    {{-0.07, 0.09, 0, "1"}, {-0.05, 0.09, 0, "nan"}, {-0.03, 0.09, 0, "3"}},
    {{-0.07, -0.07, 0, "-nan"}, {-0.05, -0.07, 0, "NAN"}, {-0.03, -0.07, 0, "2"}},
};

bool isNan(const Point& p)
{
    return std::isnan(std::strtod(p.value, nullptr));
}

std::string streakFile()
{
    std::ostringstream s;
    s << "# dt: 0.1 T: -2\n";
    for (const auto& streak : STREAKS) {
        for (const Point& p : streak) s << p.x << " " << p.y << " " << p.z << " " << p.value << "\n";
        s << "\n";
    }
    return s.str();
}

struct Rgb {
    double r = -1, g = -1, b = -1;
};

const Rgb NO_VALUE{0, 0.5, 1};
const Rgb LOWEST{0, 0, 1};  // the scale's colour for the lowest value, and for NaN normalised

bool near(double a, double b)
{
    return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b));
}

bool same(const Rgb& a, const Rgb& b)
{
    return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b);
}

std::string show(const Rgb& c)
{
    std::ostringstream s;
    s << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    return s.str();
}

struct Vertex {
    double x, y, z;
    Rgb colour;  // the colour current when it was given
};

struct Primitive {
    std::string mode;  // GL_POINTS, GL_LINES
    std::vector<Vertex> vertices;
};

// The numbers between the parentheses of a dumped call.
std::vector<double> arguments(const std::string& line)
{
    std::vector<double> values;
    std::string inner = line.substr(line.find('(') + 1);
    inner = inner.substr(0, inner.rfind(')'));
    std::istringstream in(inner);
    for (std::string field; std::getline(in, field, ',');) values.push_back(std::strtod(field.c_str(), nullptr));
    return values;
}

// The tracer primitives of the first frame drawn: the calls between
// glDisable(GL_LIGHTING), after the tracers' glPointSize(3), and the next
// glEnable(GL_LIGHTING), each vertex with the colour set last before it.
std::vector<Primitive> tracersOfTheFirstFrame(const std::string& dump)
{
    std::vector<Primitive> primitives;
    std::istringstream in(dump);
    bool sized = false, inside = false;
    Rgb current;
    for (std::string line; std::getline(in, line);) {
        if (!inside) {
            if (line == "glPointSize(3)") sized = true;
            inside = sized && line == "glDisable(GL_LIGHTING)";
            continue;
        }
        if (line == "glEnable(GL_LIGHTING)") break;
        if (line.rfind("glColor3f(", 0) == 0) {
            const std::vector<double> a = arguments(line);
            if (a.size() == 3) current = {a[0], a[1], a[2]};
        } else if (line.rfind("glBegin(", 0) == 0) {
            primitives.push_back({line.substr(8, line.size() - 9), {}});
        } else if (line.rfind("glVertex3f(", 0) == 0 && !primitives.empty()) {
            const std::vector<double> a = arguments(line);
            if (a.size() == 3) primitives.back().vertices.push_back({a[0], a[1], a[2], current});
        }
    }
    return primitives;
}

bool at(const Vertex& v, const Point& p)
{
    return near(v.x, static_cast<float>(p.x)) && near(v.y, static_cast<float>(p.y)) &&
           near(v.z, static_cast<float>(p.z));
}

std::string where(const Point& p)
{
    std::ostringstream s;
    s << "(" << p.x << ", " << p.y << ", " << p.z << ") of value " << p.value;
    return s.str();
}

// Some pixel of the picture in the no-value colour, as 8-bit levels.
bool showsNoValueColour(const Image& picture)
{
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.at(x, y, 0) <= 2 && std::abs(picture.at(x, y, 1) - 128) <= 2 && picture.at(x, y, 2) >= 253)
                return true;
    return false;
}

}  // namespace

TEST(NotANumberValues, AreDrawnInTheNoValueColourAsTheRecordedCallsShow)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), streakFile());
    writeFile(dir.file("kurve.dat"), "0 0\n1 0.01\n2 0\n");
    const std::string trace = dir.file("run.trace");
    bool seen = false;
    {
        // apitrace preloads its wrapper, which a sanitizer build must allow.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions =
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
        ViewerRun viewer(dir.path(), {"streaks.dat"}, {asanOptions}, {"apitrace", "trace", "--api", "gl", "-o", trace});
        ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
        // A picture on the screen has had all its calls recorded.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!(seen = showsNoValueColour(screenshot(viewer.x(), viewer.window()))) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        const RunResult end = viewer.process().wait(30s);
        ASSERT_EQ(end.exitStatus, 0) << end.err;
    }
    EXPECT_TRUE(seen) << "no pixel in the no-value colour (0, 128, 255) within 30 s";

    RunOptions o;
    o.timeout = 60s;
    const RunResult dump =
        runProcess({"apitrace", "dump", "--call-nos=no", "--arg-names=no", "--calls=0-30000", trace}, o);
    ASSERT_EQ(dump.exitStatus, 0) << dump.err;
    const std::vector<Primitive> drawn = tracersOfTheFirstFrame(dump.out);
    ASSERT_FALSE(drawn.empty()) << "no tracers recorded";

    for (const auto& streak : STREAKS) {
        for (size_t k = 0; k < streak.size(); ++k) {
            const Point& p = streak[k];
            // The point itself.
            const Primitive* point = nullptr;
            for (const Primitive& q : drawn)
                if (q.mode == "GL_POINTS" && q.vertices.size() == 1 && at(q.vertices[0], p)) point = &q;
            ASSERT_NE(point, nullptr) << "no point drawn at " << where(p);
            if (isNan(p)) {
                EXPECT_TRUE(same(point->vertices[0].colour, NO_VALUE))
                    << "point " << where(p) << ": expected " << show(NO_VALUE) << ", recorded "
                    << show(point->vertices[0].colour);
            } else {
                EXPECT_FALSE(same(point->vertices[0].colour, NO_VALUE)) << "point " << where(p);
            }
            if (k == 0) continue;

            // The segment from the point before.
            const Point& from = streak[k - 1];
            const Primitive* segment = nullptr;
            for (const Primitive& q : drawn)
                if (q.mode == "GL_LINES" && q.vertices.size() == 2 && at(q.vertices[0], from) && at(q.vertices[1], p))
                    segment = &q;
            ASSERT_NE(segment, nullptr) << "no segment from " << where(from) << " to " << where(p);
            const Rgb start = segment->vertices[0].colour, end = segment->vertices[1].colour;
            if (isNan(p)) {
                EXPECT_TRUE(same(start, NO_VALUE) && same(end, NO_VALUE))
                    << "segment ending at " << where(p) << ": expected " << show(NO_VALUE) << " at both ends, recorded "
                    << show(start) << " to " << show(end);
            } else if (isNan(from)) {
                // As from a negative value: the scale's lowest colour, to the end's own.
                EXPECT_TRUE(same(start, LOWEST)) << "segment from " << where(from) << ": expected " << show(LOWEST)
                                                 << " at its start, recorded " << show(start);
                EXPECT_FALSE(same(end, NO_VALUE)) << "segment to " << where(p);
            }
        }
    }
}
