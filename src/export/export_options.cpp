/*
 * Turns the command line of quirlwerk-export into an ExportOptions, and also maps frame numbers to
 * picture file names and back. One static table describes the options; takeOption and the help
 * text are both given it, so a new row reaches parser and help together. Each row's function
 * stores its values and returns an empty text or the reason for refusal, and the first refusal
 * ends the parsing. Options are checked against each other after the last argument, and
 * resolveFrameRange comes later still, because it needs the file's frame count.
 */
#include "export/export_options.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <cmath>
#include <cstdio>

#include "app/option_table.h"
#include "export/frame_share.h"

namespace {

const int MAX_FPS = 1000;  // frames per second; ffmpeg takes any, no display shows more

// Builds the refusal text for a whole number outside its range: integerExpected("--fps", "0", 1,
// 1000) says that --fps expects 1 to 1000 and quotes the "0" as typed.
std::string integerExpected(const std::string& option, const std::string& value, int min, int max)
{
    return option + " erwartet eine ganze Zahl von " + std::to_string(min) + " bis " + std::to_string(max) +
           ", nicht \"" + value + "\"";
}

// The file name's extension tells ffmpeg the container.
bool hasExtension(const std::string& file)
{
    // Only a dot inside the last path component counts, and it needs at least one character on
    // each side. "out.d/film" fails because its dot (3) lies before base (6), ".mp4" fails because
    // dot equals base (0), and "film." fails because nothing follows. checkCombination relies on
    // this when it cuts the extension off at the dot.
    const size_t slash = file.rfind('/');
    const size_t dot = file.rfind('.');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return dot != std::string::npos && dot > base && dot + 1 < file.size();
}

using Values = std::vector<std::string>;

// Reads the first value of an integer option into *target, with min and max both allowed. The
// caller must pass at least one value. The empty text means success, as in every function a row of
// the table calls.
std::string takeInt(const std::string& name, const Values& values, int min, int max, int* target)
{
    const std::string& value = values[0];
    return readIntValue(value, min, max, target) ? "" : integerExpected(name, value, min, max);
}

std::string takeFloat(const std::string& name, const Values& values, float* target)
{
    const std::string& value = values[0];
    return readFloatValue(value, target) ? "" : name + " erwartet eine endliche Zahl, etwa -0.05, nicht \"" + value + "\"";
}

// The rows are built once, on the first call, and shared by the parser and exportHelp. A row holds
// an optional heading printed before it, the option's name, its argument as the help shows it
// (null for a flag), the help text, the function that stores the values, and the number of values.
// Flags state 0 and --range states 2; the rows that leave the number out read v[0] alone.
const std::vector<OptionRow<ExportOptions>>& optionTable()
{
    // The texts are Latin-1 written with hex escapes. A hex escape swallows every hex digit that
    // follows it, so a literal must be closed and reopened before a letter from a to f: "\xFC"
    // "berall" would otherwise take the b and the e into the escape.
    static const std::vector<OptionRow<ExportOptions>> rows{
        {"\nFrames (die Datei hat die Frames 0 bis F; die Animation zeigt 0 bis F-1):", "--first", "N",
         "erster Frame (Vorgabe 0)",
         [](const std::string& n, const Values& v, ExportOptions& o) {
             o.firstGiven = true;
             return takeInt(n, v, 0, INT32_MAX, &o.first);
         }},
        {nullptr, "--last", "N",
         "letzter Frame, eingeschlossen (Vorgabe F-1, bei F = 0 der\n"
         "Frame 0); auch F selbst, den meist leeren Frame, den der\n"
         "Betrachter mit Pfeil-runter von Frame 0 aus zeigt",
         [](const std::string& n, const Values& v, ExportOptions& o) {
             // Tells --last 0 apart from no --last at all: both leave o.last at 0, but without the
             // flag resolveFrameRange takes the last frame of the animation loop instead.
             o.lastGiven = true;
             return takeInt(n, v, 0, INT32_MAX, &o.last);
         }},
        {nullptr, "--stride", "N", "jeder N-te Frame ab --first (Vorgabe 1)",
         [](const std::string& n, const Values& v, ExportOptions& o) {
             // The lower limit of 1 matters beyond the message: FrameRange::count divides by the
             // stride.
             return takeInt(n, v, 1, INT32_MAX, &o.stride);
         }},
        {"\nAnsicht, wie die Tasten und die Maus des Betrachters sie stellen (Vorgabe\n"
         "\xFC" "berall 0, die Ansicht beim Start und nach der Taste r); die Zahlen einer\n"
         "Ansicht nennt die Zeile, die quirlwerk mit --keys bei der Taste s ausgibt:",
         "--rot-x", "GRAD", "gedreht um die waagrechte Achse (links ziehen auf und ab:\n1 Grad je Pixel)",
         [](const std::string& n, const Values& v, ExportOptions& o) { return takeFloat(n, v, &o.rotX); }},
        {nullptr, "--rot-z", "GRAD", "gedreht um die Beh\xE4lterachse (Pfeil links/rechts: -5/+5)",
         [](const std::string& n, const Values& v, ExportOptions& o) { return takeFloat(n, v, &o.rotZ); }},
        {nullptr, "--pan-x", "WERT", "nach rechts verschoben (Alt+Pfeil rechts: +0.05)",
         [](const std::string& n, const Values& v, ExportOptions& o) { return takeFloat(n, v, &o.panX); }},
        {nullptr, "--pan-y", "WERT", "nach oben verschoben (Alt+Pfeil hoch: +0.05)",
         [](const std::string& n, const Values& v, ExportOptions& o) { return takeFloat(n, v, &o.panY); }},
        {nullptr, "--zoom", "WERT", "zum Auge hin (Strg+Pfeil runter: +0.05, Strg+Pfeil hoch:\n-0.05)",
         [](const std::string& n, const Values& v, ExportOptions& o) { return takeFloat(n, v, &o.zoom); }},
        {nullptr, "--wireframe", nullptr, "Fl\xE4" "chen als Drahtgitter (Leertaste im Betrachter)",
         [](const std::string&, const Values&, ExportOptions& o) {
             o.wireFrame = true;
             return std::string();
         },
         0},
        {nullptr, "--size", "BxH",
         "Bildgr\xF6\xDF" "e in Pixeln (Vorgabe " + std::to_string(VIEWER_WINDOW_WIDTH) + "x" +
             std::to_string(VIEWER_WINDOW_HEIGHT) + ", je Seite h\xF6" "chstens\n" + std::to_string(EXPORT_MAX_SIDE) + ")",
         [](const std::string&, const Values& v, ExportOptions& o) { return takeSize(v[0], &o.width, &o.height); }},
        {"\nFarben:", "--range", "MIN MAX",
         "Farben von MIN (blau) bis MAX (rot) statt von den Grenzen der\n"
         "Datei, gleich f\xFC" "r mehrere Dateien; negative Werte bleiben\n"
         "\"kein Wert\"",
         [](const std::string&, const Values& v, ExportOptions& o) {
             // The one row whose function reads two values, which is why its count of 2 is stated
             // below; v[1] exists only because of that count.
             return takeColourRange(v[0], v[1], &o.presentation);
         },
         2},
        {nullptr, "--colormap", "NAME", COLOUR_MAP_HELP,
         [](const std::string&, const Values& v, ExportOptions& o) { return takeColourMap(v[0], &o.presentation); }},
        {nullptr, "--log", nullptr, LOG_SCALE_HELP,
         [](const std::string&, const Values&, ExportOptions& o) {
             o.presentation.logScale = true;
             return std::string();
         },
         0},
        {nullptr, "--legend", nullptr, "Farbskala mit ihren Werten und die Nummer des Frames im Bild",
         [](const std::string&, const Values&, ExportOptions& o) {
             o.presentation.legend = true;
             return std::string();
         },
         0},
        {nullptr, "--quantity", "NAME", "der Name des Werts in der Farbskala (Vorgabe |grad(Phi)*v|)",
         [](const std::string&, const Values& v, ExportOptions& o) {
             o.presentation.quantity = v[0];
             // Records that the name came from the command line, so that a given name can be told
             // from the default even where the two texts are equal.
             o.presentation.quantityGiven = true;
             return std::string();
         }},
        {"\nEingabe:", "--column", "N", VALUE_COLUMN_HELP,
         [](const std::string&, const Values& v, ExportOptions& o) { return takeValueColumn(v[0], &o.valueColumn); }},
        {nullptr, "--curve", "DATEI", "die Steuerkurve aus DATEI statt aus kurve.dat im\nArbeitsverzeichnis",
         [](const std::string&, const Values& v, ExportOptions& o) {
             // The name is stored before it is tested. That does no harm, because the text
             // returned for an empty name ends the parsing with an error.
             o.curveFile = v[0];
             return v[0].empty() ? std::string("--curve braucht einen Dateinamen") : std::string();
         }},
        {"\nGro\xDF" "e Dateien (die Frames \xFC" "ber einen Index lesen, wenn sie gebraucht werden;\n"
         "von selbst, wo die Datei nicht in den Speicher passt oder --first/--last\n"
         "nur einen Teil w\xE4hlen):",
         "--memory", "GR\xD6\xDF" "E", FRAME_MEMORY_HELP,
         [](const std::string&, const Values& v, ExportOptions& o) { return takeFrameMemory(v[0], &o.reading); }},
        {nullptr, "--on-demand", nullptr, ON_DEMAND_HELP,
         [](const std::string&, const Values&, ExportOptions& o) { return takeFrameReading(true, &o.reading); }, 0},
        {nullptr, "--whole-file", nullptr, WHOLE_FILE_HELP,
         [](const std::string&, const Values&, ExportOptions& o) { return takeFrameReading(false, &o.reading); }, 0},
        {nullptr, "--index", "DATEI", INDEX_FILE_HELP,
         [](const std::string&, const Values& v, ExportOptions& o) {
             o.reading.indexFile = v[0];
             return v[0].empty() ? std::string("--index braucht einen Dateinamen") : std::string();
         }},
        {"\nZeichnen:", "--fast-draw", nullptr,
         "alle Strecken eines Frames in einem Aufruf, alle Punkte\n"
         "in einem zweiten: bei gro\xDF" "en Frames mehrfach so schnell;\n"
         "wo ein Punkt und eine Strecke gleich tief liegen, zeigt es\n"
         "mitunter das andere der beiden (einzelne Pixel)",
         [](const std::string&, const Values&, ExportOptions& o) {
             o.presentation.fastDraw = true;
             return std::string();
         },
         0},
        {nullptr, "--timebar", nullptr,
         "die Zeitleiste des Betrachters am unteren Rand jedes Bildes:\n"
         "der Frame auf der Spur der Schleife, seine Nummer und Zeit",
         [](const std::string&, const Values&, ExportOptions& o) {
             o.presentation.timebar = true;
             return std::string();
         },
         0},
        {"\nFilm:", "--movie", "DATEI",
         "schreibt die Bilder au\xDF" "erdem als Film \xFC" "ber ffmpeg, etwa\n"
         "film.mp4 (H.264 in yuv420p: eine Farbe je 2 x 2 Pixel, daher\n"
         "Breite und H\xF6he gerade); das Format folgt aus der Endung,\n"
         "der Name ist relativ zum Arbeitsverzeichnis",
         [](const std::string&, const Values& v, ExportOptions& o) {
             o.movieFile = v[0];
             // Both returns must have the type std::string, since the lambda's return type is
             // deduced from them; a bare "" here would not compile beside the concatenation below.
             if (hasExtension(v[0])) return std::string();
             return "--movie braucht einen Dateinamen mit Endung, etwa film.mp4, nicht \"" + v[0] + "\"";
         }},
        {nullptr, "--fps", "N",
         "Bilder pro Sekunde des Films (Vorgabe: so schnell wie die\n"
         "Datei, 1/(dt x --stride) gerundet, wo das 1 bis 120 gibt,\n"
         "sonst 25)",
         [](const std::string& n, const Values& v, ExportOptions& o) {
             o.fpsGiven = true;
             // The rate goes to o.fps, which holds 25 until then; fpsGiven is what says whether
             // that number was asked for.
             return takeInt(n, v, 1, MAX_FPS, &o.fps);
         }},
        {nullptr, "--yuv444", nullptr,
         "der Film mit der Farbe jedes Pixels (yuv444p): d\xFCnne farbige\n"
         "Linien behalten ihre Farbe, auch bei ungerader Gr\xF6\xDF" "e; nur\n"
         "H.264 (.mp4, .mkv, .mov, .m4v); manche Abspieler (Browser,\n"
         "Telefone, QuickTime) spielen ihn nicht ab",
         [](const std::string&, const Values&, ExportOptions& o) {
             o.fullColour = true;
             return std::string();
         },
         0},
        {nullptr, "--crf", "N",
         "die Qualit\xE4t des H.264-Films: 0 verlustfrei bis 51 kleinste\n"
         "Datei (Vorgabe 18); nur .mp4, .mkv, .mov, .m4v",
         [](const std::string& n, const Values& v, ExportOptions& o) {
             o.crfGiven = true;
             // Both ends are allowed. The limits belong to H.264, so checkCombination later
             // refuses the option for a movie file with another extension.
             return takeInt(n, v, 0, 51, &o.crf);
         }},
        {"\nIm Cluster (jede Aufgabe eines Job-Arrays einen Teil der Frames):", "--chunk", "K/N",
         "nur den Teil K (ab 0) von N aufeinander folgenden Teilen der\n"
         "Frames, die --first/--last/--stride w\xE4hlen (die ersten um\n"
         "ein Bild l\xE4nger, wo sie nicht aufgehen); \"slurm\" nimmt K\n"
         "und N aus dem Job-Array von SLURM;\n"
         "mit --movie NAME.mp4 ein Teilfilm NAME.part-K-of-N.mp4, der\n"
         "erst vollst\xE4ndig seinen Namen bekommt",
         [](const std::string&, const Values& v, ExportOptions& o) { return readChunk(v[0], &o.chunk); }},
        {nullptr, "--skip-existing", nullptr,
         "\xFC" "bergeht Bilder, die schon da sind und mit denselben Optionen\n"
         "aus denselben Daten gemacht (sie stehen im Textblock jeder\n"
         "PNG-Datei); mit --movie werden sie f\xFCr den Film gelesen",
         [](const std::string&, const Values&, ExportOptions& o) {
             o.skipExisting = true;
             return std::string();
         },
         0},
        {nullptr, "--join-movie", "FILM",
         "f\xFCgt die Teilfilme, die nach der Option stehen, ohne neue\n"
         "Kodierung in der Reihenfolge der Frames zu FILM zusammen:\n"
         "quirlwerk-export --join-movie film.mp4 film.part-*-of-12.mp4",
         [](const std::string&, const Values& v, ExportOptions& o) {
             o.joinMovie = v[0];
             // The extension is required here as for --movie. It also means that an empty name is
             // refused, so that parseExportOptions can take a non-empty joinMovie as the sign that
             // joining was asked for.
             if (hasExtension(v[0])) return std::string();
             return "--join-movie braucht einen Dateinamen mit Endung, etwa film.mp4, nicht \"" + v[0] + "\"";
         }},
        {"\nAnzeige:", "--on-display", nullptr,
         "zeichnet auf dem Display, das DISPLAY nennt, statt auf einem\n"
         "eigenen X-Server; das Fenster steht dort, solange es dauert",
         [](const std::string&, const Values&, ExportOptions& o) {
             o.onDisplay = true;
             return std::string();
         },
         0},
    };
    return rows;
}

// The help's column of option names: "  --first N       text".
const size_t HELP_TEXT_COLUMN = 18;

std::string valuesMissing(const std::string& name, int values, const char* argument)
{
    return name + " braucht " + std::to_string(values) + " Werte: " + argument;
}

const OptionSyntax EXPORT_SYNTAX{true, valuesMissing};

// What the options ask for together, once each is sound by itself.
std::string checkCombination(const ExportOptions& o)
{
    // Compared only when both ends were typed. With just one of them the other end depends on the
    // file's frame count, and resolveFrameRange makes the comparison.
    if (o.firstGiven && o.lastGiven && o.first > o.last)
        return "--first " + std::to_string(o.first) + " liegt hinter --last " + std::to_string(o.last);
    if (o.fpsGiven && o.movieFile.empty()) return "--fps gilt nur mit --movie";
    if (const std::string fault = frameReadingFault(o.reading); !fault.empty()) return fault;
    // Both options need a movie, and one in an H.264 container. --crf stands first, so with both
    // given and no movie the message names --crf. The pairs deduce to the same type, bool and
    // const char*, which the braced list needs.
    for (const auto& [given, name] : {std::pair{o.crfGiven, "--crf"}, std::pair{o.fullColour, "--yuv444"}}) {
        if (!given) continue;
        if (o.movieFile.empty()) return std::string(name) + " gilt nur mit --movie";
        if (!isH264Movie(o.movieFile)) {
            // The dot is there: a movie file that is not empty has passed hasExtension. For
            // "film.webm" the message ends in ".webm".
            const size_t dot = o.movieFile.rfind('.');
            return std::string(name) + " gilt nur f\xFCr Filme in H.264 (.mp4, .mkv, .mov, .m4v), nicht f\xFCr " +
                   o.movieFile.substr(dot);
        }
    }
    // yuv420p keeps one colour sample for 2 x 2 pixels, so 641x480 is refused for a movie but
    // accepted with --yuv444. Without --movie any parity is fine, since PNG files have no such
    // limit.
    if (!o.movieFile.empty() && !o.fullColour && (o.width % 2 != 0 || o.height % 2 != 0))
        return "f\xFCr --movie m\xFCssen Breite und H\xF6he gerade sein (H.264 in yuv420p), nicht " +
               std::to_string(o.width) + "x" + std::to_string(o.height);
    return "";
}

}  // namespace

