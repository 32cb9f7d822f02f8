#include "state/timebar_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int SIZE_OF_ONE = 550;  // window height at which the bar has its base sizes, pixels

// The round numbers 1, 2, 5, 10, 20, 50, ... in turn.
long long nextRound(long long v)
{
    long long power = 1;
    while (v >= power * 10) power *= 10;
    const long long mantissa = v / power;
    return (mantissa == 1 ? 2 : mantissa == 2 ? 5 : 10) * power;
}

}  // namespace

TimebarGeometry timebarGeometry(int width, int height)
{
    TimebarGeometry g;
    // Larger windows get larger letters, at the heights the legend changes its font.
    if (height < 800) {
        g.textSize = 0;
        g.digitHeight = 9;
    } else if (height < 1400) {
        g.textSize = 1;
        g.digitHeight = 13;
    } else {
        g.textSize = 2;
        g.digitHeight = 17;
    }
    const double scale = std::max(1.0, static_cast<double>(height) / SIZE_OF_ONE);
    auto px = [scale](double base) { return static_cast<int>(std::lround(base * scale)); };

    g.margin = px(4);
    g.trackLeft = px(8);
    g.trackRight = std::max(g.trackLeft + 1, width - px(16));
    g.markerHalfWidth = px(2);
    g.trailingColumn = g.trackRight + px(2) + g.markerHalfWidth;
    g.tickLength = px(4);
    g.minorTickLength = px(2);
    g.minTickGap = px(6);
    g.labelGap = px(8);

    // From the bottom up: tick labels, ticks, the track with the marker
    // across it, the frame and time above the marker.
    g.labelBaseline = px(3);
    const int tickBottom = g.labelBaseline + g.digitHeight + px(3);
    g.trackBottom = tickBottom + g.tickLength;
    g.trackTop = g.trackBottom + px(6);
    g.markerBottom = g.trackBottom - px(3);
    g.markerTop = g.trackTop + px(3);
    g.readoutBaseline = g.markerTop + px(3);
    g.barTop = g.readoutBaseline + g.digitHeight + px(4);
    return g;
}

// Frame k of n lies k / (n - 1) of the way from the track's first column to
// its last, rounded to the nearest column; a column gives the frame nearest
// to it, so that the marker of each frame lies on the columns that give it.
int timebarMarkerColumn(const TimebarGeometry& g, int frame, int frameCount)
{
    if (frameCount > 0 && frame >= frameCount) return g.trailingColumn;
    const long long last = g.trackRight - 1 - g.trackLeft;  // the last column, from the first
    const long long frames = frameCount - 1LL;
    if (frames <= 0) return g.trackLeft;
    return g.trackLeft + static_cast<int>((2LL * std::max(frame, 0) * last + frames) / (2 * frames));
}

int timebarFrameAtColumn(const TimebarGeometry& g, int x, int frameCount)
{
    const long long last = g.trackRight - 1 - g.trackLeft;
    const long long frames = frameCount - 1LL;
    if (frames <= 0 || last <= 0) return 0;
    const long long column = std::clamp(x, g.trackLeft, g.trackRight - 1) - g.trackLeft;
    return static_cast<int>((2 * column * frames + last) / (2 * last));
}

bool onTimebar(const TimebarGeometry& g, int x, int y, int width, int height)
{
    const int row = height - 1 - y;
    return x >= 0 && x < width && row >= 0 && row < g.barTop;
}

TimebarTicks timebarTicks(int frameCount, int trackWidth, int minTickGap, int labelWidth)
{
    TimebarTicks t;
    if (frameCount <= 0) return t;
    const long long n = frameCount;
    const long long w = std::max(trackWidth, 1);
    // A step of n frames or more leaves frame 0 the only tick, whatever the gap.
    long long step = 1;
    while (step * w < static_cast<long long>(minTickGap) * n && step < n) step = nextRound(step);
    long long label = step;
    while ((label % step != 0 || label * w < static_cast<long long>(labelWidth) * n) && label < n)
        label = nextRound(label);
    if (label % step != 0) label = step * ((label + step - 1) / step);
    t.step = step;
    t.labelStep = label;
    return t;
}
