// The GL calls of the real viewer, recorded by apitrace while it plays a
// small streakline file, against the calls a model written here derives
// from the same file: the start-up state and display lists, and every
// recorded frame call by call and value by value.  Pixels hide an order or
// precision fault that this catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "colour_model.h"
#include "process.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------------------
// The fixture, as text fields so that the model reads the very same numbers.

struct FixturePoint {
    const char *x, *y, *z, *value;
};
using Streak = std::vector<FixturePoint>;
using Frame = std::vector<Streak>;

// The header's two numbers: time step in seconds and the stirrer period T
// (stored negated); a period of 0 leaves the stirrer unturned.
struct Header {
    const char* name;
    const char* timeStep;
    const char* period;
    // With the viewer's --range MIN MAX, the colours' scale; else the file's limits.
    const char* rangeMin = nullptr;
    const char* rangeMax = nullptr;
};
const Header HEADERS[] = {{"TurningStirrer", "0.7", "-1.7"},
                          {"PeriodZero", "0.25", "0"},
                          {"FixedColourRange", "0.7", "-1.7", "-0.25", "2"}};

void PrintTo(const Header& h, std::ostream* out) { *out << h.name; }

// Frames 0 to 3 hold these streaks; the file ends with a frame separator, so
// frame 4 is empty and the animation plays frames 0 to 3.  Values run from
// -0.5 (valueMin: -1 is left out) to 4; nan and -0 take part.
const std::vector<Frame> FRAMES = {
    {
        {{"0.0123456789", "0.0456", "-0.03", "1.25"},
         {"0.02", "0.05", "-0.0299", "2.5"},
         {"0.021", "0.051", "-0.0298", "-1"},       // a segment ending without a value
         {"0.022", "0.052", "-0.0297", "0.75"}},    // one starting without a value
        {{"-0.04", "0.01", "0.02", "nan"}, {"-0.041", "0.011", "0.021", "3.5"}},
        {{"0.03", "-0.02", "0.0", "-0.5"}},         // a streak of one point, valueMin
        {{"0.031", "-0.021", "0.001", "-0"}, {"0.032", "-0.022", "0.002", "-0.25"}, {"0.033", "-0.023", "0.003", "1e-3"}},
    },
    {
        {{"0.01", "0.0", "0.05", "4.0"}, {"0.011", "0.0", "0.049", "0.0"}},
        {{"0.01", "0.0", "0.05", "4.0"}},           // same place, next streak: no segment
    },
    {},
    {
        {{"1e-5", "-2e-5", "0.055", "2.0"}},
    },
};

// kurve.dat: time, height.  The frames' times (0, 0.7, 1.4 and 2.1, this
// one wrapped into the period 1.7; or 0 to 0.75) fall between these samples.
const std::vector<std::pair<const char*, const char*>> CURVE = {
    {"0", "0.0"}, {"0.5", "0.02"}, {"1.0", "0.02"}, {"1.7", "-0.01"}};

std::string streakFile(const Header& header)
{
    std::string text = std::string("# dt: ") + header.timeStep + " T: " + header.period + "\n";
    for (const Frame& frame : FRAMES) {
        for (const Streak& streak : frame) {
            for (const FixturePoint& p : streak)
                text += std::string(p.x) + " " + p.y + " " + p.z + " " + p.value + "\n";
            text += "\n";  // ends the streak
        }
        text += "\n";  // and this one the frame
    }
    return text;
}

std::string curveFile()
{
    std::string text;
    for (const auto& [t, z] : CURVE) text += std::string(t) + " " + z + "\n";
    return text;
}

// ---------------------------------------------------------------------------
// What apitrace dumps: one call per line, arguments flattened.

