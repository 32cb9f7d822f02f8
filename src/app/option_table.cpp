/*
 * Turns the text of command-line values into checked numbers and settings, and lays out the
 * entries of the help. The read functions report failure as false and leave their targets
 * untouched, while the take functions wrap such checks and hand back a message in German, empty on
 * success. Clashes between options are caught in two places: takeFrameReading sees the two reading
 * switches as they arrive, whereas frameReadingFault judges the finished choice and so belongs
 * after the last option has been taken.
 */
#include "app/option_table.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "data/memory_limits.h"
#include "state/viewer_window.h"

namespace {

// The whole text as a number of type T; from_chars takes no '+', so a
// leading one (not followed by a sign) is skipped first.
template <typename T>
bool readWhole(const std::string& text, T* value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // "+5" is read as 5, but "+-5" keeps its '+' and is refused; skipping it there would let the
    // text through as -5. A lone "+" is refused too.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
    T v{};
    const auto [stop, ec] = std::from_chars(begin, end, v);
    // ec covers empty text, text that starts with no number, and a number T cannot hold; stop !=
    // end covers a rest, as in "12abc", where reading stops at the 'a'.
    if (ec != std::errc() || stop != end) return false;
    *value = v;
    return true;
}

}  // namespace

bool readIntValue(const std::string& text, int min, int max, int* value)
{
    int v = 0;
    if (!readWhole(text, &v) || v < min || v > max) return false;
    *value = v;
    return true;
}

bool readSizeValue(const std::string& text, int maxSide, int* width, int* height)
{
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    // The split is at the first 'x', so "800x600x2" leaves "600x2" for the height and is refused.
    // Both sides go into locals first, so a bad height does not leave a new width behind.
    if (!readIntValue(text.substr(0, x), 1, maxSide, &w) || !readIntValue(text.substr(x + 1), 1, maxSide, &h))
        return false;
    *width = w;
    *height = h;
    return true;
}

std::string takeSize(const std::string& text, int* width, int* height)
{
    if (readSizeValue(text, MAX_WINDOW_SIDE, width, height)) return "";
    return "--size erwartet BREITExH\xD6HE mit 1 bis " + std::to_string(MAX_WINDOW_SIDE) + " Pixeln je Seite, etwa " +
           std::to_string(VIEWER_WINDOW_WIDTH) + "x" + std::to_string(VIEWER_WINDOW_HEIGHT) + ", nicht \"" + text + "\"";
}

