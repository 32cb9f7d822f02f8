/*
 * Turns the command line of the picture export into checked options, works out which frames to
 * export and supplies the file names and the help text. parseExportOptions reads the arguments in
 * one pass, converts values through the small readers above it and stops at the first error, then
 * tests what depends on several options together. What depends on the file can be judged only once
 * its frame count is known, so resolveFrameRange has to run after parsing and after reading.
 * Errors travel as German text, and an empty text means success.
 */
#include "app/export_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

const int MAX_FPS = 1000;  // frames per second; ffmpeg takes any, no display shows more

// The whole text as an integer in min ... max; a leading '+' is allowed.
bool readInt(const std::string& text, int min, int max, int* value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The plus stays in place before a minus or when it stands alone, and from_chars then refuses
    // it: "+5" gives 5, while "+-5" and "+" fail.
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
    int v = 0;
    const auto [stop, ec] = std::from_chars(begin, end, v);
    // Comparing stop with end refuses trailing text such as "12a"; a number too large for int
    // arrives as an error in ec, not as a wrapped value.
    if (ec != std::errc() || stop != end || v < min || v > max) return false;
    *value = v;
    return true;
}

// The whole text as a finite float, rounded from the decimal as strtof does.
bool readFloat(const std::string& text, float* value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
    float v = 0.0f;
    const auto [stop, ec] = std::from_chars(begin, end, v);
    // from_chars also reads "inf" and "nan", which only the isfinite test keeps out; "1e99" is
    // already refused as out of range.
    if (ec != std::errc() || stop != end || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// "WxH" with both sides in 1 ... EXPORT_MAX_SIDE.
bool readSize(const std::string& text, int* width, int* height)
{
    // Splitting at the first x is enough: "450x550" gives 450 and 550, while "1x2x3" leaves "2x3",
    // which readInt refuses. With a bad height the width may already be stored, so the caller must
    // give up on false.
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    return readInt(text.substr(0, x), 1, EXPORT_MAX_SIDE, width) &&
           readInt(text.substr(x + 1), 1, EXPORT_MAX_SIDE, height);
}

std::string integerExpected(const std::string& option, const std::string& value, int min, int max)
{
    return option + " erwartet eine ganze Zahl von " + std::to_string(min) + " bis " + std::to_string(max) +
           ", nicht \"" + value + "\"";
}

// The file name's extension tells ffmpeg the container.
bool hasExtension(const std::string& file)
{
    // Only a dot inside the last path component counts, and neither as its first nor its last
    // character: "a.b/film", ".mp4" and "film." have no extension, "a/film.mp4" has one.
    // startMovie relies on this when it cuts the name at its last dot.
    const size_t slash = file.rfind('/');
    const size_t dot = file.rfind('.');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return dot != std::string::npos && dot > base && dot + 1 < file.size();
}

}  // namespace

// args holds what follows the program name, since the first plain name becomes the streakline
// file. Options and names may be mixed in any order, and an option given twice keeps its last
// value.
ParsedOptions parseExportOptions(const std::vector<std::string>& args)
{
    ParsedOptions result;
    ExportOptions& o = result.options;
    std::vector<std::string> names;
    bool fpsGiven = false;
    bool optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as names, as does everything after "--", even a
        // second "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            names.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Help does not end the loop, so a malformed option after it is still reported; only the
        // checks after the loop are skipped.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            continue;
        }

        std::string option = arg;
        std::string value;
        bool hasValue = false;
        const size_t equals = arg.find('=');
        // Only long options are split, and at the first equals sign, so "--movie=a=b.mp4" keeps
        // "a=b.mp4" as its value.
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            option = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }

        if (option == "--wireframe") {
            if (hasValue) {
                result.error = "--wireframe nimmt keinen Wert";
                return result;
            }
            o.wireFrame = true;
            continue;
        }

        // Tested before a value is fetched, so that an unknown last option is called unknown and
        // not short of a value. The list must match the branches below: a name added here without
        // a branch of its own would end up in the zoom.
        const bool known = option == "--first" || option == "--last" || option == "--stride" ||
                           option == "--rot-x" || option == "--rot-z" || option == "--pan-x" ||
                           option == "--pan-y" || option == "--zoom" || option == "--size" ||
                           option == "--movie" || option == "--fps";
        if (!known) {
            result.error = "unbekannte Option " + option;
            return result;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                result.error = option + " braucht einen Wert";
                return result;
            }
            // The next argument is taken whatever it looks like, which lets "--pan-x -0.05" work
            // although the value begins with a dash.
            value = args[++i];
        }

        bool ok = true;
        if (option == "--first") {
            // The upper bound is only that of the type; resolveFrameRange compares the number with
            // the frames the file has.
            ok = readInt(value, 0, INT32_MAX, &o.first);
            o.firstGiven = true;
            if (!ok) result.error = integerExpected(option, value, 0, INT32_MAX);
        } else if (option == "--last") {
            ok = readInt(value, 0, INT32_MAX, &o.last);
            o.lastGiven = true;
            if (!ok) result.error = integerExpected(option, value, 0, INT32_MAX);
        } else if (option == "--stride") {
            ok = readInt(value, 1, INT32_MAX, &o.stride);
            if (!ok) result.error = integerExpected(option, value, 1, INT32_MAX);
        } else if (option == "--fps") {
            ok = readInt(value, 1, MAX_FPS, &o.fps);
            fpsGiven = true;
            if (!ok) result.error = integerExpected(option, value, 1, MAX_FPS);
        } else if (option == "--size") {
            ok = readSize(value, &o.width, &o.height);
            if (!ok)
                result.error = "--size erwartet BREITExHOEHE mit 1 bis " + std::to_string(EXPORT_MAX_SIDE) +
                               " Pixeln je Seite, etwa 450x550, nicht \"" + value + "\"";
        } else if (option == "--movie") {
            o.movieFile = value;
            ok = hasExtension(value);
            if (!ok) result.error = "--movie braucht einen Dateinamen mit Endung, etwa film.mp4, nicht \"" + value + "\"";
        } else {
            float* target = option == "--rot-x"   ? &o.rotX
                            : option == "--rot-z" ? &o.rotZ
                            : option == "--pan-x" ? &o.panX
                            : option == "--pan-y" ? &o.panY
                                                  : &o.zoom;
            ok = readFloat(value, target);
            if (!ok) result.error = option + " erwartet eine endliche Zahl, etwa -0.05, nicht \"" + value + "\"";
        }
        if (!ok) return result;
    }

    // Help wins over missing names, so a call with nothing but --help succeeds.
    if (o.help) {
        result.error.clear();
        return result;
    }
    if (names.size() < 2) {
        result.error = names.empty() ? "Streakline-Datei und Ausgabeordner fehlen" : "Ausgabeordner fehlt";
        return result;
    }
    if (names.size() > 2) {
        result.error = "ein Argument zu viel: \"" + names[2] + "\"";
        return result;
    }
    o.streakFile = names[0];
    o.outputFolder = names[1];
    // With only one end given, the other depends on the file, so the order is tested again in
    // resolveFrameRange.
    if (o.firstGiven && o.lastGiven && o.first > o.last) {
        result.error = "--first " + std::to_string(o.first) + " liegt hinter --last " + std::to_string(o.last);
        return result;
    }
    // The flag is needed because o.fps alone cannot tell a default from a rate the user typed.
    if (fpsGiven && o.movieFile.empty()) {
        result.error = "--fps gilt nur mit --movie";
        return result;
    }
    // yuv420p stores one colour sample for each 2x2 block of pixels, so an odd side such as 451
    // cannot be encoded.
    if (!o.movieFile.empty() && (o.width % 2 != 0 || o.height % 2 != 0)) {
        result.error = "fuer --movie muessen Breite und Hoehe gerade sein (H.264 in yuv420p), nicht " +
                       std::to_string(o.width) + "x" + std::to_string(o.height);
        return result;
    }
    return result;
}