struct Call {
    std::string name;
    std::vector<std::string> args;  // arrays flattened into their elements
    std::string line;
};

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The GL calls, without apitrace's comments and fake calls and without the
// toolkit's context management; glXSwapBuffers stays, it ends each frame.
std::vector<Call> parseDump(const std::string& dump)
{
    std::vector<Call> calls;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("//", 0) == 0 || line.find("// fake") != std::string::npos) continue;
        const size_t open = line.find('(');
        if (open == std::string::npos) continue;
        Call c;
        c.name = line.substr(0, open);
        c.line = line;
        if (c.name.rfind("glX", 0) == 0 && c.name != "glXSwapBuffers") continue;
        int depth = 0;
        size_t close = open;
        for (size_t i = open; i < line.size(); ++i) {
            if (line[i] == '(') ++depth;
            if (line[i] == ')' && --depth == 0) {
                close = i;
                break;
            }
        }
        std::string inner = line.substr(open + 1, close - open - 1);
        std::string atom;
        int nesting = 0;
        for (char ch : inner) {
            if (ch == '(') ++nesting;
            if (ch == ')') --nesting;
            if (ch == '{' || ch == '}') continue;
            if (ch == ',' && nesting == 0) {
                c.args.push_back(trim(atom));
                atom.clear();
            } else {
                atom += ch;
            }
        }
        if (!trim(atom).empty()) c.args.push_back(trim(atom));
        calls.push_back(c);
    }
    return calls;
}

// ---------------------------------------------------------------------------
// Expected calls.

struct Arg {
    enum Kind { Text, Float, Double, Any, Blob } kind;
    std::string text;
    double value = 0;
    double relative = 0;  // for Double: a looser relative tolerance, 0 for none
};

Arg t(const std::string& s) { return {Arg::Text, s}; }
Arg i(long v) { return {Arg::Text, std::to_string(v)}; }
Arg f(float v) { return {Arg::Float, "", v}; }
Arg d(double v, double relative = 0) { return {Arg::Double, "", v, relative}; }
Arg any() { return {Arg::Any, ""}; }
Arg blob(int bytes) { return {Arg::Blob, std::to_string(bytes)}; }

struct Expected {
    std::string name;
    std::vector<Arg> args;
    char glyph = 0;  // for glBitmap: the character drawn
};

using Calls = std::vector<Expected>;

// Printed values carry 7 significant digits for floats and 16 for doubles:
// the printed text may differ from the value by half a unit in its last digit.
bool matchesPrinted(double expected, const std::string& printed, int digits, double relative)
{
    char* end = nullptr;
    const double p = std::strtod(printed.c_str(), &end);
    if (end == printed.c_str() || *end != '\0') return false;
    if (expected == 0.0) return p == 0.0 && std::signbit(p) == std::signbit(expected);
    if (std::isnan(expected)) return std::isnan(p);
    const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - (digits - 1));
    return std::fabs(p - expected) <= 0.5 * unit * (1 + 1e-9) + relative * std::fabs(expected);
}

std::string show(const Expected& e)
{
    std::ostringstream s;
    s.precision(9);
    s << e.name << "(";
    for (size_t k = 0; k < e.args.size(); ++k) {
        if (k) s << ", ";
        const Arg& a = e.args[k];
        if (a.kind == Arg::Text) s << a.text;
        if (a.kind == Arg::Float || a.kind == Arg::Double) s << a.value;
        if (a.kind == Arg::Any) s << "*";
        if (a.kind == Arg::Blob) s << "blob(" << a.text << ")";
    }
    return s.str() + ")";
}

// Empty when the call matches, else what differs.
std::string mismatch(const Expected& e, const Call& c)
{
    if (e.name != c.name || e.args.size() != c.args.size()) return "expected " + show(e) + ", recorded " + c.line;
    for (size_t k = 0; k < e.args.size(); ++k) {
        const Arg& a = e.args[k];
        const std::string& r = c.args[k];
        bool ok = true;
        if (a.kind == Arg::Text) ok = r == a.text;
        if (a.kind == Arg::Float) ok = matchesPrinted(a.value, r, 7, 0);
        if (a.kind == Arg::Double) ok = matchesPrinted(a.value, r, 16, a.relative);
        if (a.kind == Arg::Blob) ok = r.rfind("blob(", 0) == 0;
        if (!ok) return "argument " + std::to_string(k + 1) + ": expected " + show(e) + ", recorded " + c.line;
    }
    return "";
}

// ---------------------------------------------------------------------------
// The model: the store, the control curve and the calls of one frame, from
// the fixture's text and the viewer's drawing rules.

constexpr float PI_FLOAT = 3.1415927f;
const float RAD_TO_DEG = static_cast<float>(180.0 / static_cast<double>(PI_FLOAT));

struct ModelPoint {
    int streak;
    double x, y, z, value;
};