// Reads all arguments first and judges them together afterwards. When error is not empty, the
// options hold whatever was stored up to the fault, so callers must look at error before using
// them.
ParsedOptions parseExportOptions(const std::vector<std::string>& args)
{
    ParsedOptions result;
    ExportOptions& o = result.options;
    std::vector<std::string> names;
    std::string otherOption;  // the first option besides --join-movie
    bool optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i) {
        // arg stays bound to the option itself even when takeOption moves i on to the option's
        // values, so the test for --join-movie below still sees the option's name.
        const std::string& arg = args[i];
        // A lone "-" has fewer than two characters and counts as a name. After "--" everything is
        // a name, even a text that begins with a dash.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            names.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (result.error = takeOption(optionTable(), EXPORT_SYNTAX, args, &i, o); !result.error.empty()) {
            return result;
        } else if (otherOption.empty() && arg.rfind("--join-movie", 0) != 0) {
            // Cuts off a value given with an equals sign, so that "--size=640x480" is reported as
            // "--size". Only the first such option is kept, for the message about --join-movie.
            otherOption = arg.substr(0, arg.find('='));
        }
    }
    // Help and version win over missing names and bad combinations, but not over a faulty option:
    // that one has already returned from the loop, whether it stood before or after --help.
    if (o.help || o.version) return result;
    if (!o.joinMovie.empty()) {
        if (!otherOption.empty())
            result.error =
                "--join-movie f\xFCgt nur Teilfilme zusammen und nimmt keine weitere Option wie " + otherOption;
        else if (names.empty())
            result.error = "--join-movie " + o.joinMovie + ": die Teilfilme fehlen, etwa film.part-*-of-12.mp4";
        // The pieces keep the order of the command line; nothing here sorts them by frame. This
        // branch returns before checkCombination, because no other option can be set without an
        // error.
        o.pieces = names;
        return result;
    }
    // Exactly two names are needed, first the streakline file and then the output folder. The
    // folder is the one reported missing when a single name is given.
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
    result.error = checkCombination(o);
    return result;
}

