#include "data/control_curve.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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

// The word at the reading position, for the message: at most 40 bytes, with
// anything that is not printable ASCII shown as '?'.
void quoteWord(std::FILE* file, char* out, size_t size)
{
    size_t n = 0;
    int c;
    while (n + 1 < size && (c = std::fgetc(file)) != EOF && !std::isspace(c))
        out[n++] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    out[n] = '\0';
}

// Reads one number with "%lf"; returns false at the end of the file, where
// the variable keeps its value.  Ends the process on text that is not a number.
bool readNumber(std::FILE* file, const char* fileName, double* number)
{
    errno = 0;
    int scanned = std::fscanf(file, "%lf", number);
    if (scanned == 1) return true;
    if (std::ferror(file)) {
        std::printf(MSG_READ_FAILED, fileName, std::strerror(errno ? errno : EIO));
        std::exit(-1);
    }
    if (scanned == EOF) return false;
    char word[41];
    quoteWord(file, word, sizeof word);
    std::printf(MSG_NOT_A_NUMBER, fileName, word);
    std::exit(-1);
}

}  // namespace

void readControlCurve(const char* fileName)
{
    std::FILE* file = std::fopen(fileName, "r");
    if (file == nullptr) {
        std::printf(MSG_OPEN_FAILED, fileName);
        std::exit(-1);
    }
    std::printf(MSG_READING, fileName);

    // t and z carry over from one pair to the next: a read that meets the end
    // of the file leaves its variable as the previous pair set it.  A file
    // without any number gives the one sample (0, 0).
    double t = 0.0, z = 0.0;
    try {
        while (!std::feof(file)) {
            readNumber(file, fileName, &t);
            readNumber(file, fileName, &z);
            curveT.push_back(t);
            curveZ.push_back(z);
        }
    } catch (const std::bad_alloc&) {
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
    if (t >= curveT[last]) return curveZ[last];
    // Times are not checked for order; the scan stops at the last sample even
    // when a time that is not a number hides every later one.
    size_t i = 1;
    while (i < last && !(t < curveT[i])) ++i;
    return ((t - curveT[i - 1]) / (curveT[i] - curveT[i - 1])) * (curveZ[i] - curveZ[i - 1]) + curveZ[i - 1];
}
