/*
 * Turns the viewer's command line into a ViewerOptions and later into the shared viewer state. One
 * table holds each option's name, values, help text and a function that writes into ViewerOptions;
 * parsing, the help and the suggestions for mistyped names all read it. takeViewerOptions comes
 * first and cuts argv down to what the toolkit may see. applyStartOptions follows once there is a
 * window, and applyHeaderOptions once the file's header is read, because the time step and the
 * number of frames come from there. Functions that can refuse return the reason as text, and an
 * empty text when all is well.
 */
#include "app/viewer_options.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/option_table.h"
#include "data/frame_store.h"
#include "state/frame_steps.h"
#include "state/timebar_state.h"
#include "state/viewer_state.h"

namespace {


using Values = std::vector<std::string>;

// A view variable of the exporter's option of the same name.
std::string takeViewValue(const std::string& name, const Values& v, float* target)
{
    // An empty text means accepted, as for the functions in the table. The refusal takes the
    // option's name as a parameter because five rows share this function.
    if (readFloatValue(v[0], target)) return "";
    return name + " erwartet eine endliche Zahl, etwa -0.05, nicht \"" + v[0] + "\"";
}

// Words the refusal for an option whose values are not all there. For --range with the argument
// "MIN MAX" it gives "--range braucht zwei Werte, MIN und MAX".
std::string valuesMissing(const std::string& name, int values, const char* argument)
{
    // Indexed by the number of values, so the table ends at four; from five on the number is
    // written in digits.
    static const char* const COUNTS[] = {"null", "einen", "zwei", "drei", "vier"};
    std::string listed = argument;
    // Steps over the five characters of " und " after each replacement. A smaller step would find
    // the blanks just inserted and replace them again without end.
    for (size_t at = 0; (at = listed.find(' ', at)) != std::string::npos; at += 5) listed.replace(at, 1, " und ");
    return name + " braucht " + (values < 5 ? COUNTS[values] : std::to_string(values)) + " Werte, " + listed;
}

// Given to both optionNameOf and takeOption, so that looking up a name and taking its values
// follow the same rules.
const OptionSyntax VIEWER_SYNTAX{true, valuesMissing};

// The one list of options, in the order in which the help shows them. The texts are Latin-1 bytes
// written as hex escapes, and a literal is split after an escape where the next letter could be
// read as another hex digit: "h\xF6" "chstens" would otherwise take the c into the escape.
const std::vector<OptionRow<ViewerOptions>>& optionTable()
{
    // Built on the first call and kept until the process ends, so the pointers that rowNamed
    // returns into it stay valid.
    static const std::vector<OptionRow<ViewerOptions>> rows{
        {nullptr, "--fps", "N", "h\xF6" "chstens N Bilder pro Sekunde (bis 1000)",
         [](const std::string&, const Values& v, ViewerOptions& o) {
             // The number is written into fps before its range is checked, so a refused value may
             // stay there; the returned text is what stops its use. 0 is refused because fps 0
             // already stands for "not paced", and NaN fails the first comparison.
             if (readDoubleValue(v[0], &o.fps) && o.fps > 0.0 && o.fps <= MAX_FRAMES_PER_SECOND) return std::string();
             // The limit is written out as 1000 here and in the help text above, while the check
             // uses MAX_FRAMES_PER_SECOND; a change of the constant needs both texts changed too.
             return "--fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"" + v[0] + "\"";
         }},
        {nullptr, "--realtime", nullptr, "ein Bild je Zeitschritt der Datei: 1/dt Bilder pro Sekunde",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.realtime = true;
             return std::string();
         },
         0},
        {nullptr, "--range", "MIN MAX", "Farben von MIN (blau) bis MAX (rot) statt von den Grenzen der Datei",
         [](const std::string&, const Values& v, ViewerOptions& o) {
             return takeColourRange(v[0], v[1], &o.presentation);
         },
         2},
        {nullptr, "--colormap", "NAME", COLOUR_MAP_HELP,
         [](const std::string&, const Values& v, ViewerOptions& o) { return takeColourMap(v[0], &o.presentation); }},
        {nullptr, "--log", nullptr, LOG_SCALE_HELP,
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.presentation.logScale = true;
             return std::string();
         },
         0},
        {nullptr, "--legend", nullptr, "Farbskala mit ihren Werten und die Nummer des Frames",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.presentation.legend = true;
             return std::string();
         },
         0},
        {nullptr, "--fast-draw", nullptr,
         "Strecken und Punkte je in einem Aufruf: mehrfach so schnell, doch wo\n"
         "Punkt und Strecke gleich tief liegen, mitunter das andere vorn",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.presentation.fastDraw = true;
             return std::string();
         },
         0},
        {nullptr, "--quantity", "NAME", "der Name des Werts in der Farbskala (statt |grad(Phi)*v|)",
         [](const std::string&, const Values& v, ViewerOptions& o) {
             o.presentation.quantity = v[0];
             // Set whatever the text is, so that a name given can be told from the default one,
             // even if it is empty.
             o.presentation.quantityGiven = true;
             return std::string();
         }},
        {nullptr, "--column", "N", VALUE_COLUMN_HELP,
         [](const std::string&, const Values& v, ViewerOptions& o) { return takeValueColumn(v[0], &o.valueColumn); }},
        {nullptr, "--curve", "DATEI", "die Steuerkurve aus DATEI statt aus kurve.dat im Arbeitsverzeichnis",
         [](const std::string&, const Values& v, ViewerOptions& o) {
             o.curveFile = v[0];
             // An empty name has to be refused here, because an empty curveFile means that the
             // option was not given and kurve.dat is read.
             return v[0].empty() ? std::string("--curve braucht einen Dateinamen") : std::string();
         }},
        {nullptr, "--timebar", nullptr,
         "Zeitleiste am unteren Rand: zeigt den Frame, mit der Maus\n"
         "darin springen und ziehen; Tasten f\xFCr Tempo und Richtung",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.presentation.timebar = true;
             return std::string();
         },
         0},
        {nullptr, "--follow", nullptr,
         "der Datei folgen, w\xE4hrend sie w\xE4" "chst: neue Frames kommen in die Schleife",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.follow = true;
             return std::string();
         },
         0},
        {nullptr, "--memory", "GR\xD6\xDF" "E", FRAME_MEMORY_HELP,
         [](const std::string&, const Values& v, ViewerOptions& o) { return takeFrameMemory(v[0], &o.reading); }},
        {nullptr, "--on-demand", nullptr, ON_DEMAND_HELP,
         [](const std::string&, const Values&, ViewerOptions& o) { return takeFrameReading(true, &o.reading); }, 0},
        {nullptr, "--whole-file", nullptr, WHOLE_FILE_HELP,
         [](const std::string&, const Values&, ViewerOptions& o) { return takeFrameReading(false, &o.reading); }, 0},
        {nullptr, "--index", "DATEI", INDEX_FILE_HELP,
         [](const std::string&, const Values& v, ViewerOptions& o) {
             o.reading.indexFile = v[0];
             return v[0].empty() ? std::string("--index braucht einen Dateinamen") : std::string();
         }},
        {nullptr, "--frame", "N",
         "die Animation beginnt bei Frame N (bis zum letzten der Schleife;\n"
         "mit --follow wartet sie auf ihn)",
         [](const std::string&, const Values& v, ViewerOptions& o) {
             // Only the lower bound can be judged now. Whether the file has such a frame is known
             // after its header is read, and applyHeaderOptions checks it then. The lower bound of
             // 0 keeps -1 free for "not given".
             if (readIntValue(v[0], 0, INT32_MAX, &o.startFrame)) return std::string();
             return "--frame erwartet eine ganze Zahl ab 0, nicht \"" + v[0] + "\"";
         }},
        {nullptr, "--paused", nullptr, "beginnt angehalten, bei Frame 0 oder dem von --frame",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.paused = true;
             return std::string();
         },
         0},
        {nullptr, "--first", "N", "wie --frame N, wie es die Zeile f\xFCr quirlwerk-export\n"
                                  "nennt, die s ausgibt; mit --last nur desselben Frames",
         [](const std::string& n, const Values& v, ViewerOptions& o) {
             if (readIntValue(v[0], 0, INT32_MAX, &o.firstFrame)) return std::string();
             return n + " erwartet eine ganze Zahl ab 0, nicht \"" + v[0] + "\"";
         }},
        {nullptr, "--last", "N", "wie --first: der Betrachter zeigt einen Frame",
         [](const std::string& n, const Values& v, ViewerOptions& o) {
             if (readIntValue(v[0], 0, INT32_MAX, &o.lastFrame)) return std::string();
             return n + " erwartet eine ganze Zahl ab 0, nicht \"" + v[0] + "\"";
         }},
        {nullptr, "--rot-x", "GRAD", "gedreht um die waagrechte Achse, wie links ziehen auf und ab",
         [](const std::string& n, const Values& v, ViewerOptions& o) { return takeViewValue(n, v, &o.rotX); }},
        {nullptr, "--rot-z", "GRAD", "gedreht um die Beh\xE4lterachse (Pfeil links/rechts: -5/+5)",
         [](const std::string& n, const Values& v, ViewerOptions& o) { return takeViewValue(n, v, &o.rotZ); }},
        {nullptr, "--pan-x", "WERT", "nach rechts verschoben (Alt+Pfeil rechts: +0.05)",
         [](const std::string& n, const Values& v, ViewerOptions& o) { return takeViewValue(n, v, &o.panX); }},
        {nullptr, "--pan-y", "WERT", "nach oben verschoben (Alt+Pfeil hoch: +0.05)",
         [](const std::string& n, const Values& v, ViewerOptions& o) { return takeViewValue(n, v, &o.panY); }},
        {nullptr, "--zoom", "WERT", "zum Auge hin (Strg+Pfeil runter: +0.05, Strg+Pfeil hoch: -0.05)",
         [](const std::string& n, const Values& v, ViewerOptions& o) { return takeViewValue(n, v, &o.zoom); }},
        {nullptr, "--size", "BxH", "das Fenster B x H Pixel gro\xDF (je Seite 1 bis 8192; Vorgabe 450x550)",
         [](const std::string&, const Values& v, ViewerOptions& o) {
             // Marked apart from the numbers, since width and height hold defaults: a --size that
             // asks for exactly the default size still counts as given.
             o.sizeGiven = true;
             return takeSize(v[0], &o.width, &o.height);
         }},
        {nullptr, "--wireframe", nullptr, "Fl\xE4" "chen als Drahtgitter, wie nach der Leertaste",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.wireFrame = true;
             return std::string();
         },
         0},
        {nullptr, "--keys", nullptr, "weitere Tasten: Spr\xFCnge in der Zeit, Bild speichern, Wert ablesen",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.keys = true;
             return std::string();
         },
         0},
        {nullptr, "--help", nullptr, "diese Hilfe, auch -h",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.help = true;
             return std::string();
         },
         0},
        {nullptr, "--version", nullptr, "Name und Version des Programms",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.version = true;
             return std::string();
         },
         0},
    };
    return rows;
}

