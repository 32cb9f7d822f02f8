#include "data/control_curve.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "data/frame_store.h"

constinit std::vector<double> curveT;
constinit std::vector<double> curveZ;

namespace {

// Messages, Latin-1 (0xF6 is o with umlaut, 0xFC u with umlaut).
const char MSG_OPEN_FAILED[] = "Steuerkurven-Datei %s nicht zu \xF6" "ffnen\n";
const char MSG_READING[] = "# Lese die Steuerkurve... %s\n";
const char MSG_LENGTHS_DIFFER[] = "Fehler beim Lesen von %s: t und z Vektoren ungleich lang\n";
const char MSG_SAMPLE_COUNT[] = "# %d Steuerkurven-St\xFCtzpunkte\n";
const char MSG_NOT_A_NUMBER[] = "Fehler beim Lesen von %s: keine Zahl: \"%s\"\n";
const char MSG_READ_FAILED[] = "Fehler beim Lesen von %s: %s\n";
const char MSG_NO_MEMORY[] = "Fehler beim Lesen von %s: nicht genug Speicher\n";

// Up to this many periods are taken off one by one, as plain subtraction
// does; beyond, the remainder is taken at once.
constexpr double MAX_PERIODS_SUBTRACTED = 65536.0;

// The word that starts at the reading position, for the message: at most 40
// bytes, with anything that is not printable ASCII shown as '?'.
std::string quoteWord(std::FILE* file)
{
    std::string word;
    int c;
    while (word.size() < 40 && (c = std::fgetc(file)) != EOF && !std::isspace(c))
        word += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return word;
}

// Reads one number with "%lf".  Returns complete when it was read or the end of
// the file came first (the variable then keeps its value).
CurveReadOutcome readNumber(std::FILE* file, double* number, std::string* detail)
{
    // A scan that fails may already have taken the start of the word ("0x",
    // "-", ".", "in"), so the message quotes the word from where the scan
    // began, past the white space that the scan skips.
    const long start = std::ftell(file);
    errno = 0;
    const int scanned = std::fscanf(file, "%lf", number);
    if (scanned == 1) return CurveReadOutcome::complete;
    if (std::ferror(file)) {
        *detail = std::strerror(errno ? errno : EIO);
        return CurveReadOutcome::readFailed;
    }
    if (scanned == EOF) return CurveReadOutcome::complete;
    if (start >= 0 && std::fseek(file, start, SEEK_SET) == 0) {
        int c;
        while ((c = std::fgetc(file)) != EOF && std::isspace(c)) {
        }
        if (c != EOF) std::ungetc(c, file);
    }
    *detail = quoteWord(file);
    return CurveReadOutcome::notANumber;
}

}  // namespace

CurveReadOutcome readCurveSamples(std::FILE* file, std::string* detail)
{
    // A seek makes the stream know its offset, so that the ftell before each
    // number needs no system call.
    const long here = std::ftell(file);
    if (here >= 0) std::fseek(file, here, SEEK_SET);
    // t and z carry over from one pair to the next: a read that meets the end
    // of the file leaves its variable as the previous pair set it.  A file
    // without any number gives the one sample (0, 0).
    double t = 0.0, z = 0.0;
    try {
        while (!std::feof(file)) {
            CurveReadOutcome r = readNumber(file, &t, detail);
            if (r != CurveReadOutcome::complete) return r;
            r = readNumber(file, &z, detail);
            if (r != CurveReadOutcome::complete) return r;
            curveT.push_back(t);
            curveZ.push_back(z);
        }
    } catch (const std::bad_alloc&) {
        return CurveReadOutcome::noMemory;
    }
    return CurveReadOutcome::complete;
}

void readControlCurve(const char* fileName)
{
    std::FILE* file = std::fopen(fileName, "r");
    if (file == nullptr) {
        std::printf(MSG_OPEN_FAILED, fileName);
        std::exit(-1);
    }
    std::printf(MSG_READING, fileName);

    std::string detail;
    switch (readCurveSamples(file, &detail)) {
    case CurveReadOutcome::complete:
        break;
    case CurveReadOutcome::notANumber:
        std::printf(MSG_NOT_A_NUMBER, fileName, detail.c_str());
        std::exit(-1);
    case CurveReadOutcome::readFailed:
        std::printf(MSG_READ_FAILED, fileName, detail.c_str());
        std::exit(-1);
    case CurveReadOutcome::noMemory:
        std::printf(MSG_NO_MEMORY, fileName);
        std::exit(-1);
    }
    std::fclose(file);

    if (curveT.size() != curveZ.size()) {
        std::printf(MSG_LENGTHS_DIFFER, fileName);
        std::exit(-1);
    }
    std::printf(MSG_SAMPLE_COUNT, static_cast<int>(curveT.size()) - 1);
}

double stirrerHeight(double t)
{
    const double period = std::fabs(static_cast<double>(stirrerPeriod));
    // A period of 0 or one that is not finite does not wrap.
    if (period > 0.0 && std::isfinite(period) && t > period) {
        if (t / period <= MAX_PERIODS_SUBTRACTED) {
            while (t > period) t -= period;
        } else {
            // Whole periods map onto the period itself, not onto 0.
            t = std::fmod(t, period);
            if (t == 0.0) t = period;
        }
    }

    const size_t last = curveT.size() - 1;
    if (t < curveT[0] || std::isnan(t)) return curveZ[0];
    // A single sample holds for every time, also when its time is no number.
    if (t >= curveT[last] || last == 0) return curveZ[last];
    // Times are not checked for order; the scan stops at the last sample even
    // when a time that is not a number hides every later one.
    size_t i = 1;
    while (i < last && !(t < curveT[i])) ++i;
    return ((t - curveT[i - 1]) / (curveT[i] - curveT[i - 1])) * (curveZ[i] - curveZ[i - 1]) + curveZ[i - 1];
}
