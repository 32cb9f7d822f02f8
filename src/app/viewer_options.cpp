#include "app/viewer_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/option_table.h"
#include "data/frame_store.h"

namespace {

using Values = std::vector<std::string>;

std::string valuesMissing(const std::string& name, int values, const char* argument)
{
    static const char* const COUNTS[] = {"null", "einen", "zwei", "drei", "vier"};
    std::string listed = argument;
    for (size_t at = 0; (at = listed.find(' ', at)) != std::string::npos; at += 5) listed.replace(at, 1, " und ");
    return name + " braucht " + (values < 5 ? COUNTS[values] : std::to_string(values)) + " Werte, " + listed;
}

const OptionSyntax VIEWER_SYNTAX{false, valuesMissing};

const std::vector<OptionRow<ViewerOptions>>& optionTable()
{
    static const std::vector<OptionRow<ViewerOptions>> rows{
        {nullptr, "--fps", "N", "h\xF6" "chstens N Bilder pro Sekunde (bis 1000)",
         [](const std::string&, const Values& v, ViewerOptions& o) {
             if (readDoubleValue(v[0], &o.fps) && o.fps > 0.0 && o.fps <= MAX_FRAMES_PER_SECOND) return std::string();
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
        {nullptr, "--legend", nullptr, "Farbskala mit ihren Werten und die Nummer des Frames",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.presentation.legend = true;
             return std::string();
         },
         0},
        {nullptr, "--follow", nullptr,
         "der Datei folgen, während sie wä" "chst: neue Frames kommen in die Schleife",
         [](const std::string&, const Values&, ViewerOptions& o) {
             o.follow = true;
             return std::string();
         },
         0},
        {nullptr, "--help", nullptr, "diese Hilfe",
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

}  // namespace

std::string takeViewerOptions(int* argc, char** argv, ViewerOptions* options)
{
    if (*argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        options->help = true;
        return "";
    }
    if (*argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        options->version = true;
        return "";
    }
    const std::vector<std::string> args(argv, argv + *argc);
    std::vector<char*> kept(argv, argv + std::min(*argc, 2));
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) != 0) {
            kept.push_back(argv[i]);
            continue;
        }
        const std::string error = takeOption(optionTable(), VIEWER_SYNTAX, args, &i, *options);
        if (!error.empty()) return error;
    }
    if (options->fps > 0.0 && options->realtime) return "--fps und --realtime schlie\xDF" "en einander aus";
    for (size_t i = 0; i < kept.size(); ++i) argv[i] = kept[i];
    argv[kept.size()] = nullptr;
    *argc = static_cast<int>(kept.size());
    return "";
}

std::string viewerOptionsHelp()
{
    return "# Optionen hinter der Streakline-Datei:\n" + optionHelp(optionTable(), "#   ", 21) +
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
    applyPresentation(options.presentation);
    return "";
}