struct Model {
    std::vector<std::vector<ModelPoint>> frames;
    float timeStep, period;  // period as stored: the header's value negated
    double valueMin = 1e20, valueMax = 0.0;
    double scaleLow = 0.0, scaleHigh = 0.0;  // what the colours run between
    std::vector<double> curveT, curveZ;

    explicit Model(const Header& header)
    {
        timeStep = std::strtof(header.timeStep, nullptr);
        period = -std::strtof(header.period, nullptr);
        for (const Frame& frame : FRAMES) {
            std::vector<ModelPoint> points;
            for (size_t s = 0; s < frame.size(); ++s)
                for (const FixturePoint& p : frame[s]) {
                    const double v = std::strtod(p.value, nullptr);
                    points.push_back({static_cast<int>(s) + 1, std::strtod(p.x, nullptr), std::strtod(p.y, nullptr),
                                      std::strtod(p.z, nullptr), v});
                    if (v < valueMin && v != -1.0) valueMin = v;
                    if (v > valueMax) valueMax = v;
                }
            frames.push_back(points);
        }
        frames.emplace_back();  // after the final separator
        scaleLow = header.rangeMin ? std::strtod(header.rangeMin, nullptr) : valueMin;
        scaleHigh = header.rangeMax ? std::strtod(header.rangeMax, nullptr) : valueMax;
        for (const auto& [ct, cz] : CURVE) {
            curveT.push_back(std::strtod(ct, nullptr));
            curveZ.push_back(std::strtod(cz, nullptr));
        }
    }

    double height(double time) const
    {
        // Whole periods are taken off; a period of 0 does not wrap.
        const double p = std::fabs(static_cast<double>(period));
        if (p > 0)
            while (time > p) time -= p;
        if (time < curveT.front()) return curveZ.front();
        if (time >= curveT.back()) return curveZ.back();
        size_t k = 1;
        while (!(time < curveT[k])) ++k;
        return (time - curveT[k - 1]) / (curveT[k] - curveT[k - 1]) * (curveZ[k] - curveZ[k - 1]) + curveZ[k - 1];
    }

    Expected rampColour(double v) const
    {
        const ModelColour c = modelColour(v, scaleLow, scaleHigh);
        return {"glColor3f", {f(float(c.red)), f(float(c.green)), f(float(c.blue))}};
    }

    Calls frame(int k) const;
};

Expected vertex(double x, double y, double z) { return {"glVertex3f", {f(float(x)), f(float(y)), f(float(z))}}; }

// What the toolkit's glutBitmapCharacter sends for one glyph of the 8 x 13
// font (freeglut 3: pixel-store state saved, glBitmap, restored).
void glyph(Calls& out, char c)
{
    out.push_back({"glPushClientAttrib", {t("GL_CLIENT_PIXEL_STORE_BIT")}});
    for (const char* store : {"GL_UNPACK_SWAP_BYTES", "GL_UNPACK_LSB_FIRST", "GL_UNPACK_ROW_LENGTH",
                              "GL_UNPACK_SKIP_ROWS", "GL_UNPACK_SKIP_PIXELS"})
        out.push_back({"glPixelStorei", {t(store), i(0)}});
    out.push_back({"glPixelStorei", {t("GL_UNPACK_ALIGNMENT"), i(1)}});
    out.push_back({"glBitmap", {i(8), i(14), f(0), f(3), f(8), f(0), blob(14)}, c});
    out.push_back({"glPopClientAttrib", {}});
}

