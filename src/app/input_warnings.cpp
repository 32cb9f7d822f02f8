/*
 * Checks what has been read for input that can be drawn but is probably not meant: points outside
 * the vessel, header numbers that stop or distort the time, and a control curve with an odd count
 * or falling times. Each check returns its German text, empty when there is nothing to say, and
 * warnOfImplausibleInput prints those that are not empty. The point check shares the store out
 * among threads and adds up their results, or takes the finished count from the index when frames
 * are read on demand. The rest words the errors for files that cannot be opened and gives the hint
 * about --fast-draw. The checks read the global store and change nothing in it.
 */
#include "app/input_warnings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <vector>

#include "data/console_text.h"
#include "data/error_reason.h"
#include "data/frame_store.h"
#include "data/frames_on_demand.h"
#include "data/reading_messages.h"
#include "data/store_commit.h"
#include "data/worker_threads.h"
#include "state/presentation.h"
#include "state/vessel.h"

namespace {

// Points counted at a time by one thread; a frame of millions of points is
// shared out like many frames.
constexpr size_t POINTS_PER_TASK = size_t{1} << 18;

// Latin-1: 0xE4 is the a with umlaut, 0xF6 o, 0xFC u, 0xDF the sharp s.
const char EXPECTED_HEADER[] =
    "erwartet werden zwei W\xF6rter, der Zeitschritt in Sekunden (gr\xF6\xDF" "er als 0), ein Wort und die "
    "Periode des R\xFChrers in Sekunden mit Minus davor, etwa \"# dt: 0.05 T: -2\"";

// "im Arbeitsverzeichnis "/home/x/runs"" for a relative name; nothing for an
// absolute one, which says where it was looked for itself.
std::string whereLookedFor(const std::string& fileName)
{
    if (!fileName.empty() && fileName[0] == '/') return "";
    std::error_code error;
    // The form with an error code does not throw, so a working directory that cannot be determined
    // still leaves a usable message, with the reason in place of the path.
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return " im Arbeitsverzeichnis (unbekannt: " + errorReason(error.value()) + ")";
    return " im Arbeitsverzeichnis \"" + here.string() + "\"";
}

// Points [begin, end) of one frame: what one thread counts at a time.
struct PointTask {
    size_t frame;
    size_t begin, end;
};

// Adds one task to the running result of its thread. The maxima start from what earlier tasks of
// that thread left, so a thread can take tasks of different frames in turn. The loop works on
// locals and writes back once at the end, so threads do not keep writing to neighbouring elements
// of the shared vectors. Squares are compared, which spares a root for each point.
void countTask(const PointTask& t, PointsOutside& into, double& farthestSquare)
{
    const double radiusSquare = VESSEL_RADIUS * VESSEL_RADIUS;
    const PointArray<double>& xs = frameX[t.frame];
    const PointArray<double>& ys = frameY[t.frame];
    const PointArray<double>& zs = frameZ[t.frame];
    uint64_t outside = 0;
    double square = farthestSquare, z = into.farthestZ;
    for (size_t i = t.begin; i < t.end; ++i) {
        const double r2 = xs[i] * xs[i] + ys[i] * ys[i];
        const double az = std::fabs(zs[i]);
        // A coordinate that is not a number lies nowhere, so not outside.
        outside += (r2 > radiusSquare) | (az > VESSEL_HALF_HEIGHT);
        // A comparison with NaN is false, so the old maximum stays; the point still counts in the
        // total.
        square = r2 > square ? r2 : square;
        z = az > z ? az : z;
    }
    into.outside += outside;
    into.total += t.end - t.begin;
    farthestSquare = square;
    into.farthestZ = z;
}

std::string pointsOf(uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " Punkt" : " Punkten");
}

}  // namespace