// Finds the row with exactly this name, leading dashes included, or nullptr. Abbreviations do not
// match; near misses are the business of optionsMeant.
const OptionRow<ViewerOptions>* rowNamed(const std::string& name)
{
    for (const OptionRow<ViewerOptions>& row : optionTable())
        if (name == row.name) return &row;
    return nullptr;
}

// freeglut's own options and how many values follow each.
const struct {
    const char* name;
    int values;
} TOOLKIT_OPTIONS[] = {
    {"-display", 1}, {"-geometry", 1}, {"-direct", 0}, {"-indirect", 0},
    {"-iconic", 0},  {"-gldebug", 0},  {"-sync", 0},
};

// For a word that goes to the toolkit as an option: the values that
// follow it.  -1 for any other word.  A single-dash spelling of one of ours,
// which the toolkit would pass over in silence, gets a warning.
int toolkitValues(const std::string& arg, ViewerOptions* options)
{
    // The length test comes first so that arg[1] exists. It also keeps a lone "-" from being an
    // option, so it can be the file's name. Words with two dashes are left to the caller.
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return -1;
    for (const auto& t : TOOLKIT_OPTIONS)
        if (arg == t.name) return t.values;
    // One more dash makes "-legend" into "--legend" for the look-up. The rest must match exactly:
    // "-legnd" finds no row and gives -1.
    const OptionRow<ViewerOptions>* ours = rowNamed("-" + arg);
    if (ours == nullptr) return -1;
    options->warnings.push_back("# Warnung: " + arg + " ist keine Option von GLUT und wird \xFC" "bergangen; gemeint ist "
                                "wohl " + ours->name + "\n");
    // The values are counted as if the option had been spelled properly. For "-fps 30 a.dat" this
    // keeps 30 with its option, and a.dat becomes the streakline file; otherwise 30 would be taken
    // as the file.
    return ours->values;
}

