#include "app/picture_saving.h"

#include <GL/freeglut.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/png_file.h"
#include "app/startup.h"
#include "data/console_text.h"
#include "data/store_commit.h"
#include "input/extra_keys.h"
#include "render/frame_renderer.h"
#include "render/key_overlay.h"
#include "state/key_state.h"
#include "state/presentation.h"
#include "state/timebar_state.h"
#include "state/viewer_state.h"

namespace {

// The shortest decimal that reads back as exactly v (std::from_chars, which
// the exporter reads its numbers with, and strtof or strtod, round it to v).
template <typename T>
std::string exactText(T v)
{
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

// What the picture is of, beyond the viewer's state variables.
struct PictureOf {
    int frame;
    int width, height;  // pixels
};

using Values = std::optional<std::vector<std::string>>;  // nullopt: the option is left out

// The option with these values (none for a switch).
Values given(std::vector<std::string> values = {})
{
    return values;
}

// Which command lines an option goes into.
enum CommandLines : unsigned { FOR_EXPORT = 1, FOR_VIEWER = 2, FOR_BOTH = FOR_EXPORT | FOR_VIEWER };

// One piece of what the picture depends on, as the option that sets it in
// the exporter's command line, the viewer's, or both (the same name and
// meaning in both), with its values for the picture now.
struct PictureOption {
    const char* name;
    unsigned lines;  // CommandLines
    Values (*values)(const PictureOf&);
};

// Every command line that s prints is made from this one table, in its order.
const std::vector<PictureOption>& pictureOptions()
{
    static const std::vector<PictureOption> options{
        {"--first", FOR_EXPORT, [](const PictureOf& p) -> Values { return given({std::to_string(p.frame)}); }},
        {"--last", FOR_EXPORT, [](const PictureOf& p) -> Values { return given({std::to_string(p.frame)}); }},
        // The viewer opens on the picture and stands still there.
        {"--paused", FOR_VIEWER, [](const PictureOf&) -> Values { return given(); }},
        {"--frame", FOR_VIEWER, [](const PictureOf& p) -> Values { return given({std::to_string(p.frame)}); }},
        {"--rot-x", FOR_BOTH, [](const PictureOf&) -> Values { return given({exactText(viewRotX)}); }},
        {"--rot-z", FOR_BOTH, [](const PictureOf&) -> Values { return given({exactText(viewRotZ)}); }},
        {"--pan-x", FOR_BOTH, [](const PictureOf&) -> Values { return given({exactText(viewPanX)}); }},
        {"--pan-y", FOR_BOTH, [](const PictureOf&) -> Values { return given({exactText(viewPanY)}); }},
        {"--zoom", FOR_BOTH, [](const PictureOf&) -> Values { return given({exactText(viewZoom)}); }},
        // The projection, the label's and the legend's places follow the window's size.
        {"--size", FOR_BOTH,
         [](const PictureOf& p) -> Values {
             return given({std::to_string(p.width) + "x" + std::to_string(p.height)});
         }},
        {"--wireframe", FOR_BOTH,
         [](const PictureOf&) -> Values { return polygonMode == GL_LINE ? given() : std::nullopt; }},
        // The limits in force, given whenever they can be a range, so that
        // the exporter need not find the file's limits as they were; where
        // they cannot (no value, or one), it works out the same colours.  A
        // log scale from the smallest positive value, which its legend
        // names, the exporter finds in the file as the viewer did.
        {"--range", FOR_BOTH,
         [](const PictureOf&) -> Values {
             const double low = colourScaleLow(), high = colourScaleHigh();
             if (!fixedColourRange && *colourRangeFault(low, high) != '\0') return std::nullopt;
             if (logScaleFromSmallestPositive()) return std::nullopt;
             return given({exactText(low), exactText(high)});
         }},
        {"--colormap", FOR_BOTH,
         [](const PictureOf&) -> Values {
             return colourMap == CLASSIC_MAP ? std::nullopt : given({colourMapName(colourMap)});
         }},
        // Which number of a line the values are.
        {"--column", FOR_BOTH,
         [](const PictureOf&) -> Values {
             return valueColumn == 4 ? std::nullopt : given({std::to_string(valueColumn)});
         }},
        {"--log", FOR_BOTH, [](const PictureOf&) -> Values { return logScale ? given() : std::nullopt; }},
        {"--legend", FOR_BOTH, [](const PictureOf&) -> Values { return showLegend ? given() : std::nullopt; }},
        // Its heading, in the UTF-8 that the exporter turns back into the
        // very Latin-1 the legend shows.
        {"--quantity", FOR_BOTH,
         [](const PictureOf&) -> Values {
             if (!showLegend || legendQuantity == defaultQuantityName()) return std::nullopt;
             return given({latin1ToUtf8(legendQuantity)});
         }},
        {"--timebar", FOR_BOTH, [](const PictureOf&) -> Values { return showTimebar ? given() : std::nullopt; }},
        // Points and segments drawn by type keep other pixels where they meet.
        {"--fast-draw", FOR_BOTH, [](const PictureOf&) -> Values { return fastDraw ? given() : std::nullopt; }},
        // The stirrer's height comes from the control curve.
        {"--curve", FOR_BOTH,
         [](const PictureOf&) -> Values {
             return curveFileName == DEFAULT_CURVE_FILE ? std::nullopt : given({curveFileName});
         }},
        // The keys that saved it, to go on from there.
        {"--keys", FOR_VIEWER, [](const PictureOf&) -> Values { return given(); }},
    };
    return options;
}

// The options of one command line for the picture of frame at width x height.
std::vector<std::string> optionsFor(unsigned line, int frame, int width, int height)
{
    const PictureOf picture{frame, width, height};
    std::vector<std::string> args;
    for (const PictureOption& option : pictureOptions()) {
        if ((option.lines & line) == 0) continue;
        const Values values = option.values(picture);
        if (!values) continue;
        args.push_back(option.name);
        args.insert(args.end(), values->begin(), values->end());
    }
    return args;
}

// A value as the shell passes it on: quoted unless it is a plain word.
std::string asValue(const std::string& value)
{
    const bool plain = !value.empty() && value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                 "0123456789+-.,/:=_") == std::string::npos;
    return plain ? value : shellQuoted(value);
}

// A name either program takes for a name, not an option.
std::string asName(const std::string& name)
{
    return shellQuoted(name.size() > 1 && name[0] == '-' ? "./" + name : name);
}

// The exporter beside the viewer, as they are built and installed, or else
// the one in PATH.
std::string exportProgram()
{
    std::error_code e;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", e);
    if (!e) {
        const std::filesystem::path sibling = self.parent_path() / "quirlwerk-export";
        if (access(sibling.c_str(), X_OK) == 0) return sibling.string();
    }
    return "quirlwerk-export";
}

// This viewer, as the system started it.
std::string viewerProgram()
{
    std::error_code e;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", e);
    return e ? std::string("quirlwerk") : self.string();
}

// The PNG name for the n-th try, stem.png, stem_2.png, ..., or none where
// something stands at its stem, which the exporter's folder is named for.
std::string pictureName(const std::string& stem, int n)
{
    const std::string name = n == 1 ? stem : stem + "_" + std::to_string(n);
    struct stat s;
    return lstat(name.c_str(), &s) == 0 ? "" : name + ".png";
}

void savePicture(int width, int height)
{
    static std::vector<unsigned char> rgb;
    std::string error;
    std::string name;
    if (width > 0 && height > 0) {
        readBackPicture(width, height, &rgb);
        const std::string stem = savedPictureStem(streakFileName, currentFrame);
        name = writeNewPngFile(
            ".", [&](int n) { return pictureName(stem, n); }, width, height, rgb.data(), &error);
    } else {
        error = "das Fenster hat keine Pixel";
    }
    if (name.empty()) {
        std::fflush(stdout);
        consolePutsComposed("# Fehler: Bild nicht gespeichert: " + error + "\n", stderr);
        return;
    }
    consolePrintf(stdout, "# Bild gespeichert: %s\n", name.c_str());
    // The names as they are, whatever the terminal: the line is for the shell.
    const std::string folder = name.substr(0, name.size() - 4);
    std::fputs((exportCommandLine(exportProgram(), streakFileName, folder, currentFrame, width, height) + "\n").c_str(),
               stdout);
    std::fputs((viewerCommandLine(viewerProgram(), streakFileName, currentFrame, width, height) + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

std::string savedPictureStem(const std::string& streakFile, int frame)
{
    std::string base = streakFile.substr(streakFile.rfind('/') + 1);
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_frame_%05d", frame);
    return base + suffix;
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> exportPictureOptions(int frame, int width, int height)
{
    return optionsFor(FOR_EXPORT, frame, width, height);
}

std::vector<std::string> viewerPictureOptions(int frame, int width, int height)
{
    return optionsFor(FOR_VIEWER, frame, width, height);
}

std::string exportCommandLine(const std::string& program, const std::string& streakFile, const std::string& folder,
                              int frame, int width, int height)
{
    std::string line = shellQuoted(program) + " " + asName(streakFile) + " " + asName(folder);
    for (const std::string& arg : exportPictureOptions(frame, width, height)) line += " " + asValue(arg);
    return line;
}

std::string viewerCommandLine(const std::string& program, const std::string& streakFile, int frame, int width,
                              int height)
{
    std::string line = shellQuoted(program) + " " + asName(streakFile);
    for (const std::string& arg : viewerPictureOptions(frame, width, height)) line += " " + asValue(arg);
    return line;
}

void displayWithKeys()
{
    const int width = glutGet(GLUT_WINDOW_WIDTH);
    const int height = glutGet(GLUT_WINDOW_HEIGHT);
    dropStaleMark(width, height);
    drawPicture();
    for (; picturesAsked > 0; --picturesAsked) savePicture(width, height);
    drawKeyOverlay();
    glutSwapBuffers();
}

void registerKeyCallbacks()
{
    glutDisplayFunc(displayWithKeys);
    glutKeyboardFunc(extraKeyboard);
    glutSpecialFunc(extraSpecial);
}