// Fills in the defaults and then checks both ends against the file. With frameCount 10 the default
// is 0 to 9, --last 10 is allowed and --last 11 is refused. *range is written only on success, so
// a caller's value survives a refusal.
std::string resolveFrameRange(const ExportOptions& options, int32_t frameCount, FrameRange* range)
{
    FrameRange r;
    r.first = options.firstGiven ? options.first : 0;
    // The inner choice keeps the last frame from becoming -1 when frameCount is 0; the range is
    // then frame 0 alone.
    r.last = options.lastGiven ? options.last : (frameCount > 0 ? frameCount - 1 : 0);
    r.stride = options.stride;
    const std::string frames = "die Datei hat die Frames 0 bis " + std::to_string(frameCount) +
                               " (die Animation zeigt 0 bis " + std::to_string(frameCount > 0 ? frameCount - 1 : 0) +
                               ")";
    if (r.first > frameCount) return "--first " + std::to_string(r.first) + " gibt es nicht; " + frames;
    if (r.last > frameCount) return "--last " + std::to_string(r.last) + " gibt es nicht; " + frames;
    // Also reached with one end given: for frameCount 10, --first 10 without --last meets the
    // default last frame 9 and is refused here, while --first 10 --last 10 passes.
    if (r.first > r.last)
        return "der erste Frame " + std::to_string(r.first) + " liegt hinter dem letzten " + std::to_string(r.last) +
               "; " + frames;
    *range = r;
    return "";
}