// Whether an X geometry ("[=][W][xH][+X+Y]") gives a width or a height.
bool geometryHasSize(const std::string& geometry)
{
    // Skips an optional leading '='. "=300x200+5+5" is then judged by its '3' and has a size;
    // "+10+20" is judged by '+' and gives only a place.
    const size_t at = geometry.rfind('=', 0) == 0 ? 1 : 0;
    // isdigit is defined only for values of unsigned char and EOF, hence the cast: a Latin-1
    // letter may be a negative char. The length test covers an empty text and a lone "=".
    return at < geometry.size() && (std::isdigit(static_cast<unsigned char>(geometry[at])) != 0 ||
                                    geometry[at] == 'x' || geometry[at] == 'X');
}

// The size the viewer sets after the toolkit's start wins over the one of
// -geometry, whose place still holds.
void warnOfGeometrySize(const std::string& geometry, ViewerOptions* options)
{
    if (!geometryHasSize(geometry)) return;
    options->warnings.push_back("# Warnung: -geometry " + geometry +
                                ": die Gr\xF6\xDF" "e des Fensters gilt nicht, nur seine Lage; die Gr\xF6\xDF" "e setzt "
                                "--size BxH\n");
}

// Levenshtein's edit distance between two words.
size_t editDistance(const std::string& a, const std::string& b)
{
    // One row of the usual table is enough: row[j] is the distance between the part of a taken so
    // far and the first j letters of b. Before any letter of a, that is j insertions.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the value of the previous row one column to the left, which the writing of row[j -
        // 1] has already overwritten.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three choices are dropping a letter of a, adding one of b, or replacing one,
            // which is free when the letters agree. Swapped neighbours have no step of their own:
            // "lgo" is 2 away from "log".
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "unbekannte Option --lgend; gemeint ist wohl --legend"
std::string unknownOption(const std::string& name)
{
    const std::string meant = optionsMeant(name);
    return "unbekannte Option " + name + (meant.empty() ? "" : "; gemeint ist wohl " + meant);
}

// The frame that --first and --last name, as --frame; why they cannot
// stand together, or an empty text.
std::string takeExportFrames(ViewerOptions* o)
{
    // Both still at -1 means that neither option was given, and --frame stands as it is.
    if (o->firstFrame < 0 && o->lastFrame < 0) return "";
    if (o->firstFrame >= 0 && o->lastFrame >= 0 && o->firstFrame != o->lastFrame)
        return "--first " + std::to_string(o->firstFrame) + " und --last " + std::to_string(o->lastFrame) +
               ": der Betrachter zeigt einen Frame, beide m\xFCssen ihn nennen";
    // Either option alone is enough to name the frame: --last 7 without --first gives 7. Where
    // both are given, they are equal by now.
    const int named = o->firstFrame >= 0 ? o->firstFrame : o->lastFrame;
    // A --frame beside them is accepted only if it names the same frame: --frame 7 --first 7
    // passes, --frame 3 --first 7 does not.
    if (o->startFrame >= 0 && o->startFrame != named)
        return "--frame " + std::to_string(o->startFrame) + " und --" + (o->firstFrame >= 0 ? "first " : "last ") +
               std::to_string(named) + " nennen verschiedene Frames";
    o->startFrame = named;
    return "";
}

}  // namespace