// The store counts frames 0 to frameCount, one more than the animation shows. With frameCount 120
// the default range is 0 to 119, --last 120 is accepted and 121 refused. *range is written only on
// success.
std::string resolveFrameRange(const ExportOptions& options, int32_t frameCount, FrameRange* range)
{
    FrameRange r;
    r.first = options.firstGiven ? options.first : 0;
    r.last = options.lastGiven ? options.last : (frameCount > 0 ? frameCount - 1 : 0);
    r.stride = options.stride;
    const std::string frames = "die Datei hat die Frames 0 bis " + std::to_string(frameCount) +
                               " (die Animation zeigt 0 bis " + std::to_string(frameCount > 0 ? frameCount - 1 : 0) +
                               ")";
    if (r.first > frameCount) return "--first " + std::to_string(r.first) + " gibt es nicht; " + frames;
    if (r.last > frameCount) return "--last " + std::to_string(r.last) + " gibt es nicht; " + frames;
    // Reached also with one end given: --first 120 of 120 frames meets the default last frame 119
    // and is refused.
    if (r.first > r.last)
        return "der erste Frame " + std::to_string(r.first) + " liegt hinter dem letzten " + std::to_string(r.last) +
               "; " + frames;
    *range = r;
    return "";
}

std::string frameFileName(int frame)
{
    char name[32];
    // Five digits are a minimum, not a limit: 10 gives frame_00010.png, 123456 gives
    // frame_123456.png. Up to 99999 the names sort in frame order, and the longest int still fits
    // the buffer.
    std::snprintf(name, sizeof name, "frame_%05d.png", frame);
    return name;
}