std::string frameFileName(int frame)
{
    // Five digits are a minimum, not a limit: frame 123456 becomes frame_123456.png. Even the
    // longest int needs 22 bytes with prefix, suffix and terminator, so 32 are enough.
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", frame);
    return name;
}

long long frameOfFileName(const std::string& name)
{
    const size_t PREFIX = 6, SUFFIX = 4, DIGITS = 5;  // "frame_", ".png", the fewest digits
    // The length is tested first, so that prefix and suffix cannot overlap and the subtraction
    // below cannot wrap around. The shortest name accepted has 15 characters, such as
    // frame_00042.png, which gives 42.
    if (name.size() < PREFIX + DIGITS + SUFFIX || name.rfind("frame_", 0) != 0 || !name.ends_with(".png")) return -1;
    const std::string digits = name.substr(PREFIX, name.size() - PREFIX - SUFFIX);
    // Eighteen digits always fit a long long, and the text is known to hold digits only, so
    // std::stoll cannot throw. A sign or a space makes the name a foreign one.
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(digits);
}

bool isH264Movie(const std::string& file)
{
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = file.substr(dot + 1);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which Latin-1 or UTF-8 bytes have where char is signed.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "mp4" || extension == "mkv" || extension == "mov" || extension == "m4v";
}

std::string exportHelp()
{
    std::string help = "\n"
"Schreibt die Bilder, die quirlwerk von einer Streakline-Datei zeigt, Pixel f\xFCr\n"
"Pixel als PNG-Dateien in den Ausgabeordner, auf Wunsch auch als Film. Wie der\n"
"Betrachter liest es kurve.dat aus dem Arbeitsverzeichnis und gibt dieselben\n"
"Meldungen aus. Den Ausgabeordner und den Ordner des Films legt es an, wo sie\n"
"fehlen, samt den Ordnern dar\xFC" "ber. Jede Datei hei\xDFt nach der Nummer ihres\n"
"Frames: frame_00000.png, frame_00001.png, ...; mit --stride 10 also\n"
"frame_00000.png, frame_00010.png, ...\n"
"Eine Datei entsteht unter einem vorl\xE4ufigen Namen und wird erst fertig\n"
"umbenannt; vorhandene Dateien gleichen Namens werden ersetzt.\n"
"\n"
"Es zeichnet auf einem eigenen X-Server (Xvfb), den es am Ende beendet, so dass\n"
"kein Fenster auf dem Bildschirm erscheint; mit --on-display auf dem Display,\n"
"das DISPLAY nennt, wo es erreichbar ist.\n";
    help += optionHelp(optionTable(), "  ", HELP_TEXT_COLUMN);
    // These two entries are written by hand because parseExportOptions handles -h, --help and
    // --version itself, outside the table; a change to them must be made in both places.
    help += "\n" + optionHelpEntry("  ", "-h, --help", HELP_TEXT_COLUMN, "diese Hilfe") +
            optionHelpEntry("  ", "--version", HELP_TEXT_COLUMN, "Name und Version des Programms") + "\n"
"Der Fortschritt und jeder Fehler stehen auf der Standardfehlerausgabe, die\n"
"Meldungen des Lesens und die Zusammenfassung am Ende auf der Standardausgabe.\n"
"Jede Option, der Ausgabeordner und der Film werden gepr\xFC" "ft, bevor ein Bild\n"
"entsteht; was misslingt, hinterl\xE4sst keine halbe Datei. Exit-Status: 0 fertig;\n"
"2 falscher Aufruf (auch ein Frame, den die Datei nicht hat); 1 Ausgabeordner,\n"
"Datei, ffmpeg oder X-Server versagt; 255 Streakline-Datei oder kurve.dat nicht\n"
"lesbar (wie beim Betrachter).\n";
    return help;
}
