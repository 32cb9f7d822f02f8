#include "input/play_speed.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "data/console_text.h"
#include "state/presentation.h"
#include "state/timebar_state.h"
#include "state/viewer_state.h"

namespace {

constexpr double MIN_PACED_RATE = 1.0;  // frames a second that - halves down to
// Unpaced and never measured: half the highest rate.
constexpr double UNMEASURED_RATE = MAX_FRAMES_PER_SECOND;

// The times of the latest unpaced steps, a ring.  Twice the highest rate
// is enough: more steps than that in a second halve to the highest rate.
std::array<StepClock::time_point, 2 * static_cast<int>(MAX_FRAMES_PER_SECOND) + 1> stepTimes;
size_t stepsNoted = 0;  // all noted since the last forgetting; the ring holds the latest

// Changes the pacing, the animation going on at the new one (a pending
// step of the old one does nothing), and tells the line.
void pace(double rate)
{
    if (rate == framesPerSecond) return;
    setPacing(rate);
    if (rate <= 0.0) forgetPlayedSteps();  // what comes is measured afresh
    std::fflush(stdout);
    consolePuts(speedLine().c_str(), stderr);
}

}  // namespace

double fasterRate(double now)
{
    if (now <= 0.0) return now;
    return std::min(2.0 * now, MAX_FRAMES_PER_SECOND);
}

double slowerRate(double now, double measured)
{
    if (now <= 0.0) {
        const double rate = measured > 0.0 ? measured : UNMEASURED_RATE;
        return std::clamp(rate / 2.0, MIN_PACED_RATE, MAX_FRAMES_PER_SECOND);
    }
    return std::max(now / 2.0, std::min(now, MIN_PACED_RATE));
}

void notePlayedStep(StepClock::time_point at)
{
    stepTimes[stepsNoted % stepTimes.size()] = at;
    ++stepsNoted;
}

double measuredStepRate()
{
    if (stepsNoted < 2) return 0.0;
    const size_t held = std::min(stepsNoted, stepTimes.size());
    const StepClock::time_point latest = stepTimes[(stepsNoted - 1) % stepTimes.size()];
    const StepClock::time_point from = latest - std::chrono::seconds(1);
    // Back from the latest step, those within the second before it.
    size_t within = 1;
    StepClock::time_point earliest = latest;
    while (within < held) {
        const StepClock::time_point t = stepTimes[(stepsNoted - 1 - within) % stepTimes.size()];
        if (t <= from) return static_cast<double>(within);  // a whole second of steps: as many a second
        earliest = t;
        ++within;
    }
    if (held == stepTimes.size()) return static_cast<double>(held);  // more than the ring holds in a second
    const double seconds = std::chrono::duration<double>(latest - earliest).count();
    return seconds > 0.0 ? static_cast<double>(within - 1) / seconds : 0.0;
}

void forgetPlayedSteps()
{
    stepsNoted = 0;
}

void playFaster()
{
    pace(fasterRate(framesPerSecond));
}

void playSlower()
{
    pace(slowerRate(framesPerSecond, measuredStepRate()));
}

void playAtStartSpeed()
{
    pace(startFramesPerSecond);
}

void turnPlayDirection()
{
    playBackwards = !playBackwards;
    std::fflush(stdout);
    consolePuts(speedLine().c_str(), stderr);
}

std::string speedLine()
{
    const char* direction = playBackwards ? "r\xFC" "ckw\xE4rts" : "vorw\xE4rts";
    char line[128];
    if (framesPerSecond > 0.0)
        std::snprintf(line, sizeof line, "# Tempo: %g Bilder/s, %s\n", framesPerSecond, direction);
    else
        std::snprintf(line, sizeof line, "# Tempo: ohne Takt, so schnell die Bilder kommen, %s\n", direction);
    return line;
}
