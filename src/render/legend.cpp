#include "render/legend.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/frame_store.h"
#include "render/colour_maps.h"
#include "render/colour_ramp.h"
#include "render/text_overlay.h"
#include "state/presentation.h"
#include "state/viewer_state.h"

namespace {

constexpr int BAR_STEPS = 64;  // bands of the classic bar, each shaded between two ramp colours
constexpr int MAP_BAR_STEPS = 256;  // bands of the other maps' bars: the listed maps' entries
// On the log scale, the least distance of two values' texts and of a text
// from an end's, as a fraction of the bar; and the least height of a
// decade that gets marks without a text for its steps.
constexpr double LOG_TEXT_GAP = 0.07;
constexpr double LOG_STEPS_DECADE = 0.1;
constexpr int MOST_LABELLED_DECADES = 7;  // powers of ten with a text, at most about so many
constexpr int SIZE_OF_ONE = 550;  // window height at which the legend has its base sizes
constexpr float BACKGROUND_ALPHA = 0.75f;  // of the white ground behind the legend

// The font for a window of height pixels: larger windows, larger letters.
void* fontFor(int height, int* digitHeight)
{
    // The digit height goes out with the font because centring labels and sizing the ground depend
    // on it; a changed font needs its own value.
    if (height < 800) {
        *digitHeight = 9;
        return GLUT_BITMAP_8_BY_13;
    }
    if (height < 1400) {
        *digitHeight = 13;
        return GLUT_BITMAP_HELVETICA_18;
    }
    *digitHeight = 17;
    return GLUT_BITMAP_TIMES_ROMAN_24;
}

int textWidth(void* font, const std::string& text)
{
    return glutBitmapLength(font, reinterpret_cast<const unsigned char*>(text.c_str()));
}

void drawBar(const LegendLayout& l, ColourMap map)
{
    const int steps = map == CLASSIC_MAP ? BAR_STEPS : MAP_BAR_STEPS;
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k <= steps; ++k) {
        const double n = static_cast<double>(k) / steps;
        const int y = l.barBottom + static_cast<int>(std::lround(n * (l.barTop - l.barBottom)));
        const RampColour c = map == CLASSIC_MAP ? rampColourAt(n) : mapColourAt(map, n);
        glColor3f(c.red, c.green, c.blue);
        glVertex2i(l.barLeft, y);
        glVertex2i(l.barRight, y);
    }
    glEnd();
    glColor3f(0.0f, 0.0f, 0.0f);
    drawOutline(l.barLeft, l.barBottom, l.barRight, l.barTop);
    glBegin(GL_LINES);
    for (const LegendLayout::Tick& t : l.ticks) {
        const int length = t.text.empty() ? l.tickLength / 2 : l.tickLength;
        glVertex2f(static_cast<float>(l.barLeft - length), static_cast<float>(t.y) + 0.5f);
        glVertex2f(static_cast<float>(l.barLeft), static_cast<float>(t.y) + 0.5f);
    }
    glEnd();
}

// The ends' texts: three significant digits, more where they would read alike.
void endTexts(double low, double high, std::string* lowText, std::string* highText)
{
    char text[64];
    lowText->clear();
    highText->clear();
    for (int digits = 3; digits <= 17 && *lowText == *highText; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, low);
        *lowText = text;
        std::snprintf(text, sizeof text, "%.*g", digits, high);
        *highText = text;
    }
}

// step times ten to the power: "0.002", "5000", or "2e-6", "1e7" beyond a
// few decimals or digits.
std::string stepText(int step, int power)
{
    char text[32];
    if (power >= -4 && power <= 4)
        std::snprintf(text, sizeof text, "%.*f", std::max(0, -power), step * std::pow(10.0, power));
    else
        std::snprintf(text, sizeof text, "%de%d", step, power);
    return text;
}

void drawSwatch(const LegendLayout& l)
{
    glColor3f(NO_VALUE_COLOUR.red, NO_VALUE_COLOUR.green, NO_VALUE_COLOUR.blue);
    glRecti(l.swatchLeft, l.swatchBottom, l.swatchRight, l.swatchTop);
    // The black outline follows the fill; with the depth test off, whatever is drawn later covers
    // what is there.
    glColor3f(0.0f, 0.0f, 0.0f);
    drawOutline(l.swatchLeft, l.swatchBottom, l.swatchRight, l.swatchTop);
}

// Text ending at right, its digits centred on y or standing on it.
void drawRightAligned(const LegendLayout& l, const std::string& text, int right, int baseline)
{
    drawText(text.c_str(), right - textWidth(l.font, text), baseline, l.font);
}

}  // namespace

