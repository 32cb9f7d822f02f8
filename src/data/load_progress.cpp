#include "data/load_progress.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Between two showings of the line.
constexpr std::chrono::milliseconds INTERVAL{250};

std::FILE* shownOn = nullptr;  // null: nothing is shown
uint64_t total = 0;
bool compressed = false;  // the share is that of the compressed bytes read
Clock::time_point began;
std::chrono::milliseconds delay{0};
std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> parsed{0};
std::atomic<uint64_t> compressedRead{0};

std::mutex showing;  // guards the two below
bool shown = false;
Clock::time_point lastShown;

void show(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - began).count();
    // Bytes done, and their share of the total where it is known.
    double done = 0.0;
    double share = -1.0;
    if (compressed) {
        done = static_cast<double>(compressedRead);
        if (total > 0) share = std::min(done / static_cast<double>(total), 1.0);
    } else if (total > 0) {
        share = progressShare(counted, parsed, total);
        done = share * static_cast<double>(total);
    } else {
        done = static_cast<double>(parsed);
    }
    char line[128];
    if (share >= 0.0)
        std::snprintf(line, sizeof line, "\r# Lese: %3.0f %% von %.0f MB, %.0f MB/s\033[K", 100.0 * share,
                      static_cast<double>(total) / 1e6, done / 1e6 / seconds);
    else
        std::snprintf(line, sizeof line, "\r# Lese: %.0f MB, %.0f MB/s\033[K", done / 1e6, done / 1e6 / seconds);
    std::fputs(line, shownOn);
    std::fflush(shownOn);
}

// Shows the line when it is due, unless another thread is showing it.
void showWhenDue()
{
    const std::unique_lock<std::mutex> hold(showing, std::try_to_lock);
    if (!hold.owns_lock()) return;  // another thread is showing it
    const Clock::time_point now = Clock::now();
    if (now - began < delay || (shown && now - lastShown < INTERVAL)) return;
    show(now);
    shown = true;
    lastShown = now;
}

}  // namespace

double progressShare(uint64_t countedBytes, uint64_t parsedBytes, uint64_t totalBytes)
{
    // Counting takes about an eighth of the time that parsing takes.
    return (static_cast<double>(countedBytes) + 7.0 * static_cast<double>(parsedBytes)) /
           (8.0 * static_cast<double>(totalBytes));
}

void progressBegin(std::FILE* stream, uint64_t totalBytes, std::chrono::milliseconds after)
{
    shownOn = stream != nullptr && ::isatty(fileno(stream)) == 1 ? stream : nullptr;
    total = totalBytes;
    compressed = false;
    began = Clock::now();
    delay = after;
    counted = 0;
    parsed = 0;
    shown = false;
}

void progressBeginCompressed(std::FILE* stream, uint64_t fileBytes, std::chrono::milliseconds after)
{
    progressBegin(stream, fileBytes, after);
    compressed = true;
    compressedRead = 0;
}

void progressAdvance(uint64_t countedBytes, uint64_t parsedBytes)
{
    if (shownOn == nullptr || compressed) return;
    counted += countedBytes;
    parsed += parsedBytes;
    showWhenDue();
}

void progressRead(uint64_t bytes)
{
    if (shownOn == nullptr || !compressed) return;
    compressedRead += bytes;
    showWhenDue();
}

void progressEnd()
{
    if (shownOn != nullptr && shown) {
        std::fputs("\r\033[K", shownOn);
        std::fflush(shownOn);
    }
    shownOn = nullptr;
    shown = false;
}
