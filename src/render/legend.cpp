#include "render/legend.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/frame_store.h"
#include "render/colour_ramp.h"
#include "render/text_overlay.h"
#include "state/presentation.h"
#include "state/viewer_state.h"

namespace {

constexpr int BAR_STEPS = 64;  // bands of the bar, each shaded between two ramp colours
constexpr int SIZE_OF_ONE = 550;  // window height at which the legend has its base sizes
constexpr float BACKGROUND_ALPHA = 0.75f;  // of the white ground behind the legend

// The font for a window of height pixels: larger windows, larger letters.
void* fontFor(int height, int* digitHeight)
{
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

void drawBar(const LegendLayout& l)
{
    glBegin(GL_QUAD_STRIP);
    for (int k = 0; k <= BAR_STEPS; ++k) {
        const double n = static_cast<double>(k) / BAR_STEPS;
        const int y = l.barBottom + static_cast<int>(std::lround(n * (l.barTop - l.barBottom)));
        const RampColour c = rampColourAt(n);
        glColor3f(c.red, c.green, c.blue);
        glVertex2i(l.barLeft, y);
        glVertex2i(l.barRight, y);
    }
    glEnd();
    glColor3f(0.0f, 0.0f, 0.0f);
    drawOutline(l.barLeft, l.barBottom, l.barRight, l.barTop);
    glBegin(GL_LINES);
    for (const LegendLayout::Tick& t : l.ticks) {
        glVertex2f(static_cast<float>(l.barLeft - l.tickLength), static_cast<float>(t.y) + 0.5f);
        glVertex2f(static_cast<float>(l.barLeft), static_cast<float>(t.y) + 0.5f);
    }
    glEnd();
}

void drawSwatch(const LegendLayout& l)
{
    glColor3f(NO_VALUE_COLOUR.red, NO_VALUE_COLOUR.green, NO_VALUE_COLOUR.blue);
    glRecti(l.swatchLeft, l.swatchBottom, l.swatchRight, l.swatchTop);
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
    // The ends with three significant digits, more where they would read alike.
    char text[64];
    std::string lowText, highText;
    for (int digits = 3; digits <= 17 && lowText == highText; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, low);
        lowText = text;
        std::snprintf(text, sizeof text, "%.*g", digits, high);
        highText = text;
    }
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

LegendLayout legendLayout(int width, int height, double low, double high, int frame, int lastFrame,
                          const std::string& quantity, bool noValues)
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
    for (const ScaleMark& m : noValues ? std::vector<ScaleMark>{} : scaleMarks(low, high)) {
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

    int widest = textWidth(l.font, l.heading) - (l.barRight - l.labelRight);
    for (const LegendLayout::Tick& t : l.ticks) widest = std::max(widest, textWidth(l.font, t.text));
    widest = std::max(widest, textWidth(l.font, l.swatchText));
    widest = std::max(widest, textWidth(l.font, l.noValuesText) - (l.barRight - l.labelRight));
    l.backLeft = l.labelRight - widest - px(4);
    l.backRight = std::min(width, l.barRight + px(4));
    l.backBottom = l.swatchBottom - px(4);
    l.backTop = l.headingY + l.textHeight + px(6);
    return l;
}

LegendLayout viewerLegendLayout(int width, int height)
{
    return legendLayout(width, height, colourScaleLow(), colourScaleHigh(), currentFrame, frameCount, legendQuantity,
                        !fixedColourRange && storeHasNoValue());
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
    if (l.noValuesText.empty()) drawBar(l);
    drawSwatch(l);

    endOverlayShapes();

    const int centre = l.textHeight / 2;
    for (const LegendLayout::Tick& t : l.ticks) drawRightAligned(l, t.text, l.labelRight, t.y - centre);
    drawRightAligned(l, l.swatchText, l.labelRight, (l.swatchBottom + l.swatchTop) / 2 - centre);
    if (!l.noValuesText.empty()) drawRightAligned(l, l.noValuesText, l.barRight, (l.barBottom + l.barTop) / 2 - centre);
    drawRightAligned(l, l.heading, l.barRight, l.headingY);
    drawRightAligned(l, l.frameText, l.barRight, l.frameY);

    endOverlay();
}