std::string optionsMeant(const std::string& word)
{
    // For a word of dashes only, or an empty one, the search gives npos; the minimum turns that
    // into the word's length, which substr accepts and answers with an empty text.
    const std::string bare = word.substr(std::min(word.find_first_not_of('-'), word.size()));
    const size_t MOST = 2;
    // Starts one above the limit, so that a name at distance 2 still counts as nearer and a row at
    // 3 or more leaves the final test to say "none".
    size_t least = MOST + 1;
    std::vector<std::string> nearest;
    for (const OptionRow<ViewerOptions>& row : optionTable()) {
        // The pointer is moved past the two dashes that every name in the table starts with, since
        // bare has none either.
        const size_t d = editDistance(bare, row.name + 2);
        if (d < least) {
            least = d;
            nearest.clear();
        }
        // Runs after the reset as well, so a new nearest name starts the list and ties join it.
        // "--rot-y" is 1 away from both --rot-x and --rot-z and yields the two.
        if (d == least) nearest.push_back(row.name);
    }
    if (least > MOST || bare.empty()) return "";
    std::string said;
    // Commas between the names and " oder " before the last: three names read "a, b oder c", two
    // read "a oder b".
    for (size_t k = 0; k < nearest.size(); ++k)
        said += (k == 0 ? "" : k + 1 == nearest.size() ? " oder " : ", ") + nearest[k];
    return said;
}