bool readFloatValue(const std::string& text, float* value)
{
    float v = 0.0f;
    // from_chars also accepts "inf" and "nan", which only the isfinite test keeps out.
    if (!readWhole(text, &v) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool readDoubleValue(const std::string& text, double* value)
{
    double v = 0.0;
    if (!readWhole(text, &v) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

std::string takeColourRange(const std::string& min, const std::string& max, PresentationOptions* p)
{
    // The limits are written straight into p, so after a refusal they may already have changed;
    // rangeGiven is set only once both have passed.
    if (!readDoubleValue(min, &p->rangeMin) || !readDoubleValue(max, &p->rangeMax))
        return "--range erwartet zwei endliche Zahlen, nicht \"" + min + "\" \"" + max + "\"";
    const char* fault = colourRangeFault(p->rangeMin, p->rangeMax);
    if (*fault != '\0') return "--range " + min + " " + max + ": " + fault;
    p->rangeGiven = true;
    return "";
}

std::string takeColourMap(const std::string& name, PresentationOptions* p)
{
    if (colourMapNamed(name, &p->colourMap)) return "";
    return "--colormap kennt " + colourMapNames() + ", nicht \"" + name + "\"";
}

std::string takeValueColumn(const std::string& text, int* column)
{
    if (readIntValue(text, 4, INT32_MAX, column)) return "";
    return "--column erwartet eine ganze Zahl ab 4 (die vierte Zahl ist der Wert), nicht \"" + text + "\"";
}

// The literals hold Latin-1 bytes. A \x escape swallows every hex digit after it, so a literal is
// split where a letter such as 'b' or 'e' follows.
const char* const VALUE_COLUMN_HELP =
    "der Wert eines Punkts ist die N-te Zahl seiner Zeile (ab 4;\n"
    "4 ist die Vorgabe); eine Zeile mit weniger Zahlen \xFC" "bernimmt\n"
    "den Wert vom Punkt davor";
const char* const COLOUR_MAP_HELP =
    "die Farbskala: classic (blau bis rot, die Vorgabe), viridis,\n"
    "cividis, inferno, grey (schwarz bis hellgrau) oder coolwarm\n"
    "(blau-wei\xDF-rot, wei\xDF in der Mitte des Bereichs)";
const char* const LOG_SCALE_HELP =
    "Farben nach dem Logarithmus des Werts; eine untere Grenze der\n"
    "Datei bis 0 wird zum kleinsten Wert \xFC" "ber 0; 0 hat die Farbe\n"
    "des unteren Endes";

std::string takeFrameMemory(const std::string& text, FrameReadingChoice* r)
{
    if (readMemorySize(text, &r->memory)) return "";
    return "--memory erwartet eine Gr\xF6\xDF" "e wie 2G, 512M oder 1.5G (Bytes mit K, M, G, T), nicht \"" + text + "\"";
}

const char* const FRAME_MEMORY_HELP =
    "h\xF6" "chstens so viel Speicher f\xFC" "r Frames, die \xFC" "ber den Index\n"
    "gelesen werden, etwa 2G (Vorgabe: ein Viertel des freien\n"
    "Speichers, unter der Grenze einer cgroup)";
const char* const ON_DEMAND_HELP =
    "die Frames \xFC" "ber einen Index lesen, wenn sie gebraucht\n"
    "werden, auch wo die Datei in den Speicher passt";
const char* const WHOLE_FILE_HELP = "die Datei stets ganz in den Speicher lesen, wie fr\xFC" "her";
const char* const INDEX_FILE_HELP =
    "der Index in DATEI statt im Cache-Ordner (~/.cache/quirlwerk),\n"
    "und die Frames \xFC" "ber ihn gelesen";

std::string takeFrameReading(bool onDemand, FrameReadingChoice* r)
{
    const FrameReading wanted = onDemand ? FrameReading::onDemand : FrameReading::wholeFile;
    // asSuits means that neither switch has been taken yet; giving the same switch twice is
    // accepted.
    if (r->reading != FrameReading::asSuits && r->reading != wanted)
        return "--on-demand und --whole-file schlie\xDF" "en einander aus";
    r->reading = wanted;
    return "";
}

std::string frameReadingFault(const FrameReadingChoice& r)
{
    if (r.reading != FrameReading::wholeFile) return "";
    if (!r.indexFile.empty()) return "--whole-file und --index schlie\xDF" "en einander aus";
    // A memory of 0 counts as not given.
    if (r.memory > 0) return "--whole-file und --memory schlie\xDF" "en einander aus";
    return "";
}

std::string optionHelpEntry(const std::string& indent, const std::string& spelling, size_t column,
                            const std::string& text)
{
    std::string out = indent + spelling;
    // At least one space follows the spelling: with column 20, a spelling that ends at 25 puts its
    // text at 26, while further lines still start at 20.
    out.resize(std::max(out.size() + 1, column), ' ');
    std::string continued = indent.substr(0, indent.find_first_not_of('#'));
    continued.resize(column, ' ');
    for (size_t at = 0;;) {
        // On the last line end is npos, and substr cuts the oversized length to what is left, so
        // an empty text still yields one line.
        const size_t end = text.find('\n', at);
        out += text.substr(at, end - at) + "\n";
        if (end == std::string::npos) return out;
        out += continued;
        at = end + 1;
    }
}
