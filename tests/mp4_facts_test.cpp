// The facts the join reads from an MP4 file's boxes, against ffprobe's on
// the same files: movies of the sizes, rates, pixel formats and layouts
// ffmpeg writes, each either read as ffprobe reads it or left to ffprobe.
#include <gtest/gtest.h>

#include <map>

#include "export/mp4_facts.h"
#include "process.h"

using namespace testsupport;

namespace {

// Asks a shell, since "command -v" is built into it and is no program of its own; it exits with 0
// just when the name is found. The name goes into the command unquoted, so pass a plain program
// name.
bool installed(const std::string& program)
{
    return runProcess({"sh", "-c", "command -v " + program}).exitStatus == 0;
}

// ffprobe's facts, as the join asks for them.
std::map<std::string, std::string> ffprobeFacts(const std::string& file)
{
    // "-count_packets" is what fills nb_read_packets, and "v:0" limits the count to the first
    // video stream, which in with-sound.mp4 comes after the sound. The "file:" before the path
    // keeps a colon in it from being taken for a protocol.
    const RunResult r = runProcess({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                    "-show_entries",
                                    "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_packets:format_tags="
                                    "comment",
                                    "-of", "default=noprint_wrappers=1", "file:" + file});
    std::map<std::string, std::string> field;
    for (size_t at = 0; at < r.out.size();) {
        // A last line without a newline ends at the end of the output, and the step to end + 1
        // then leaves the loop.
        const size_t end = std::min(r.out.find('\n', at), r.out.size());
        const std::string line = r.out.substr(at, end - at);
        // Splits at the first '=' only, so "TAG:comment=a=b" gives the value "a=b". Lines without
        // one are passed over.
        if (const size_t equals = line.find('='); equals != std::string::npos)
            field[line.substr(0, equals)] = line.substr(equals + 1);
        at = end + 1;
    }
    return field;
}

TEST(Mp4Facts, WhatTheBoxesTellIsWhatFfprobeTellsOrIsLeftToIt)
{
    if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    // The output file goes last, because ffmpeg applies options to the file named after them. A
    // failed run is recorded but does not end the test.
    const auto make = [&](const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(dir.file(name));
        const RunResult r = runProcess(argv);
        EXPECT_EQ(r.exitStatus, 0) << name << ": " << r.err;
    };
    // The test source has no end of its own, so "-frames:v" is what stops the encoding.
    const auto video = [](const std::string& size, const std::string& rate, int frames) {
        return std::vector<std::string>{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate, "-frames:v",
                                        std::to_string(frames), "-c:v", "libx264"};
    };
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const std::string comment = "quirlwerk-export Teil 1 von 3; Auswahl 0 bis 119 je 1, 120 Bilder; Ansicht c77f447d";
    // H.264 codes whole blocks of 16 pixels: 450x550 is stored as 464x560 and cropped, and the
    // size compared is the cropped one.
    const struct {
        const char* name;  // the file, and what it is
        std::vector<std::string> args;
        bool readHere;     // whether the boxes are read, or left to ffprobe
    } cases[] = {
        {"piece.mp4", with(video("450x550", "20", 12), {"-pix_fmt", "yuv420p", "-crf", "18", "-metadata",
                                                        "comment=" + comment}),
         true},
        {"small-slow.mp4", with(video("200x120", "3", 5), {"-pix_fmt", "yuv420p"}), true},
        {"full-colour.mp4", with(video("101x75", "25", 4), {"-pix_fmt", "yuv444p"}), true},
        {"half-colour.mp4", with(video("64x48", "24", 3), {"-pix_fmt", "yuv422p"}), true},
        {"full-range.mp4", with(video("64x48", "20", 3), {"-pix_fmt", "yuvj420p"}), true},
        {"ntsc-rate.mp4", with(video("64x48", "30000/1001", 6), {"-pix_fmt", "yuv420p"}), true},
        {"baseline.mp4", with(video("96x64", "20", 6), {"-pix_fmt", "yuv420p", "-profile:v", "baseline"}), true},
        {"moov-first.mp4", with(video("96x64", "20", 6), {"-pix_fmt", "yuv420p", "-movflags", "+faststart"}), true},
        {"with-sound.mp4",
         {"-f", "lavfi", "-i", "sine=duration=0.3", "-f", "lavfi", "-i", "testsrc2=size=96x64:rate=20", "-map", "0:a",
          "-map", "1:v", "-t", "0.3", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"},
         true},
        {"ten-bits.mp4", with(video("64x48", "20", 3), {"-pix_fmt", "yuv420p10le"}), false},
        {"other-codec.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=20", "-frames:v", "3", "-c:v", "mpeg4"},
         false},
        {"fragmented.mp4", with(video("64x48", "20", 6), {"-pix_fmt", "yuv420p", "-movflags",
                                                          "frag_keyframe+empty_moov"}),
         false},
        {"piece.mkv", with(video("64x48", "20", 3), {"-pix_fmt", "yuv420p", "-metadata", "comment=" + comment}), false},
        {"quicktime.mov", with(video("64x48", "20", 3), {"-pix_fmt", "yuv420p", "-metadata", "comment=" + comment}),
         false},
    };
    // These come first, since the joined and the cut file below are made from piece.mp4.
    for (const auto& c : cases) make(c.name, c.args);
    // Two pieces copied into one, as the join does; a piece cut short; no movie.
    writeFile(dir.file("list.txt"), "file '" + dir.file("piece.mp4") + "'\nfile '" + dir.file("piece.mp4") + "'\n");
    // "-safe 0" lets the list name absolute paths, and "-map_metadata -1" drops the piece's
    // comment, so this is also a movie to be read without one.
    make("joined.mp4", {"-f", "concat", "-safe", "0", "-i", dir.file("list.txt"), "-c", "copy", "-map_metadata", "-1"});
    const std::string whole = readFile(dir.file("piece.mp4"));
    // Without faststart ffmpeg puts the moov box at the end, so the missing 200 bytes are taken
    // from the very box that holds the facts.
    writeFile(dir.file("cut.mp4"), whole.substr(0, whole.size() - 200));
    writeFile(dir.file("text.mp4"), "no movie at all\n");

    std::vector<std::pair<std::string, bool>> files;
    for (const auto& c : cases) files.emplace_back(c.name, c.readHere);
    // none.mp4 is never written: a file that cannot be opened has to be refused too.
    files.insert(files.end(), {{"joined.mp4", true}, {"cut.mp4", false}, {"text.mp4", false}, {"none.mp4", false}});
    for (const auto& [name, readHere] : files) {
        Mp4VideoFacts m;
        const bool read = readMp4VideoFacts(dir.file(name), &m);
        EXPECT_EQ(read, readHere) << name;
        // A wrong verdict is already recorded above, and facts are compared only where they were
        // both expected and read.
        if (!read || !readHere) continue;
        std::map<std::string, std::string> f = ffprobeFacts(dir.file(name));
        // Compared apart from the text below, where no comment and an empty one both show as "[]".
        // It must stay ahead of f["TAG:comment"], which would insert the missing key and make the
        // count 1.
        EXPECT_EQ(m.hasComment, f.count("TAG:comment") > 0) << name;
        const std::string expected = f["width"] + "x" + f["height"] + " " + f["r_frame_rate"] + " " +
                                     f["codec_name"] + "/" + f["pix_fmt"] + " " + f["nb_read_packets"] + " [" +
                                     f["TAG:comment"] + "]";
        // The rate is compared as text, so it has to be spelt as ffprobe spells it: piece.mp4
        // gives "450x550 20/1 h264/yuv420p 12 [...]", with "20/1" and not "20".
        const std::string observed = std::to_string(m.width) + "x" + std::to_string(m.height) + " " + m.rate + " " +
                                     m.format + " " + std::to_string(m.pictures) + " [" + m.comment + "]";
        EXPECT_EQ(observed, expected) << name;
    }
}

}  // namespace
