#include "export/movie_rate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/streakline_reader.h"

namespace {

// The header line is looked for in so much of the file at most; a first
// line longer than that is no header a simulation writes.
constexpr size_t HEADER_BYTES_LOOKED_AT = size_t{1} << 20;

// The first line of the regular file, up to its LF; false when it is no
// regular file or cannot be read.
bool firstLine(const std::string& file, std::vector<char>* line)
{
    struct stat st;
    // A pipe is not opened at all: opening it would wait for its writer.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const size_t block = 64 << 10;
    while (ok && line->size() < HEADER_BYTES_LOOKED_AT) {
        const size_t held = line->size();
        line->resize(held + block);
        const ssize_t n = ::pread(fd, line->data() + held, block, static_cast<off_t>(held));
        if (n < 0) {
            ok = false;
            break;
        }
        line->resize(held + static_cast<size_t>(n));
        const void* lf = std::memchr(line->data() + held, '\n', static_cast<size_t>(n));
        if (lf != nullptr) {
            line->resize(static_cast<size_t>(static_cast<const char*>(lf) - line->data()));
            break;
        }
        if (n == 0) break;
    }
    ::close(fd);
    return ok;
}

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
    std::vector<char> line;
    if (!firstLine(options.streakFile, &line)) return MovieRate{};
    return fileMovieRate(scanHeader(line.data(), line.data() + line.size()).timeStep, options.stride);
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