// Walks the words once and gathers in kept the pointers meant for the toolkit. argv and argc are
// rewritten only after the last check, so a refusal leaves them as they came, while options may
// already hold what earlier words set.
std::string takeViewerOptions(int* argc, char** argv, ViewerOptions* options)
{
    const std::vector<std::string> args(argv, argv + *argc);
    // The program's name goes first without being examined; the minimum covers an argc of 0, where
    // there is none.
    std::vector<char*> kept(argv, argv + std::min(*argc, 1));
    bool optionsEnded = false;
    // Marks a refusal as one of the command line's form. Refusals that return their text without
    // it, such as that of takeExportFrames, concern values.
    auto usage = [options](const std::string& why) {
        options->badUsage = true;
        return why;
    };
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Found anew for each word, since the first word that is no option becomes the file and
        // changes how the later ones are treated.
        const bool fileNext = !options->streakFileGiven;
        if (!optionsEnded) {
            if (arg == "--") {
                // The "--" itself is not kept. From here on no word is looked up: the next one is
                // the file if none was given yet, even when it starts with dashes, and the others
                // go to the toolkit.
                optionsEnded = true;
                continue;
            }
            if (arg == "-h") {
                options->help = true;
                continue;
            }
            // Before the file name a word of ours is taken as after it; any
            // other is the name, as it always was.
            if (arg.rfind("--", 0) == 0) {
                const std::string name = optionNameOf(arg, VIEWER_SYNTAX);
                if (rowNamed(name) == nullptr) {
                    if (!fileNext) return usage(unknownOption(name));
                    // No refusal yet, since a file may really have this name. The word falls
                    // through to the file name below, and the suggestion is stored for the case
                    // that no such file exists.
                    options->fileNameMeant = optionsMeant(name);
                } else {
                    bool valueRefused = false;
                    // Gets the index by pointer because an option's values may be words of their
                    // own, which the loop must not meet again as a file name or a toolkit option.
                    const std::string error = takeOption(optionTable(), VIEWER_SYNTAX, args, &i, *options, &valueRefused);
                    if (!error.empty()) return valueRefused ? error : usage(error);
                    continue;
                }
            }
            // Only looks ahead at the value. The option and its geometry are still kept below,
            // because the place in it counts.
            if (arg == "-geometry" && i + 1 < args.size()) warnOfGeometrySize(args[i + 1], options);
            const int values = toolkitValues(arg, options);
            if (values >= 0) {
                // Needed only while the file is still to come: in "-display :1 a.dat", :1 must not
                // become the file. After the file name the values are kept by the last line of the
                // loop on their own turn, in the same order.
                kept.push_back(argv[i]);
                // Before the file name, the values are no file name either.
                for (int k = 0; fileNext && k < values && i + 1 < args.size(); ++k) kept.push_back(argv[++i]);
                continue;
            }
        }
        if (fileNext) {
            options->streakFile = arg;
            options->streakFileGiven = true;
            if (arg.empty() || arg[0] != '-') kept.push_back(argv[i]);
            continue;
        }
        kept.push_back(argv[i]);
    }
    // The options may stand in any order, so conflicts between them can be judged only after the
    // last word.
    if (options->fps > 0.0 && options->realtime) return usage("--fps und --realtime schlie\xDF" "en einander aus");
    if (const std::string fault = frameReadingFault(options->reading); !fault.empty()) return usage(fault);
    if (const std::string error = takeExportFrames(options); !error.empty()) return error;
    // From "quirlwerk --fps 30 a.dat -display :1" the words quirlwerk, a.dat, -display and :1
    // remain, and argc goes from 6 to 4.
    for (size_t i = 0; i < kept.size(); ++i) argv[i] = kept[i];
    // Each word is kept at most once, so this place is at the latest argv[argc], which exists as
    // the closing null of main's array.
    argv[kept.size()] = nullptr;
    *argc = static_cast<int>(kept.size());
    return "";
}

