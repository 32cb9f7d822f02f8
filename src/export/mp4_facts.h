// What the boxes of an MP4 file tell of its first video track, read here
// without running ffprobe: the join probes every piece of a job array, and
// a program started for each costs more than the rest of the join on one
// core.  Only what this reads wholly and surely counts; anything else (no
// MP4, a file cut short, a codec or a layout it does not know) is left to
// ffprobe.
#pragma once

#include <string>

// The facts as ffprobe gives them for the first video stream.
struct Mp4VideoFacts {
    int width = 0, height = 0;  // pixels
    std::string rate;           // frames a second as a reduced fraction, "20/1"
    std::string format;         // codec and pixels, "h264/yuv420p"
    long pictures = 0;          // the track's samples, one a packet
    bool hasComment = false;
    std::string comment;        // the file's comment in its metadata
};

// False where the file is none that this reads wholly.
bool readMp4VideoFacts(const std::string& path, Mp4VideoFacts* facts);