Calls Model::frame(int k) const
{
    const float time = static_cast<float>(k) * timeStep;
    char label[256];
    std::snprintf(label, sizeof label, "t:%f s", static_cast<double>(k) * static_cast<double>(timeStep));
    Calls c = {
        {"glClear", {t("GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT")}},
        {"glPushMatrix", {}},
        {"glTranslatef", {f(0), f(0), f(-2)}},
        {"glRotatef", {f(0), f(1), f(0), f(0)}},
        {"glRotatef", {f(0), f(0), f(0), f(1)}},
        // The label, in window pixels.
        {"glDisable", {t("GL_DEPTH_TEST")}},
        {"glMatrixMode", {t("GL_PROJECTION")}},
        {"glPushMatrix", {}},
        {"glLoadIdentity", {}},
        {"glOrtho", {d(0), d(450), d(0), d(550), d(-1), d(1)}},
        {"glMatrixMode", {t("GL_MODELVIEW")}},
        {"glPushMatrix", {}},
        {"glLoadIdentity", {}},
        {"glColor3ub", {i(0), i(0), i(0)}},
        {"glRasterPos2i", {i(2), i(2)}},
    };
    for (const char* ch = label; *ch; ++ch) glyph(c, *ch);
    const Calls afterLabel = {
        {"glMatrixMode", {t("GL_PROJECTION")}},
        {"glPopMatrix", {}},
        {"glMatrixMode", {t("GL_MODELVIEW")}},
        {"glPopMatrix", {}},
        {"glEnable", {t("GL_DEPTH_TEST")}},
        {"glLineWidth", {f(1)}},
        {"glPointSize", {f(3)}},
        {"glDisable", {t("GL_LIGHTING")}},
    };
    c.insert(c.end(), afterLabel.begin(), afterLabel.end());

    // Tracers: every point, and a segment to each point from the one before
    // in the same streak, its first end in the previous value's colour.
    int previousStreak = 0;
    ModelPoint previous{0, 0, 0, 0, 0};
    for (const ModelPoint& p : frames[static_cast<size_t>(k)]) {
        const bool hasValue = p.value >= 0;
        c.push_back(hasValue ? rampColour(p.value) : Expected{"glColor3f", {f(0), f(0.5f), f(1)}});
        if (p.streak == previousStreak) {
            c.push_back({"glBegin", {t("GL_LINES")}});
            if (hasValue) c.push_back(rampColour(previous.value));
            c.push_back(vertex(previous.x, previous.y, previous.z));
            if (hasValue) c.push_back(rampColour(p.value));
            c.push_back(vertex(p.x, p.y, p.z));
            c.push_back({"glEnd", {}});
        }
        previous = p;
        c.push_back({"glBegin", {t("GL_POINTS")}});
        c.push_back(vertex(p.x, p.y, p.z));
        c.push_back({"glEnd", {}});
        c.push_back({"glDisable", {t("GL_POINT_SMOOTH")}});
        previousStreak = p.streak;
    }

    // The stirrer lifted and turned (one turn per period, not reduced), then the vessel.
    const float h = static_cast<float>(height(static_cast<double>(time)));
    const float angle = period == 0.0f ? 0.0f : static_cast<float>(-2.0 * PI_FLOAT / period * time * RAD_TO_DEG);
    const Calls models = {
        {"glEnable", {t("GL_LIGHTING")}},
        {"glPushMatrix", {}},
        {"glTranslatef", {f(0), f(0), f(h)}},
        {"glRotatef", {f(angle), f(0), f(0), f(1)}},
        {"glCallList", {i(1)}},
        {"glPopMatrix", {}},
        {"glCallList", {i(2)}},
        {"glPopMatrix", {}},
        // glutSwapBuffers
        {"glFlush", {}},
        {"glXSwapBuffers", {any(), any()}},
    };
    c.insert(c.end(), models.begin(), models.end());
    return c;
}

// The fixed state and the projection of a 450 x 550 window.
Calls initGLCalls()
{
    return {
        {"glEnable", {t("GL_DEPTH_TEST")}},
        {"glEnable", {t("GL_COLOR_MATERIAL")}},
        {"glEnable", {t("GL_BLEND")}},
        {"glDisable", {t("GL_CULL_FACE")}},
        {"glBlendFunc", {t("GL_SRC_ALPHA"), t("GL_ONE_MINUS_SRC_ALPHA")}},
        {"glPolygonMode", {t("GL_FRONT_AND_BACK"), t("GL_FILL")}},
        {"glLightfv", {t("GL_LIGHT0"), t("GL_DIFFUSE"), f(1), f(1), f(1), f(0)}},
        {"glLightfv", {t("GL_LIGHT0"), t("GL_POSITION"), f(1), f(1), f(4), f(0)}},
        {"glEnable", {t("GL_LIGHTING")}},
        {"glEnable", {t("GL_LIGHT0")}},
    };
}

