// Reading kurve.dat and the stirrer's height at a time.
#include "data/control_curve.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "data/console_text.h"
#include "data/error_reason.h"
#include "data/frame_store.h"

constinit std::vector<double> curveT;
constinit std::vector<double> curveZ;

namespace {

// Messages, Latin-1 (0xF6 is o with umlaut, 0xFC u with umlaut).
const char MSG_OPEN_FAILED[] = "Steuerkurven-Datei %s nicht zu \xF6" "ffnen\n";
const char MSG_READING[] = "# Lese die Steuerkurve... %s\n";
const char MSG_LENGTHS_DIFFER[] = "Fehler beim Lesen von %s: t und z Vektoren ungleich lang\n";
const char MSG_SAMPLE_COUNT[] = "# %d Steuerkurven-St\xFCtzpunkte\n";
const char MSG_NOT_A_NUMBER[] = "Fehler beim Lesen von %s, Zeile %ld: keine Zahl: \"%s\"\n";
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

// Takes the white space that "%lf" would skip, counting the line ends in it
// into *line.
void skipWhiteSpace(std::FILE* file, long* line)
{
    int c;
    while ((c = std::fgetc(file)) != EOF && std::isspace(c))
        if (c == '\n') ++*line;
    if (c != EOF) std::ungetc(c, file);
}

// Reads one number with "%lf".  True when it was read or the end of the
// file came first (the variable then keeps its value); else r says why not.
// r.line is the number of the line the reading stands on; no number spans a
// line end.
bool readNumber(std::FILE* file, double* number, CurveReadResult& r)
{
    long* line = &r.line;
    std::string* detail = &r.detail;
    errno = 0;
    skipWhiteSpace(file, line);
    // A scan that fails may already have taken the start of the word ("0x",
    // "-", ".", "in"), so the message quotes the word from where the scan
    // began.
    const long start = std::ftell(file);
    const int scanned = std::fscanf(file, "%lf", number);
    if (scanned == 1) {
        ++r.numbersRead;
        return true;
    }
    if (std::ferror(file)) {
        r.error = errno ? errno : EIO;
        *detail = systemErrorText(r.error);
        r.status = CurveReadResult::readFailed;
        return false;
    }
    if (scanned == EOF) return true;
    if (start >= 0) std::fseek(file, start, SEEK_SET);
    *detail = quoteWord(file);
    r.status = CurveReadResult::notANumber;
    return false;
}

}  // namespace

CurveReadResult readCurveSamples(std::FILE* file)
{
    CurveReadResult r;
    r.line = 1;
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
            if (!readNumber(file, &t, r) || !readNumber(file, &z, r)) return r;
            curveT.push_back(t);
            curveZ.push_back(z);
        }
    } catch (const std::bad_alloc&) {
        r.status = CurveReadResult::noMemory;
    }
    return r;
}

CurveReadResult readControlCurve(const char* fileName)
{
    std::FILE* file = std::fopen(fileName, "r");
    if (file == nullptr) {
        CurveReadResult r;
        r.status = CurveReadResult::cannotOpen;
        r.error = errno;
        return r;
    }
    consolePrintf(stdout, MSG_READING, fileName);
    CurveReadResult r = readCurveSamples(file);
    std::fclose(file);
    if (!r.ok()) return r;
    if (curveT.size() != curveZ.size()) {
        r.status = CurveReadResult::lengthsDiffer;
        return r;
    }
    consolePrintf(stdout, MSG_SAMPLE_COUNT, static_cast<int>(curveT.size()) - 1);
    return r;
}

void printCurveReadFailure(const char* fileName, const CurveReadResult& r)
{
    switch (r.status) {
    case CurveReadResult::complete:
        break;
    case CurveReadResult::cannotOpen:
        consolePrintf(stdout, MSG_OPEN_FAILED, fileName);
        break;
    case CurveReadResult::notANumber:
        consolePrintf(stdout, MSG_NOT_A_NUMBER, fileName, r.line, r.detail.c_str());
        break;
    case CurveReadResult::readFailed:
        consolePrintf(stdout, MSG_READ_FAILED, fileName, r.detail.c_str());
        break;
    case CurveReadResult::noMemory:
        consolePrintf(stdout, MSG_NO_MEMORY, fileName);
        break;
    case CurveReadResult::lengthsDiffer:
        consolePrintf(stdout, MSG_LENGTHS_DIFFER, fileName);
        break;
    }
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
    // One sample holds for every time, also one whose time is not a number,
    // which no comparison below would settle.
    if (last == 0 || t < curveT[0] || std::isnan(t)) return curveZ[0];
    if (t >= curveT[last]) return curveZ[last];
    // Times are not checked for order; the scan stops at the last sample even
    // when a time that is not a number hides every later one.
    size_t i = 1;
    while (i < last && !(t < curveT[i])) ++i;
    return ((t - curveT[i - 1]) / (curveT[i] - curveT[i - 1])) * (curveZ[i] - curveZ[i - 1]) + curveZ[i - 1];
}