// The list comes from the same table that the parser uses, so a new row shows up here by itself;
// only the lines about "--" and GLUT are written out.
std::string viewerOptionsHelp()
{
    return "# Optionen vor oder hinter der Streakline-Datei:\n" + optionHelp(optionTable(), "#   ", 21) +
           "# Nach -- ist jedes Wort die Datei oder geht an GLUT: quirlwerk -- --legend liest --legend\n"
           "# Optionen mit einem '-' gehen an GLUT, etwa -display :1\n";
}

// Three tables, because the bindings of --keys and --timebar are printed under headings of their
// own. The texts, with their step sizes and key names, are written by hand; a binding changed in
// the event handling has to be changed here too.
std::string viewerKeysHelp()
{
    const size_t KEY_HELP_COLUMN = 25;  // where the actions start
    struct Binding {
        const char* input;
        const char* action;
    };
    static const Binding STANDARD[] = {
        {"Esc, q", "beenden"},
        {"Leertaste", "Fl\xE4" "chen gef\xFCllt oder als Drahtgitter"},
        {"p", "Animation anhalten oder weiterlaufen lassen"},
        {"r", "zur\xFC" "ck zu Frame 0, ungedreht und unverschoben; der Zoom bleibt"},
        {"Pfeil links/rechts", "um 5 Grad um die Beh\xE4lterachse drehen"},
        {"Pfeil hoch/runter", "einen Frame vor oder zur\xFC" "ck, und anhalten"},
        {"Alt+Pfeile", "um 0.05 verschieben"},
        {"Strg+Pfeil hoch", "Szene kleiner: das Auge r\xFC" "ckt 0.05 ab"},
        {"Strg+Pfeil runter", "Szene gr\xF6\xDF" "er: das Auge r\xFC" "ckt 0.05 heran"},
        {"links ziehen", "drehen, 1 Grad je Pixel"},
        {"Mitte ziehen", "zoomen, 0.01 je Pixel (nach unten: n\xE4her)"},
        {"rechts ziehen", "verschieben, 0.002 je Pixel"},
    };
    static const Binding WITH_KEYS[] = {
        {"Pos1, Ende", "Frame 0, letzter Frame der Schleife"},
        {"Bild runter/hoch", "10 Frames vor oder zur\xFC" "ck, in der Schleife"},
        {"Ziffern, Enter", "zu diesem Frame (hinter dem Ende: zum letzten);\n"
                           "R\xFC" "cktaste nimmt eine Ziffer zur\xFC" "ck"},
        {"s", "Bild als PNG speichern und den Befehl f\xFCr\n"
              "quirlwerk-export ausgeben, der es wieder macht"},
        {"v", "anhalten; Frame, Nummer, Ort und Wert des Punkts\n"
              "unter dem Zeiger ausgeben und ihn im Bild zeigen"},
        {"c", "die n\xE4" "chste Farbskala: classic, viridis, cividis,\n"
              "inferno, grey, coolwarm"},
        {"l", "logarithmische Skala an oder aus"},
    };
    static const Binding WITH_TIMEBAR[] = {
        {"links in die Leiste", "zum Frame unter dem Zeiger, und anhalten;\n"
                                "gezogen: der Frame unter dem Zeiger"},
        {"Mausrad", "einen Frame vor oder zur\xFC" "ck, und anhalten"},
        {"+, -", "doppelt oder halb so viele Bilder pro Sekunde\n"
                 "(1 bis 1000); ohne Takt nimmt - die H\xE4lfte der\n"
                 "Rate der letzten Sekunde"},
        {"*", "das Tempo vom Start"},
        {"b", "r\xFC" "ckw\xE4rts oder wieder vorw\xE4rts"},
    };
    std::string help = "# Tasten und Maus:\n";
    for (const Binding& b : STANDARD) help += optionHelpEntry("#   ", b.input, KEY_HELP_COLUMN, b.action);
    help += "# Nur mit --keys (jeder Sprung h\xE4lt die Animation an):\n";
    for (const Binding& b : WITH_KEYS) help += optionHelpEntry("#   ", b.input, KEY_HELP_COLUMN, b.action);
    help += "# Nur mit --timebar (Tempo und Richtung auf der Standardfehlerausgabe):\n";
    for (const Binding& b : WITH_TIMEBAR) help += optionHelpEntry("#   ", b.input, KEY_HELP_COLUMN, b.action);
    return help;
}