Calls reshapeCalls()
{
    // gluPerspective(6, 450 / 550, 0.5, 10) written out from its definition;
    // GLU computes the cotangent its own way, hence the looser tolerance.
    const double cot = 1.0 / std::tan(3.0 * M_PI / 180.0), aspect = 450.0 / 550.0;
    const double n = 0.5, far = 10.0;
    const double m[16] = {cot / aspect, 0, 0, 0, 0, cot, 0, 0, 0, 0, (far + n) / (n - far), -1,
                          0, 0, 2 * far * n / (n - far), 0};
    Expected multiply{"glMultMatrixd", {}};
    for (double v : m) multiply.args.push_back(d(v, 1e-13));
    return {
        {"glViewport", {i(0), i(0), i(450), i(550)}},
        {"glMatrixMode", {t("GL_PROJECTION")}},
        {"glLoadIdentity", {}},
        multiply,
        {"glMatrixMode", {t("GL_MODELVIEW")}},
    };
}

// ---------------------------------------------------------------------------
// Matching.

// Matches expected calls at calls[at...]; returns the count matched and, on
// a difference, describes it.
struct Matcher {
    const std::vector<Call>& calls;

    size_t match(const Calls& expected, size_t at, std::string* error)
    {
        for (size_t k = 0; k < expected.size(); ++k) {
            if (at + k >= calls.size()) {
                *error = "the recording ends where " + show(expected[k]) + " was expected";
                return k;
            }
            const std::string m = mismatch(expected[k], calls[at + k]);
            if (!m.empty()) {
                *error = "call " + std::to_string(k) + " of the block: " + m;
                return k;
            }
        }
        return expected.size();
    }
};

// A GLU cylinder wall: one quad strip around the axis, slices + 1 normals each
// with a vertex at z = 0 and one at z = length, closing on its start.
size_t matchWall(const std::vector<Call>& calls, size_t at, double radius, double length, std::string* error)
{
    const int slices = 18;
    const size_t count = 2 + static_cast<size_t>(slices + 1) * 3;
    if (at + count > calls.size()) return *error = "the recording ends inside a cylinder wall", 0;
    if (calls[at].line != "glBegin(GL_QUAD_STRIP)" || calls[at + count - 1].line != "glEnd()")
        return *error = "a cylinder wall should be one quad strip: " + calls[at].line, 0;
    double previousAngle = 0, step = 0;
    for (int s = 0; s <= slices; ++s) {
        const Call& n = calls[at + 1 + static_cast<size_t>(s) * 3];
        const Call& low = calls[at + 2 + static_cast<size_t>(s) * 3];
        const Call& high = calls[at + 3 + static_cast<size_t>(s) * 3];
        if (n.name != "glNormal3f" || low.name != "glVertex3f" || high.name != "glVertex3f")
            return *error = "slice " + std::to_string(s) + ": expected a normal and two vertices at " + n.line, 0;
        auto val = [](const Call& c, size_t k) { return std::strtod(c.args[k].c_str(), nullptr); };
        const double nx = val(n, 0), ny = val(n, 1), nz = val(n, 2);
        const bool ok = std::fabs(std::hypot(nx, ny) - 1) < 1e-6 && nz == 0 &&
                        std::fabs(val(low, 0) - radius * nx) < 1e-6 * radius &&
                        std::fabs(val(low, 1) - radius * ny) < 1e-6 * radius && val(low, 2) == 0 &&
                        val(high, 0) == val(low, 0) && val(high, 1) == val(low, 1) &&
                        std::fabs(val(high, 2) - length) < 1e-6 * length;
        if (!ok) return *error = "slice " + std::to_string(s) + " of the wall of radius " + std::to_string(radius) +
                                 ": " + n.line + " " + low.line + " " + high.line, 0;
        const double angle = std::atan2(ny, nx) * 180 / M_PI;
        if (s == 1) step = std::remainder(angle - previousAngle, 360.0);
        if (s >= 1 && std::fabs(std::remainder(angle - previousAngle - step, 360.0)) > 1e-3)
            return *error = "the wall's slices are not 20 degrees apart at " + n.line, 0;
        previousAngle = angle;
    }
    if (std::fabs(std::fabs(step) - 360.0 / slices) > 1e-3) return *error = "the wall has not 18 slices", 0;
    return count;
}