std::vector<ScaleMark> scaleMarks(double low, double high)
{
    char text[64];
    std::string lowText, highText;
    endTexts(low, high, &lowText, &highText);
    std::vector<ScaleMark> marks{{0.0, lowText}};
    const double span = high - low;
    if (std::isfinite(span) && span > 0.0) {
        // A round step that puts three to five marks between the ends.
        const double rough = span / 4;
        const double power = std::pow(10.0, std::floor(std::log10(rough)));
        double step = power;
        for (double f : {1.0, 2.0, 5.0, 10.0})
            if (f * power <= rough * 1.5) step = f * power;
        const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
        const double first = std::ceil(low / step);
        for (int k = 0;; ++k) {
            const double v = (first + k) * step;
            if (v >= high) break;
            const double at = (v - low) / span;
            // Marks that would crowd an end are left to the end's own.
            if (at < 0.12 || at > 0.88) continue;
            if (decimals <= 8 && std::fabs(v) < 1e9) std::snprintf(text, sizeof text, "%.*f", decimals, v);
            else std::snprintf(text, sizeof text, "%.3g", v);
            marks.push_back({at, text});
        }
    }
    marks.push_back({1.0, highText});
    return marks;
}

std::vector<ScaleMark> logScaleMarks(double low, double high)
{
    std::string lowText, highText;
    endTexts(low, high, &lowText, &highText);
    // An end at a power of ten reads as the powers between.
    auto powerText = [](double v, std::string* text) {
        const double power = std::round(std::log10(v));
        if (std::fabs(power) < 300 && std::fabs(v / std::pow(10.0, power) - 1.0) < 1e-12)
            *text = stepText(1, static_cast<int>(power));
    };
    if (low > 0.0 && high > low) {
        powerText(low, &lowText);
        powerText(high, &highText);
    }
    const double from = std::log10(low);
    const double decades = std::log10(high) - from;
    if (!(low > 0.0) || !std::isfinite(decades) || !(decades > 0.0)) return {{0.0, lowText}, {1.0, highText}};

    // Candidates for a text in the order they are taken: the powers of ten
    // (every stride-th), then the steps 5 and 2; each only where it keeps
    // its distance from the ends and from the texts taken before.
    struct Mark {
        double at;
        int step, power;
        bool text;
    };
    std::vector<Mark> marks;
    int stride = 1;
    for (int s : {1, 2, 5, 10, 20, 50, 100})
        if (decades / s <= MOST_LABELLED_DECADES || s == 100) {
            stride = s;
            break;
        }
    const int firstPower = static_cast<int>(std::floor(from));
    const int lastPower = static_cast<int>(std::ceil(from + decades));
    auto atOf = [from, decades](int step, int power) { return (std::log10(step) + power - from) / decades; };
    auto place = [&](int step, int power) {
        const double at = atOf(step, power);
        if (!(at > 0.0 && at < 1.0)) return;
        bool room = at >= LOG_TEXT_GAP && at <= 1.0 - LOG_TEXT_GAP;
        for (const Mark& m : marks) room = room && (!m.text || std::fabs(m.at - at) >= LOG_TEXT_GAP);
        marks.push_back({at, step, power, room});
    };
    for (int p = firstPower; p <= lastPower; ++p)
        if (p % stride == 0) place(1, p);
    if (stride == 1)
        for (int step : {5, 2})
            for (int p = firstPower; p <= lastPower; ++p) place(step, p);
    int texts = 0;
    for (const Mark& m : marks) texts += m.text;

    std::vector<ScaleMark> result{{0.0, lowText}};
    if (texts < 2 && decades < 1.0) {
        // Too short a scale for the powers and their steps: round values, where they lie on it.
        for (const ScaleMark& m : scaleMarks(low, high)) {
            if (m.at == 0.0 || m.at == 1.0) continue;
            const double at = (std::log10(low + m.at * (high - low)) - from) / decades;
            if (at >= LOG_TEXT_GAP && at <= 1.0 - LOG_TEXT_GAP) result.push_back({at, m.text});
        }
    } else {
        for (const Mark& m : marks) result.push_back({m.at, m.text ? stepText(m.step, m.power) : ""});
        // The other steps of each decade with room for them, without a text.
        if (stride == 1 && 1.0 / decades >= LOG_STEPS_DECADE)
            for (int p = firstPower; p <= lastPower; ++p)
                for (int step : {3, 4, 6, 7, 8, 9}) {
                    const double at = atOf(step, p);
                    if (at > 0.0 && at < 1.0) result.push_back({at, ""});
                }
        // Where there are many decades, the powers between those with a text.
        if (stride > 1)
            for (int p = firstPower; p <= lastPower; ++p) {
                const double at = atOf(1, p);
                if (p % stride != 0 && at > 0.0 && at < 1.0) result.push_back({at, ""});
            }
    }
    std::sort(result.begin() + 1, result.end(),
              [](const ScaleMark& a, const ScaleMark& b) { return a.at < b.at; });
    result.push_back({1.0, highText});
    return result;
}