// Counts from point fromIndex of frame fromFrame to the end of the store; later frames are counted
// from their first point. The follow intake passes where its last count ended, so that only new
// points are looked at.
PointsOutside countPointsOutside(size_t fromFrame, size_t fromIndex)
{
    std::vector<PointTask> tasks;
    // A frame of 600000 points gives the tasks [0, 262144), [262144, 524288) and [524288, 600000);
    // an empty frame gives none.
    for (size_t f = fromFrame; f < frameX.size(); ++f)
        for (size_t at = f == fromFrame ? fromIndex : 0; at < frameX[f].size(); at += POINTS_PER_TASK)
            tasks.push_back({f, at, std::min(frameX[f].size(), at + POINTS_PER_TASK)});
    // No more threads than tasks, but at least one, so an empty store still has a slot and yields
    // zeros.
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(usableProcessors(), std::max<size_t>(tasks.size(), 1)));
    std::vector<PointsOutside> counts(threads);
    std::vector<double> squares(threads, 0.0);
    std::atomic<size_t> next{0};
    runOnThreads(threads, [&](unsigned slot, const std::atomic<bool>& stop) {
        // fetch_add hands each task to exactly one thread, and each thread writes only to its own
        // slot, so the counting needs no lock. Sums and maxima come out the same whichever thread
        // took which task.
        for (size_t k; !stop && (k = next.fetch_add(1)) < tasks.size();) countTask(tasks[k], counts[slot], squares[slot]);
    });
    PointsOutside all;
    double square = 0.0;
    for (unsigned s = 0; s < threads; ++s) {
        all.outside += counts[s].outside;
        all.total += counts[s].total;
        all.farthestZ = std::max(all.farthestZ, counts[s].farthestZ);
        square = std::max(square, squares[s]);
    }
    all.farthestRadius = std::sqrt(square);
    return all;
}

// The two counts must cover different points, since a point in both would be counted twice.
PointsOutside together(const PointsOutside& a, const PointsOutside& b)
{
    return {a.outside + b.outside, a.total + b.total, std::max(a.farthestRadius, b.farthestRadius),
            std::max(a.farthestZ, b.farthestZ)};
}

std::string pointsOutsideWarning(const PointsOutside& p)
{
    if (p.outside == 0) return "";
    return formatted("# Warnung: %llu von %s %s au\xDF" "erhalb des Beh\xE4lters (Radius %g um die z-Achse, z von "
                     "%g bis %g); die Punkte reichen bis zum Abstand %g von der Achse und bis |z| = %g. Sind die "
                     "Koordinaten in anderen Einheiten als Metern, etwa in Millimetern?\n",
                     static_cast<unsigned long long>(p.outside), pointsOf(p.total).c_str(),
                     p.outside == 1 ? "liegt" : "liegen", VESSEL_RADIUS, -VESSEL_HALF_HEIGHT, VESSEL_HALF_HEIGHT,
                     p.farthestRadius, p.farthestZ);
}

// Tests the two header numbers separately, so one header can yield two faults, joined by
// semicolons. The order of the cases matters: minus infinity is reported as negative, and a NaN
// time step fails both comparisons before it and ends up as not finite.
std::string headerWarning()
{
    const double dt = timeStep;
    const double period = stirrerPeriod;
    std::vector<std::string> faults;
    if (streakHeader.filled < 1)
        faults.push_back("der Zeitschritt (das 3. Feld) ist keine lesbare Zahl: die Zeit im Bild steht still");
    else if (dt == 0.0)
        faults.push_back(formatted("der Zeitschritt dt: %fs ist 0: die Zeit im Bild steht still", dt));
    else if (dt < 0.0)
        faults.push_back(formatted("der Zeitschritt dt: %fs ist negativ: die Zeit im Bild l\xE4uft r\xFC" "ckw\xE4rts", dt));
    else if (!std::isfinite(dt))
        faults.push_back(formatted("der Zeitschritt dt: %fs ist nicht endlich: die Zeit im Bild ist inf oder nan", dt));
    if (streakHeader.filled < 2)
        faults.push_back("die Periode (das 5. Feld) ist keine lesbare Zahl: der R\xFChrer steht still");
    else if (period == 0.0)
        faults.push_back(formatted("die Periode T: %fs ist 0: der R\xFChrer steht still", period));
    else if (std::isinf(period))
        faults.push_back(formatted("die Periode T: %fs ist nicht endlich: der R\xFChrer steht still", period));
    else if (std::isnan(period))
        faults.push_back(formatted("die Periode T: %fs ist keine Zahl: der Winkel des R\xFChrers ist keine Zahl", period));
    if (faults.empty()) return "";
    std::string text = "# Warnung: Kopfzeile \"" + quotedLineText(streakHeader.text, streakHeader.length) + "\": ";
    for (size_t i = 0; i < faults.size(); ++i) text += (i > 0 ? "; " : "") + faults[i];
    return text + "; " + EXPECTED_HEADER + "\n";
}