void applyStartOptions(const ViewerOptions& options)
{
    // With --realtime the pace is left alone, as it depends on the file's time step and is set by
    // applyHeaderOptions. Both variables get the same value: the current pace can change later,
    // while the other keeps the one from the start.
    if (!options.realtime) framesPerSecond = startFramesPerSecond = options.fps;
    applyPresentation(options.presentation);
    viewRotX = options.rotX;
    viewRotZ = options.rotZ;
    viewPanX = options.panX;
    viewPanY = options.panY;
    viewZoom = options.zoom;
    if (options.wireFrame) {
        // The variable and GL's own state are set together so that they agree from the first
        // picture on. The GL call needs a current context, which is why the window must exist
        // before.
        polygonMode = GL_LINE;
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    // Sets the flag only to false; without --paused it stays as it was.
    if (options.paused) animating = false;
}

std::string applyHeaderOptions(const ViewerOptions& options, bool following)
{
    // Paused, the file's trailing frame can be shown too, as the down arrow
    // shows it from frame 0 (and the exporter's --last names it).
    const int lastShown = options.paused && !following ? frameCount : lastLoopFrame();
    // While a file is followed, a frame past the end is no fault, since it may still be appended;
    // that case is handled at the end of the function.
    if (options.startFrame > lastShown && !following)
        return "--frame " + std::to_string(options.startFrame) +
               " gibt es nicht; die Animation zeigt die Frames 0 bis " + std::to_string(lastLoopFrame());
    if (options.realtime) {
        // Steps shorter than the timer's millisecond play at its pace.
        if (!(timeStep > 0.0f) || !std::isfinite(timeStep)) {
            // Reached for a step of 0, a negative or infinite one, and NaN, which the negated
            // comparison catches. 1/dt would give no usable pace for any of them.
            char why[160];
            std::snprintf(why, sizeof why,
                          "--realtime braucht einen Zeitschritt gr\xF6\xDF" "er als 0, die Datei gibt dt: %fs",
                          static_cast<double>(timeStep));
            return why;
        }
        // A step of 0.25 s gives 4 frames a second. One of 0.0005 s would give 2000 and is held at
        // the same limit that --fps has.
        framesPerSecond = std::min(1.0 / static_cast<double>(timeStep), MAX_FRAMES_PER_SECOND);
        startFramesPerSecond = framesPerSecond;
    }
    if (options.startFrame > lastShown) {
        // Only a followed file gets here, as the check above has returned for the others. The wish
        // to play is remembered apart, because animating must be false while waiting and would no
        // longer tell whether --paused was given.
        awaitedFrame = options.startFrame;
        playAwaitedFrame = !options.paused;
        currentFrame = 0;
        animating = false;
    } else if (options.startFrame >= 0) {
        // Without --frame, startFrame is -1 and the current frame is left untouched.
        currentFrame = options.startFrame;
    }
    return "";
}

// Leaves following at its default of false, so a start frame past the end is refused here and
// never waited for.
std::string applyViewerOptions(const ViewerOptions& options)
{
    applyStartOptions(options);
    return applyHeaderOptions(options);
}

// Tests the shared logScale, not the option's own flag, so the presentation must have been applied
// and the file's values read before the call.
std::string logScaleRefusal(const ViewerOptions& options)
{
    // A file followed may still get its values.
    if (!logScale || options.follow) return "";
    const std::string fault = logScaleFault();
    return fault.empty() ? "" : "--log: " + fault;
}