std::string exportHelp(const std::string& programName)
{
    // Only the largest side is filled in from its constant; the defaults are plain text here and
    // must be changed together with the values they describe.
    return "Aufruf: " + programName + " <Streakline-Datei> <Ausgabeordner> [Optionen]\n"
"\n"
"Schreibt die Bilder, die quirlwerk von einer Streakline-Datei zeigt, Pixel fuer\n"
"Pixel als PNG-Dateien in den Ausgabeordner, auf Wunsch auch als Film. Wie der\n"
"Betrachter liest es kurve.dat aus dem Arbeitsverzeichnis und gibt dieselben\n"
"Meldungen aus. Jede Datei heisst nach der Nummer ihres Frames: frame_00000.png,\n"
"frame_00001.png, ...; mit --stride 10 also frame_00000.png, frame_00010.png, ...\n"
"Eine Datei entsteht unter einem vorlaeufigen Namen und wird erst fertig\n"
"umbenannt; vorhandene Dateien gleichen Namens werden ersetzt.\n"
"\n"
"Ist kein Display erreichbar (DISPLAY leer oder der X-Server antwortet nicht),\n"
"startet das Programm einen eigenen X-Server (Xvfb) und beendet ihn am Ende.\n"
"\n"
"Frames (die Datei hat die Frames 0 bis F; die Animation zeigt 0 bis F-1):\n"
"  --first N       erster Frame (Vorgabe 0)\n"
"  --last N        letzter Frame, eingeschlossen (Vorgabe F-1, bei F = 0 der\n"
"                  Frame 0); auch F selbst, den meist leeren Frame, den der\n"
"                  Betrachter mit Pfeil-runter von Frame 0 aus zeigt\n"
"  --stride N      jeder N-te Frame ab --first (Vorgabe 1)\n"
"\n"
"Ansicht, mit den Werten, die der Betrachter in seinen Zustandsvariablen haelt\n"
"(Vorgabe ueberall 0, die Ansicht beim Start und nach der Taste r):\n"
"  --rot-x GRAD    viewRotX, Drehung um die x-Achse\n"
"  --rot-z GRAD    viewRotZ, Drehung um die Behaelterachse (Pfeil links/rechts:\n"
"                  -5/+5)\n"
"  --pan-x WERT    viewPanX, Verschiebung nach rechts (Alt+Pfeil: 0.05)\n"
"  --pan-y WERT    viewPanY, Verschiebung nach oben (Alt+Pfeil: 0.05)\n"
"  --zoom WERT     viewZoom, Szene zum Auge hin (Strg+Pfeil hoch: -0.05,\n"
"                  Strg+Pfeil runter: +0.05)\n"
"  --wireframe     Flaechen als Drahtgitter (Leertaste im Betrachter)\n"
"  --size BxH      Bildgroesse in Pixeln (Vorgabe 450x550, je Seite hoechstens\n"
"                  " + std::to_string(EXPORT_MAX_SIDE) + ")\n"
"\n"
"Film:\n"
"  --movie DATEI   schreibt die Bilder ausserdem als Film ueber ffmpeg, etwa\n"
"                  film.mp4 (H.264 in yuv420p; Breite und Hoehe gerade); das\n"
"                  Format folgt aus der Endung, der Name ist relativ zum\n"
"                  Arbeitsverzeichnis\n"
"  --fps N         Bilder pro Sekunde des Films (Vorgabe 25)\n"
"\n"
"  -h, --help      diese Hilfe\n"
"\n"
"Der Fortschritt steht auf der Standardfehlerausgabe. Exit-Status: 0 fertig;\n"
"2 falscher Aufruf (auch ein Frame, den die Datei nicht hat); 1 Ausgabeordner,\n"
"Datei, ffmpeg oder X-Server versagt; 255 Streakline-Datei oder kurve.dat nicht\n"
"lesbar (wie beim Betrachter). Was misslingt, hinterlaesst keine halbe Datei.\n";
}