// With five numbers read, the third time has no height of its own and curveZ.back() is that of the
// second pair. With a single number there is no pair before it, so the wording drops "davor".
std::string curveCountWarning(const std::string& fileName, const CurveReadResult& curve)
{
    if (curve.numbersRead % 2 == 0 || curveT.empty()) return "";
    // The last time keeps the height the pair before left in the variable.
    const std::string pairedWith = curve.numbersRead == 1 ? formatted("der H\xF6he %g", curveZ.back())
                                                          : formatted("der H\xF6he davor, %g,", curveZ.back());
    return formatted("# Warnung: %s enth\xE4lt %ld %s, eine ungerade Anzahl: die letzte Zeit, %g, hat keine "
                     "eigene H\xF6he und wird mit %s gepaart\n",
                     fileName.c_str(), curve.numbersRead, curve.numbersRead == 1 ? "Zahl" : "Zahlen", curveT.back(),
                     pairedWith.c_str());
}

std::string curveOrderWarning(const std::string& fileName)
{
    size_t falls = 0, first = 0;
    // The count goes up only where a time falls, and first keeps the first such index; equal times
    // do not count. For the times 0, 2, 1, 3, 2.5 there are two falls and first is 2, reported as
    // pair 2 (t = 2) to pair 3 (t = 1), as pairs are numbered from one.
    for (size_t i = 1; i < curveT.size(); ++i)
        if (curveT[i] < curveT[i - 1] && falls++ == 0) first = i;
    if (falls == 0) return "";
    const std::string places = falls == 1 ? "einer Stelle" : std::to_string(falls) + " Stellen";
    return formatted("# Warnung: in %s fallen die Zeiten an %s, zuerst von t = %g (Paar %zu) auf t = %g (Paar %zu); "
                     "die Zeiten m\xFCssen steigen, sonst folgt der R\xFChrer der Kurve nicht\n",
                     fileName.c_str(), places.c_str(), curveT[first - 1], first, curveT[first], first + 1);
}

// Only for frames read on demand; both callers ask framesOnDemand() first. The index keeps the
// square of the distance, so the root is taken here.
PointsOutside pointsOutsideOfTheIndex()
{
    const VesselCount& v = onDemandIndex().state.vessel;
    return {v.outside, v.total, std::sqrt(v.farthestSquare), v.farthestZ};
}

void warnOfImplausibleInput(const std::string& curveFile, const CurveReadResult& curve)
{
    const std::string warnings[] = {
        pointsOutsideWarning(framesOnDemand() ? pointsOutsideOfTheIndex() : countPointsOutside()),
        headerWarning(),
        curveCountWarning(curveFile, curve),
        curveOrderWarning(curveFile),
    };
    // Where both go to one file, each warning follows the lines it is about.
    std::fflush(stdout);
    for (const std::string& w : warnings)
        if (!w.empty()) consolePutsComposed(w, stderr);
}

std::string streakOpenExplanation(int error)
{
    return "# Fehler: Streakline-Datei \"" + streakFileName + "\"" + whereLookedFor(streakFileName) + ": " +
           errorReason(error) + "\n";
}

// A curve file found beside the streaklines is the more useful hint and wins over the general one;
// with neither, the message ends after the reason.
std::string curveOpenExplanation(const std::string& fileName, int error, bool byDefault,
                                 const std::string& besideStreaks)
{
    std::string hint;
    if (!besideStreaks.empty()) hint = "; neben der Streakline-Datei liegt eine: --curve " + besideStreaks;
    else if (byDefault) hint = "; eine andere Datei nennt die Option --curve DATEI";
    return "# Fehler: Steuerkurven-Datei \"" + fileName + "\"" + whereLookedFor(fileName) + ": " + errorReason(error) +
           hint + "\n";
}

// Looks at the frames [from, to), cut off at the end of the store, and returns true only when the
// hint was printed. The follow intake relies on that to go on asking about newly closed frames
// until it has been given once. A largest frame of exactly 50000 points gives no hint, one of
// 50001 does.
bool hintFastDrawForFrames(std::size_t from, std::size_t to)
{
    if (fastDraw) return false;
    std::size_t largest = 0;
    for (std::size_t f = from; f < to && f < frameStreakNo.size(); ++f)
        largest = std::max<std::size_t>(largest, pointsOfFrame(static_cast<int32_t>(f)));
    if (largest <= FAST_DRAW_HINT_POINTS) return false;
    std::fflush(stdout);
    consolePrintf(stderr,
                  "# Hinweis: der gr\xF6\xDF" "te Frame hat %zu Punkte; --fast-draw zeichnet sie mehrfach so schnell, "
                  "nur zeigt es, wo ein Punkt und eine Strecke gleich tief liegen, mitunter das andere der beiden "
                  "(einzelne Pixel)\n",
                  largest);
    return true;
}

void hintFastDraw()
{
    hintFastDrawForFrames(0, frameStreakNo.size());
}
