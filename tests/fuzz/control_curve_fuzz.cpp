// Fuzz target: the control-curve reader on any bytes, then stirrerHeight over
// its samples for many times and periods.  Reading must end with the two
// arrays of one length, at least one sample when the file was read to its end,
// and a message that quotes text of the file, on the line it names, when it
// was not; every height
// must come back, periods that do not wrap must give the unwrapped height, and
// with finite samples a height must lie between the smallest and the largest.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "data/control_curve.h"
#include "data/frame_store.h"
#include "fuzz_input.h"

using fuzzsupport::fail;
using fuzzsupport::MemoryFile;

namespace {

MemoryFile* input;  // the bytes under test

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Periods as the header gives them (stirrerPeriod holds the negation, and only
// its magnitude counts): none, a denormal one, tiny ones against the times
// below, ordinary ones, huge ones, and ones that are not finite.
const float PERIODS[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1e-30f, 1e-7f,
                         0.5f, -2.0f, 3.0f, 1e30f, FLT_MAX,
                         std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};

const double TIMES[] = {NOT_A_NUMBER, -INF, -DBL_MAX, -1e300, -1.0, -0.0, 0.0,
                        std::numeric_limits<double>::denorm_min(), 0.25, 1.0, 2.0, 3.5, 1e9, 1e300,
                        DBL_MAX, INF};

bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

std::string describe(float period, double t, double height)
{
    std::ostringstream d;
    d.precision(17);
    d << "period " << period << ", t " << t << ": height " << height << " with " << curveT.size()
      << " samples";
    return d.str();
}

// The text of the file as the message quotes it: printable ASCII as it is,
// white space as a blank, every other byte as '?'.
std::string quotable(const std::string& bytes)
{
    std::string out = bytes;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isspace(u)) c = ' ';
        else if (u < 0x20 || u >= 0x7F) c = '?';
    }
    return out;
}

// Times at and around the first samples, so that the fuzzer steers them too.
std::vector<double> timesToTry()
{
    std::vector<double> times(std::begin(TIMES), std::end(TIMES));
    for (size_t i = 0; i < curveT.size() && i < 4; ++i) {
        times.push_back(curveT[i]);
        times.push_back(std::nextafter(curveT[i], INF));
        if (i > 0) times.push_back(0.5 * (curveT[i - 1] + curveT[i]));
    }
    return times;
}

void checkHeights()
{
    bool tame = true;
    double low = INF, high = -INF;
    for (size_t i = 0; i < curveT.size(); ++i) {
        tame = tame && std::fabs(curveT[i]) <= 1e300 && std::fabs(curveZ[i]) <= 1e300;
        low = std::min(low, curveZ[i]);
        high = std::max(high, curveZ[i]);
    }
    const double slack = 1e-12 * std::max(std::fabs(low), std::fabs(high));

    const std::vector<double> times = timesToTry();
    std::vector<double> unwrapped;
    stirrerPeriod = 0.0f;
    for (double t : times) unwrapped.push_back(stirrerHeight(t));

    for (float period : PERIODS) {
        stirrerPeriod = period;
        const double p = std::fabs(static_cast<double>(period));
        const bool wraps = p > 0.0 && std::isfinite(p);
        for (size_t k = 0; k < times.size(); ++k) {
            const double t = times[k];
            const double h = stirrerHeight(t);
            if ((!wraps || !(t > p)) && !sameDouble(h, unwrapped[k]))
                fail("a time that is not wrapped changed its height: " + describe(period, t, h) +
                     ", unwrapped " + std::to_string(unwrapped[k]));
            if (tame && !(h >= low - slack && h <= high + slack))
                fail("height outside the sampled heights: " + describe(period, t, h));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    input = new MemoryFile("kurve.dat");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input->replace(data, size);
    curveT.clear();
    curveZ.clear();
    std::FILE* file = std::fopen(input->name().c_str(), "r");
    if (file == nullptr) fail("cannot open the input");
    const CurveReadResult result = readCurveSamples(file);
    const std::string& detail = result.detail;
    const long line = result.line;
    std::fclose(file);

    if (curveT.size() != curveZ.size()) fail("curveT and curveZ differ in length");
    switch (result.status) {
    case CurveReadResult::complete:
        if (curveT.empty()) fail("read to its end without a sample");
        checkHeights();
        break;
    case CurveReadResult::notANumber: {
        const std::string bytes(reinterpret_cast<const char*>(data), size);
        const std::string text = quotable(bytes);
        if (detail.empty() || text.find(detail) == std::string::npos)
            fail("the message quotes \"" + detail + "\", which is not text of the file");
        // Some place of the quoted text lies on the line named.
        bool onThatLine = false;
        for (size_t at = text.find(detail); at != std::string::npos && !onThatLine; at = text.find(detail, at + 1))
            onThatLine = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<long>(at), '\n') == line;
        if (!onThatLine) fail("the message names line " + std::to_string(line) + ", where \"" + detail + "\" is not");
        break;
    }
    case CurveReadResult::readFailed:
        fail("read error on a file in memory: " + detail);
    case CurveReadResult::noMemory:
        fail("out of memory on " + std::to_string(size) + " bytes");
    case CurveReadResult::cannotOpen:
    case CurveReadResult::lengthsDiffer:
        fail("an outcome that reading an open stream cannot have");
    }
    return 0;
}