// A GLU disk of 18 slices and 2 loops in the plane z = 0, facing +z: a fan
// around the centre to half the radius, then a quad strip to the rim.
size_t matchDisk(const std::vector<Call>& calls, size_t at, double radius, std::string* error)
{
    const int slices = 18;
    const size_t fan = 3 + static_cast<size_t>(slices + 1) + 1;
    const size_t strip = 2 + static_cast<size_t>(slices + 1) * 2;
    if (at + fan + strip > calls.size()) return *error = "the recording ends inside a disk", 0;
    auto vertexAt = [&](size_t k, double expectedRadius, double* angle) {
        const Call& c = calls[k];
        if (c.name != "glVertex3f") return false;
        const double x = std::strtod(c.args[0].c_str(), nullptr), y = std::strtod(c.args[1].c_str(), nullptr);
        *angle = std::atan2(y, x) * 180 / M_PI;
        return std::strtod(c.args[2].c_str(), nullptr) == 0 &&
               std::fabs(std::hypot(x, y) - expectedRadius) <= 1e-6 * radius;
    };
    if (calls[at].line != "glNormal3f(0, 0, 1)" || calls[at + 1].line != "glBegin(GL_TRIANGLE_FAN)" ||
        calls[at + 2].line != "glVertex3f(0, 0, 0)" || calls[at + fan - 1].line != "glEnd()" ||
        calls[at + fan].line != "glBegin(GL_QUAD_STRIP)" || calls[at + fan + strip - 1].line != "glEnd()")
        return *error = "a disk should be a fan and a quad strip facing +z, from " + calls[at].line, 0;
    // Around the centre and along the strip (in either sense), the vertices
    // step by 20 degrees and close on the first; each strip pair shares its angle.
    std::vector<double> fanAngles, stripAngles;
    for (int s = 0; s <= slices; ++s) {
        double a = 0, b = 0, c = 0;
        if (!vertexAt(at + 3 + static_cast<size_t>(s), radius / 2, &a) ||
            !vertexAt(at + fan + 1 + static_cast<size_t>(s) * 2, radius, &b) ||
            !vertexAt(at + fan + 2 + static_cast<size_t>(s) * 2, radius / 2, &c) ||
            std::fabs(std::remainder(b - c, 360.0)) > 1e-3)
            return *error = "slice " + std::to_string(s) + " of the disk of radius " + std::to_string(radius) +
                            " does not lie on its rings", 0;
        fanAngles.push_back(a);
        stripAngles.push_back(b);
    }
    for (const std::vector<double>* angles : {&fanAngles, &stripAngles}) {
        const double step = std::remainder((*angles)[1] - (*angles)[0], 360.0);
        if (std::fabs(std::fabs(step) - 360.0 / slices) > 1e-3)
            return *error = "the disk's slices are not 20 degrees apart", 0;
        for (size_t s = 1; s < angles->size(); ++s)
            if (std::fabs(std::remainder((*angles)[s] - (*angles)[s - 1] - step, 360.0)) > 1e-3)
                return *error = "the disk's slices are not 20 degrees apart", 0;
    }
    return fan + strip;
}

