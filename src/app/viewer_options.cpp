#include "app/viewer_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/option_values.h"
#include "data/frame_store.h"
#include "state/presentation.h"

namespace {

bool isOption(const char* arg)
{
    return std::strncmp(arg, "--", 2) == 0;
}

// The option at args[*i] and the values it takes into options; *i moves
// past them.  Returns why it cannot be used, or an empty text.
std::string takeOne(const std::vector<char*>& args, size_t* i, ViewerOptions* o)
{
    const std::string name = args[*i];
    auto value = [&](std::string* text) {
        if (*i + 1 >= args.size()) return false;
        *text = args[++*i];
        return true;
    };
    std::string a, b;
    if (name == "--help") {
        o->help = true;
    } else if (name == "--legend") {
        o->legend = true;
    } else if (name == "--fast-draw") {
        o->fastDraw = true;
    } else if (name == "--realtime") {
        o->realtime = true;
    } else if (name == "--fps") {
        if (!value(&a)) return "--fps braucht einen Wert";
        if (!readDoubleValue(a, &o->fps) || !(o->fps > 0.0) || o->fps > MAX_FRAMES_PER_SECOND)
            return "--fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"" + a + "\"";
    } else if (name == "--range") {
        if (!value(&a) || !value(&b)) return "--range braucht zwei Werte, MIN und MAX";
        if (!readDoubleValue(a, &o->rangeMin) || !readDoubleValue(b, &o->rangeMax))
            return "--range erwartet zwei endliche Zahlen, nicht \"" + a + "\" \"" + b + "\"";
        const char* fault = colourRangeFault(o->rangeMin, o->rangeMax);
        if (*fault != '\0') return std::string("--range ") + a + " " + b + ": " + fault;
        o->rangeGiven = true;
    } else {
        return "unbekannte Option " + name;
    }
    return "";
}

}  // namespace

std::string takeViewerOptions(int* argc, char** argv, ViewerOptions* options)
{
    if (*argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        options->help = true;
        return "";
    }
    std::vector<char*> args(argv, argv + *argc);
    std::vector<char*> kept(argv, argv + std::min(*argc, 2));
    for (size_t i = 2; i < args.size(); ++i) {
        if (!isOption(args[i])) {
            kept.push_back(args[i]);
            continue;
        }
        const std::string error = takeOne(args, &i, options);
        if (!error.empty()) return error;
    }
    if (options->fps > 0.0 && options->realtime) return "--fps und --realtime schlie\xDF" "en einander aus";
    for (size_t i = 0; i < kept.size(); ++i) argv[i] = kept[i];
    argv[kept.size()] = nullptr;
    *argc = static_cast<int>(kept.size());
    return "";
}

const char* viewerOptionsHelp()
{
    return "# Optionen hinter der Streakline-Datei:\n"
           "#   --fps N          h\xF6" "chstens N Bilder pro Sekunde (bis 1000)\n"
           "#   --realtime       ein Bild je Zeitschritt der Datei: 1/dt Bilder pro Sekunde\n"
           "#   --range MIN MAX  Farben von MIN (blau) bis MAX (rot) statt von den Grenzen der Datei\n"
           "#   --legend         Farbskala mit ihren Werten und die Nummer des Frames\n"
           "#   --fast-draw      Strecken und Punkte je in einem Aufruf: mehrfach so schnell, doch wo\n"
           "#                    Punkt und Strecke gleich tief liegen, mitunter das andere vorn\n"
           "#   --help           diese Hilfe\n"
           "# Optionen mit einem '-' gehen an GLUT, etwa -display :1\n";
}

std::string applyViewerOptions(const ViewerOptions& options)
{
    if (options.realtime) {
        // Steps shorter than the timer's millisecond play at its pace.
        if (!(timeStep > 0.0f) || !std::isfinite(timeStep)) {
            char why[160];
            std::snprintf(why, sizeof why,
                          "--realtime braucht einen Zeitschritt gr\xF6\xDF" "er als 0, die Datei gibt dt: %fs",
                          static_cast<double>(timeStep));
            return why;
        }
        framesPerSecond = std::min(1.0 / static_cast<double>(timeStep), MAX_FRAMES_PER_SECOND);
    } else {
        framesPerSecond = options.fps;
    }
    fixedColourRange = options.rangeGiven;
    if (options.rangeGiven) {
        colourRangeMin = options.rangeMin;
        colourRangeMax = options.rangeMax;
    }
    showLegend = options.legend;
    fastDraw = options.fastDraw;
    return "";
}