LegendLayout legendLayout(int width, int height, double low, double high, int frame, int lastFrame,
                          const std::string& quantity, bool noValues, bool log, bool fromSmallest)
{
    LegendLayout l;
    l.font = fontFor(height, &l.textHeight);
    const double scale = std::max(1.0, static_cast<double>(height) / SIZE_OF_ONE);
    auto px = [scale](double base) { return static_cast<int>(std::lround(base * scale)); };

    l.barRight = width - px(12);
    l.barLeft = l.barRight - px(14);
    const int barHeight = height * 2 / 5;
    l.barBottom = (height - barHeight) / 2;
    l.barTop = l.barBottom + barHeight;
    l.tickLength = px(4);
    l.labelRight = l.barLeft - l.tickLength - px(3);
    if (noValues) l.noValuesText = "keine Werte";
    for (const ScaleMark& m : noValues ? std::vector<ScaleMark>{} : log ? logScaleMarks(low, high) : scaleMarks(low, high)) {
        // The top mark on the bar's last row of pixels, not above it.
        const int y = l.barBottom + static_cast<int>(std::lround(m.at * (barHeight - 1)));
        l.ticks.push_back({y, m.text});
    }

    l.swatchRight = l.barRight;
    l.swatchLeft = l.barLeft;
    l.swatchTop = l.barBottom - px(12);
    l.swatchBottom = l.swatchTop - (l.barRight - l.barLeft);
    l.swatchText = "kein Wert";
    l.heading = quantity;
    l.headingY = l.barTop + px(8);
    char text[64];
    std::snprintf(text, sizeof text, "Frame %d / %d", frame, lastFrame);
    l.frameText = text;
    l.frameY = height - px(8) - l.textHeight;
    if (log) {
        l.notes.push_back("logarithmisch");
        if (fromSmallest) l.notes.push_back("ab kleinstem Wert > 0");
    }
    for (size_t k = 0; k < l.notes.size(); ++k)
        l.noteY.push_back(l.swatchBottom - px(6) - l.textHeight - static_cast<int>(k) * (l.textHeight + px(6)));

    int widest = textWidth(l.font, l.heading) - (l.barRight - l.labelRight);
    for (const LegendLayout::Tick& t : l.ticks) widest = std::max(widest, textWidth(l.font, t.text));
    widest = std::max(widest, textWidth(l.font, l.swatchText));
    widest = std::max(widest, textWidth(l.font, l.noValuesText) - (l.barRight - l.labelRight));
    for (const std::string& note : l.notes)
        widest = std::max(widest, textWidth(l.font, note) - (l.barRight - l.labelRight));
    l.backLeft = l.labelRight - widest - px(4);
    l.backRight = std::min(width, l.barRight + px(4));
    l.backBottom = (l.noteY.empty() ? l.swatchBottom : l.noteY.back()) - px(4);
    l.backTop = l.headingY + l.textHeight + px(6);
    return l;
}

LegendLayout viewerLegendLayout(int width, int height)
{
    return legendLayout(width, height, colourScaleLow(), colourScaleHigh(), currentFrame, frameCount, legendQuantity,
                        !fixedColourRange && storeHasNoValue(), logScale, logScaleFromSmallestPositive());
}

void drawLegend()
{
    const int width = glutGet(GLUT_WINDOW_WIDTH);
    const int height = glutGet(GLUT_WINDOW_HEIGHT);
    const LegendLayout l = viewerLegendLayout(width, height);

    beginOverlayShapes(width, height);

    // A light ground keeps the texts readable over the scene.
    glColor4f(1.0f, 1.0f, 1.0f, BACKGROUND_ALPHA);
    glRecti(l.backLeft, l.backBottom, l.backRight, l.backTop);
    if (l.noValuesText.empty()) drawBar(l, colourMap);
    drawSwatch(l);

    endOverlayShapes();

    const int centre = l.textHeight / 2;
    for (const LegendLayout::Tick& t : l.ticks)
        if (!t.text.empty()) drawRightAligned(l, t.text, l.labelRight, t.y - centre);
    drawRightAligned(l, l.swatchText, l.labelRight, (l.swatchBottom + l.swatchTop) / 2 - centre);
    if (!l.noValuesText.empty()) drawRightAligned(l, l.noValuesText, l.barRight, (l.barBottom + l.barTop) / 2 - centre);
    drawRightAligned(l, l.heading, l.barRight, l.headingY);
    drawRightAligned(l, l.frameText, l.barRight, l.frameY);
    for (size_t k = 0; k < l.notes.size(); ++k) drawRightAligned(l, l.notes[k], l.barRight, l.noteY[k]);

    endOverlay();
}