// The display list of a capped cylinder from z = -0.06 to 0.06 in its colour,
// with the blade's box after it for the stirrer.
size_t matchList(Matcher& m, size_t at, int id, const Expected& colour, double radius, bool blade, std::string* error)
{
    // +z turned onto the axis, which runs along +z: azimuth atan2(0, 0) and
    // elevation atan2(0.12, 0), through the float degrees per radian.
    const double dz = static_cast<double>(0.06f) - static_cast<double>(-0.06f);
    const float azimuth = static_cast<float>(std::atan2(0.0, 0.0) * RAD_TO_DEG);
    const float tilt = static_cast<float>(90.0 - std::atan2(dz, 0.0) * RAD_TO_DEG);
    size_t n = m.match({{"glNewList", {i(id), t("GL_COMPILE")}},
                        colour,
                        {"glPushMatrix", {}},
                        {"glTranslatef", {f(0), f(0), f(-0.06f)}},
                        {"glRotatef", {f(azimuth), f(0), f(0), f(1)}},
                        {"glRotatef", {f(tilt), f(0), f(1), f(0)}}},
                       at, error);
    if (!error->empty()) return 0;
    size_t k = at + n;
    if (size_t w = matchWall(m.calls, k, radius, dz, error); w) k += w; else return 0;
    if (m.match({{"glRotatef", {f(180), f(0), f(1), f(0)}}}, k, error) != 1) return 0;
    k += 1;
    if (size_t w = matchDisk(m.calls, k, radius, error); w) k += w; else return 0;
    if (m.match({{"glRotatef", {f(180), f(0), f(1), f(0)}}, {"glTranslatef", {f(0), f(0), f(float(dz))}}}, k, error) != 2)
        return 0;
    k += 2;
    if (size_t w = matchDisk(m.calls, k, radius, error); w) k += w; else return 0;
    Calls rest = {{"glPopMatrix", {}}};
    if (blade) {
        // The box from its bounds: faces from the last row of the face table
        // to the first, each its own primitive with its constant normal.
        const float x0 = -0.049f, x1 = 0, y0 = -0.005f, y1 = 0.005f, z0 = -0.02f, z1 = 0.02f;
        const float corner[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                                    {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
        struct Face {
            int corners[4];
            float normal[3];
        };
        const Face faces[6] = {{{0, 1, 2, 3}, {0, 0, -1}}, {{3, 2, 6, 7}, {0, 1, 0}}, {{7, 6, 5, 4}, {0, 0, 1}},
                               {{4, 5, 1, 0}, {0, -1, 0}}, {{5, 6, 2, 1}, {1, 0, 0}}, {{7, 4, 0, 3}, {-1, 0, 0}}};
        for (int face = 5; face >= 0; --face) {
            rest.push_back({"glBegin", {t("GL_QUADS")}});
            const float* nv = faces[face].normal;
            rest.push_back({"glNormal3fv", {f(nv[0]), f(nv[1]), f(nv[2])}});
            for (int c : faces[face].corners)
                rest.push_back({"glVertex3fv", {f(corner[c][0]), f(corner[c][1]), f(corner[c][2])}});
            rest.push_back({"glEnd", {}});
        }
    }
    rest.push_back({"glEndList", {}});
    if (m.match(rest, k, error) != rest.size()) return 0;
    return k + rest.size() - at;
}

// Pictures the traced viewer draws before it is ended; the dump of its first
// 30000 calls holds about a hundred of them.
constexpr uint64_t RECORDED_PICTURES = 20;

// The viewer traced on the fixture until it quits: its window's calls.
struct Recording {
    std::vector<Call> calls;
    std::string blobFolder;
    std::string problem;  // empty when the recording worked
};

Recording record(const TempDir& dir, const Header& header)
{
    Recording r;
    writeFile(dir.file("streaks.dat"), streakFile(header));
    writeFile(dir.file("kurve.dat"), curveFile());
    const std::string trace = dir.file("run.trace");
    {
        // apitrace adds its wrapper to the preloads, which the viewer run
        // already lets a sanitized viewer accept.
        std::vector<std::string> arguments{"streaks.dat"};
        if (header.rangeMin) arguments.insert(arguments.end(), {"--range", header.rangeMin, header.rangeMax});
        ViewerRun viewer(dir.path(), arguments, {}, {"apitrace", "trace", "--api", "gl", "-o", trace});
        if (viewer.window().empty()) return r.problem = "no window: " + viewer.process().err(), r;
        // The animation runs from the start; let it play each of its four
        // frames five times over.
        if (!viewer.frames().awaitSwaps(RECORDED_PICTURES))
            return r.problem = "no " + std::to_string(RECORDED_PICTURES) +
                               " pictures within 60 s: " + viewer.frames().describe(), r;
        // q ends the viewer on the press; the release may find the window gone.
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        RunResult end = viewer.process().wait(60s);
        if (end.exitStatus != 0) return r.problem = "the traced viewer did not end with q: " + end.err, r;
    }
    r.blobFolder = dir.file("blobs");
    std::filesystem::create_directory(r.blobFolder);
    RunOptions o;
    o.workingDirectory = r.blobFolder;
    o.timeout = 60s;
    // Start-up and the first hundred frames or so are plenty.
    RunResult dump = runProcess(
        {"apitrace", "dump", "--call-nos=no", "--arg-names=no", "--blobs", "--calls=0-30000", trace}, o);
    if (dump.exitStatus != 0) return r.problem = "apitrace dump failed: " + dump.err, r;
    r.calls = parseDump(dump.out);
    return r;
}

}  // namespace

class CallStream : public testing::TestWithParam<Header> {};

TEST_P(CallStream, StartUpAndEveryRecordedFrameAreTheCallsTheDrawingRulesGive)
{
    TempDir dir;
    const Recording rec = record(dir, GetParam());
    ASSERT_EQ(rec.problem, "");
    const std::vector<Call>& calls = rec.calls;
    Matcher m{calls};
    const Model model(GetParam());

    // Start-up: the fixed state, both display lists, the clear colour and
    // the first projection, before anything is drawn.
    std::string error;
    size_t at = m.match(initGLCalls(), 0, &error);
    ASSERT_EQ(error, "") << "initGL";
    at += matchList(m, at, 1, {"glColor4d", {d(1), d(0), d(0), d(1)}}, 0.015f, true, &error);
    ASSERT_EQ(error, "") << "STIRRER_LIST";
    at += matchList(m, at, 2, {"glColor4d", {d(1), d(1), d(1), d(0.2)}}, 0.05f, false, &error);
    ASSERT_EQ(error, "") << "VESSEL_LIST";
    at += m.match({{"glClearColor", {f(1), f(1), f(1), f(1)}}}, at, &error);
    ASSERT_EQ(error, "") << "clear colour";
    const Calls reshape = reshapeCalls();
    at += m.match(reshape, at, &error);
    ASSERT_EQ(error, "") << "first reshape";

    // Every frame that was recorded whole: a reshape may come first, then
    // the calls of one frame index.  The animation plays 0 to 3.
    const int frameCount = static_cast<int>(model.frames.size()) - 1;
    std::vector<Calls> frames;
    for (int k = 0; k <= frameCount; ++k) frames.push_back(model.frame(k));
    std::set<int> shown;
    int recorded = 0;
    std::map<char, std::string> glyphs;  // character -> the blob drawn for it
    std::map<std::string, char> glyphOf;
    while (at < calls.size()) {
        size_t end = at;
        while (end < calls.size() && calls[end].name != "glXSwapBuffers") ++end;
        if (end == calls.size()) break;  // the last frame, cut off by q
        std::string ignored;
        if (m.match(reshape, at, &ignored) == reshape.size()) at += reshape.size();
        int best = -1;
        size_t bestMatched = 0;
        std::string bestError;
        for (int k = 0; k <= frameCount; ++k) {
            std::string e;
            const size_t n = m.match(frames[static_cast<size_t>(k)], at, &e);
            if (e.empty() && at + n == end + 1) {
                best = k;
                bestError.clear();
                break;
            }
            if (best < 0 || n > bestMatched) {
                bestMatched = n;
                best = k;
                bestError = e.empty() ? "the frame has more calls than the model's" : e;
            }
        }
        ASSERT_EQ(bestError, "") << "recorded frame " << recorded << ", closest to frame index " << best
                                 << " (the first " << bestMatched << " calls agree)";
        // The glyphs: one blob per character, the same for the same character.
        const Calls& expected = frames[static_cast<size_t>(best)];
        for (size_t k = 0; k < expected.size(); ++k) {
            if (expected[k].glyph == 0) continue;
            const std::string& arg = calls[at + k].args.back();
            const std::string file = arg.substr(arg.find('"') + 1, arg.rfind('"') - arg.find('"') - 1);
            const std::string bytes = readFile(rec.blobFolder + "/" + file);
            ASSERT_EQ(bytes.size(), 14u) << calls[at + k].line;
            const char c = expected[k].glyph;
            if (!glyphs.count(c)) glyphs[c] = bytes;
            EXPECT_EQ(glyphs[c], bytes) << "character '" << c << "' drawn with two glyphs";
            if (!glyphOf.count(bytes)) glyphOf[bytes] = c;
            EXPECT_EQ(glyphOf[bytes], c) << "one glyph for the characters '" << glyphOf[bytes] << "' and '" << c << "'";
        }
        shown.insert(best);
        ++recorded;
        at = end + 1;
    }
    std::printf("%d frames recorded and compared\n", recorded);
    EXPECT_GE(recorded, 4) << "too few frames recorded";
    for (int k = 0; k < frameCount; ++k) EXPECT_TRUE(shown.count(k)) << "frame " << k << " was never recorded";
    EXPECT_FALSE(shown.count(frameCount)) << "the animation should not reach the empty last frame";
}

INSTANTIATE_TEST_SUITE_P(Headers, CallStream, testing::ValuesIn(HEADERS),
                         [](const testing::TestParamInfo<Header>& p) { return std::string(p.param.name); });
