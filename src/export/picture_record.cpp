/*
 * Builds the text that ties an exported picture to its settings and data, and compares it with the
 * text kept in a PNG. A frame's record puts the frame number before the part shared by the whole
 * view and a check sum of the frame's points after it. Array order and wording belong to the
 * format: changing either makes pictures already exported count as different.
 */
#include "export/picture_record.h"

#include <zlib.h>

#include <charconv>
#include <cstdio>

#include "app/picture_saving.h"
#include "app/png_file.h"
#include "data/control_curve.h"
#include "data/frame_store.h"
#include "data/frames_on_demand.h"

namespace {

template <typename T>
std::string exactText(T v)
{
    // Without a precision, to_chars writes a floating-point value as the shortest text that reads
    // back the same, so neighbouring values stay distinct.
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

template <typename Array>
uLong addToSum(uLong sum, const Array& a)
{
    // crc32 takes at most 4 GB at once.
    const auto* bytes = reinterpret_cast<const Bytef*>(a.data());
    size_t left = a.size() * sizeof a[0];
    // Chaining the pieces gives the same sum as one pass: 2.5 GiB go in as 1, 1 and 0.5 GiB. An
    // empty array leaves the sum unchanged.
    for (const size_t most = 1u << 30; left > 0;) {
        const size_t n = left < most ? left : most;
        sum = crc32(sum, bytes, static_cast<uInt>(n));
        bytes += n;
        left -= n;
    }
    return sum;
}

std::string hex(uLong sum)
{
    char text[16];
    // The mask and padding give eight digits even where uLong has 64 bits: 0x1a2b becomes
    // 00001a2b.
    std::snprintf(text, sizeof text, "%08lx", sum & 0xFFFFFFFFul);
    return text;
}

}  // namespace

std::string viewRecord(int width, int height)
{
    // The options the viewer's s key prints for the picture, without the
    // frame and without the control curve's name, whose samples follow.
    const std::vector<std::string> options = exportPictureOptions(0, width, height);
    std::string record;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--first" || options[i] == "--last" || options[i] == "--curve") {
            // Steps over the option's value; the loop's own increment then passes on to the next
            // option.
            ++i;
            continue;
        }
        record += (record.empty() ? "" : " ") + options[i];
    }
    uLong curve = addToSum(addToSum(crc32(0, nullptr, 0), curveT), curveZ);
    record += "; dt " + exactText(timeStep) + " T " + exactText(stirrerPeriod) + "; Werte " + exactText(valueMin) +
              " bis " + exactText(valueMax) + "; " + std::to_string(frameCount) + " Frames; Steuerkurve " +
              std::to_string(curveT.size()) + " Paare CRC-32 " + hex(curve);
    return record;
}

std::string pictureRecord(int frame, int width, int height)
{
    frameNeeded(frame);
    uLong points = crc32(0, nullptr, 0);
    points = addToSum(points, frameStreakNo[frame]);
    points = addToSum(points, frameX[frame]);
    points = addToSum(points, frameY[frame]);
    points = addToSum(points, frameZ[frame]);
    points = addToSum(points, frameValue[frame]);
    return "Frame " + std::to_string(frame) + " " + viewRecord(width, height) + "; " +
           std::to_string(frameX[frame].size()) + " Punkte CRC-32 " + hex(points);
}

std::string viewChecksum(int width, int height)
{
    const std::string view = viewRecord(width, height);
    return hex(crc32(0, reinterpret_cast<const Bytef*>(view.data()), static_cast<uInt>(view.size())));
}

bool pictureAlreadyThere(const std::string& path, const std::string& record, int width, int height,
                         std::vector<unsigned char>* rgb)
{
    std::string text;
    int w = 0, h = 0;
    // The read must come first, as it fills text, w and h. On a mismatch rgb may already have been
    // written.
    return readPngFile(path, PICTURE_RECORD_KEYWORD, &text, &w, &h, rgb) && text == record && w == width &&
           h == height;
}
