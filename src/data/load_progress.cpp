// The progress line of a long load.
#include "data/load_progress.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Between two showings of the line.
constexpr std::chrono::milliseconds INTERVAL{250};

std::FILE* progressStream = nullptr;  // null: nothing is shown
uint64_t progressTotal = 0;           // bytes of the text, or of the compressed file; 0: not known
bool progressOfCompressed = false;    // the share is that of the compressed bytes read
Clock::time_point progressBegan;
std::chrono::milliseconds progressDelay{0};
std::atomic<uint64_t> bytesCounted{0};
std::atomic<uint64_t> bytesParsed{0};
std::atomic<uint64_t> compressedBytesRead{0};

std::mutex lineMutex;  // guards the two below
bool lineShown = false;
Clock::time_point lineShownAt;

void showLine(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - progressBegan).count();
    // Bytes done, and their share of the total where it is known.
    double done = 0.0;
    double share = -1.0;
    if (progressOfCompressed) {
        done = static_cast<double>(compressedBytesRead);
        if (progressTotal > 0) share = std::min(done / static_cast<double>(progressTotal), 1.0);
    } else if (progressTotal > 0) {
        share = progressShare(bytesCounted, bytesParsed, progressTotal);
        done = share * static_cast<double>(progressTotal);
    } else {
        done = static_cast<double>(bytesParsed);
    }
    char line[128];
    if (share >= 0.0)
        std::snprintf(line, sizeof line, "\r# Lese: %3.0f %% von %.0f MB, %.0f MB/s\033[K", 100.0 * share,
                      static_cast<double>(progressTotal) / 1e6, done / 1e6 / seconds);
    else
        std::snprintf(line, sizeof line, "\r# Lese: %.0f MB, %.0f MB/s\033[K", done / 1e6, done / 1e6 / seconds);
    std::fputs(line, progressStream);
    std::fflush(progressStream);
}

// Shows the line when it is due, unless another thread is showing it.
void showLineWhenDue()
{
    const std::unique_lock<std::mutex> hold(lineMutex, std::try_to_lock);
    if (!hold.owns_lock()) return;  // another thread is showing it
    const Clock::time_point now = Clock::now();
    if (now - progressBegan < progressDelay || (lineShown && now - lineShownAt < INTERVAL)) return;
    showLine(now);
    lineShown = true;
    lineShownAt = now;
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
    progressStream = stream != nullptr && ::isatty(fileno(stream)) == 1 ? stream : nullptr;
    progressTotal = totalBytes;
    progressOfCompressed = false;
    progressBegan = Clock::now();
    progressDelay = after;
    bytesCounted = 0;
    bytesParsed = 0;
    lineShown = false;
}

void progressBeginCompressed(std::FILE* stream, uint64_t fileBytes, std::chrono::milliseconds after)
{
    progressBegin(stream, fileBytes, after);
    progressOfCompressed = true;
    compressedBytesRead = 0;
}

void progressAdvance(uint64_t countedBytes, uint64_t parsedBytes)
{
    if (progressStream == nullptr || progressOfCompressed) return;
    bytesCounted += countedBytes;
    bytesParsed += parsedBytes;
    showLineWhenDue();
}

void progressRead(uint64_t bytes)
{
    if (progressStream == nullptr || !progressOfCompressed) return;
    compressedBytesRead += bytes;
    showLineWhenDue();
}

void progressEnd()
{
    if (progressStream != nullptr && lineShown) {
        std::fputs("\r\033[K", progressStream);
        std::fflush(progressStream);
    }
    progressStream = nullptr;
    lineShown = false;
}
