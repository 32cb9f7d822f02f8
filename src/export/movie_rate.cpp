#include "export/movie_rate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "data/streak_input.h"

namespace {

// The header line is looked for in so much of the file at most; a first
// line longer than that is no header a simulation writes.
constexpr uint64_t HEADER_BYTES_LOOKED_AT = uint64_t{1} << 20;

}  // namespace

MovieRate fileMovieRate(float headerTimeStep, int stride)
{
    MovieRate rate;
    rate.timeStep = headerTimeStep;
    rate.stride = stride;
    const double perSecond = 1.0 / (static_cast<double>(stride) * static_cast<double>(headerTimeStep));
    // Rounded to the nearest, halves up: [0.5, 120.5) gives 1 ... 120.
    if (perSecond >= SLOWEST_FILE_FPS - 0.5 && perSecond < FASTEST_FILE_FPS + 0.5) {
        rate.source = MovieRate::file;
        rate.fps = static_cast<int>(std::lround(perSecond));
    } else {
        rate.source = MovieRate::standard;
        rate.fps = STANDARD_MOVIE_FPS;
    }
    return rate;
}

MovieRate movieRateBeforeReading(const ExportOptions& options)
{
    if (options.fpsGiven) {
        MovieRate rate;
        rate.source = MovieRate::given;
        rate.fps = options.fps;
        return rate;
    }
    StreakHeader header;
    if (!peekStreakHeader(options.streakFile, HEADER_BYTES_LOOKED_AT, header)) return MovieRate{};
    return fileMovieRate(header.timeStep, options.stride);
}

std::string movieSummary(const std::string& movieFile, int pictures, const MovieRate& rate)
{
    char text[256];
    std::snprintf(text, sizeof text, "%d Bilder, %d Bilder/s", pictures, rate.fps);
    std::string summary = "# Film " + movieFile + " geschrieben: " + text;
    // Which frames of the file the movie plays at its speed.
    std::string frames;
    if (rate.stride > 1) frames = ", jeder " + std::to_string(rate.stride) + ". Frame";
    const double dt = rate.timeStep;
    switch (rate.source) {
    case MovieRate::given:
    case MovieRate::unknown:
        break;
    case MovieRate::file:
        std::snprintf(text, sizeof text, " wie in der Datei (dt: %fs%s)", dt, frames.c_str());
        summary += text;
        break;
    case MovieRate::standard:
        std::snprintf(text, sizeof text, " (Vorgabe: mit dt: %fs%s gibt die Datei keine Rate von %d bis %d Bildern/s)",
                      dt, frames.c_str(), SLOWEST_FILE_FPS, FASTEST_FILE_FPS);
        summary += text;
        break;
    }
    return summary + "\n";
}
