// quirlwerk-export as a task of a job array: the share of the frames each
// task finds (--chunk K/N, and K and N from SLURM's variables), the pieces
// of the movie and their join (--join-movie) with its refusals, and exports
// that pass over the pictures already made (--skip-existing).  The shares
// and the checks of a set of pieces without a window; then the real
// program, whose pictures must be byte for byte those of one export.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "export/export_options.h"
#include "export/frame_share.h"
#include "export/movie_join.h"
#include "process.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Checks the sharing out of an export's frames in two stages. The first calls the library's
// functions directly, with small models and hand-made facts giving what is expected; the second
// starts the built program as a child process and judges it by exit status, its two output streams
// and the files left on disk. Each test of the second stage gets a new folder with the same two
// input files, and relative names in arguments and messages are resolved there. Movie checks need
// ffmpeg and ffprobe and are skipped without them. The German messages are compared as single-byte
// Latin-1 text, hence the hex escapes.
const std::string EXPORT = QUIRLWERK_EXPORT_BINARY;

// ---------------------------------------------------------------------------
// The shares, without a window.

// The frames a selection names, in order: an independent model of FrameRange.
std::vector<int> framesOf(int first, int last, int stride)
{
    // The last frame need not be hit: 1 to 60 by 7 gives 1, 8, ... 57, nine frames. That the list
    // is built by plain stepping matters, since it has to check the range arithmetic without
    // sharing it.
    std::vector<int> frames;
    for (int f = first; f <= last; f += stride) frames.push_back(f);
    return frames;
}

// Joins the shares of one split again and compares them with the whole selection, so a gap, an
// overlap or a wrong order shows as a differing list. Example: 3 to 97 by 2 has 48 pictures; in 7
// shares the formula gives (48 - 0 + 6) / 7 = 7 for share 0, still 7 for share 5, and 48 / 7 = 6
// for share 6.
TEST(ExportShares, ConsecutiveSharesTileTheSelectionTheFirstOnesOneLonger)
{
    const struct {
        int first, last, stride;
    } selections[] = {{0, 0, 1}, {0, 9, 1}, {0, 119, 1}, {3, 97, 2}, {5, 5, 7}, {0, 999, 1}, {1, 60, 7}};
    for (const auto& s : selections) {
        const std::vector<int> all = framesOf(s.first, s.last, s.stride);
        const int pictures = static_cast<int>(all.size());
        // The last two counts depend on the selection: one picture per share, and five shares more
        // than there are pictures, so that empty shares occur with each selection. A count may
        // come up twice, which does no harm.
        for (int count : {1, 2, 3, 4, 7, 12, 13, pictures, pictures + 5}) {
            std::vector<int> joined;
            for (int k = 0; k < count; ++k) {
                const FrameShare share = shareOfFrames(FrameRange{s.first, s.last, s.stride}, k, count);
                // ceil((C - k) / N): the shares of C pictures, the first C mod N one longer.
                const int expected = (pictures - k + count - 1) / count;
                const std::string name = "share " + std::to_string(k) + "/" + std::to_string(count) + " of " +
                                         std::to_string(s.first) + ".." + std::to_string(s.last) + " every " +
                                         std::to_string(s.stride);
                // An assertion that ends the test, because the frames gathered below would mean
                // nothing once a share has the wrong size.
                ASSERT_EQ(share.pictures, expected) << name;
                // An empty share is judged by its picture count alone; its frame range is not
                // looked at, so callers should ask for the count first.
                if (share.pictures == 0) continue;
                EXPECT_EQ(share.frames.count(), share.pictures) << name;
                EXPECT_EQ(share.frames.stride, s.stride) << name;
                // Steps with the share's own first, last and stride rather than the selection's,
                // so the range must be right by itself and not just in its count.
                for (int f = share.frames.first; f <= share.frames.last; f += share.frames.stride) joined.push_back(f);
            }
            EXPECT_EQ(joined, all) << count << " shares of " << s.first << ".." << s.last << " every " << s.stride;
        }
    }
}

// One value of --chunk and what must come of it. An empty error means the value is read and index
// and count are compared; with an error the two numbers are placeholders that no check looks at.
struct ChunkCase {
    const char* value;
    int index, count;    // when read
    std::string error;  // the whole message, when refused
};

TEST(ExportShares, ChunkTakesKOfNFromZeroOrSlurmAndRefusesTheRest)
{
    // The common start of the refusals, to which a case adds its value in quotes. 12/12 has a
    // message of its own, since it is well formed and merely counts from one instead of zero.
    const std::string expected = "--chunk erwartet K/N, den Teil K (ab 0) von N Teilen, etwa 0/12, oder slurm, nicht ";
    const ChunkCase cases[] = {
        {"0/1", 0, 1, ""},
        {"3/12", 3, 12, ""},
        {"11/12", 11, 12, ""},
        {"+2/3", 2, 3, ""},
        {"12/12", 0, 0, "--chunk 12/12: K z\xE4hlt ab 0, der letzte von 12 Teilen ist 11/12"},
        {"0/0", 0, 0, expected + "\"0/0\""},
        {"-1/4", 0, 0, expected + "\"-1/4\""},
        {"3", 0, 0, expected + "\"3\""},
        {"3/", 0, 0, expected + "\"3/\""},
        {"/3", 0, 0, expected + "\"/3\""},
        {"1/2/3", 0, 0, expected + "\"1/2/3\""},
        {"1.0/2", 0, 0, expected + "\"1.0/2\""},
        {"SLURM", 0, 0, expected + "\"SLURM\""},
    };
    for (const ChunkCase& c : cases) {
        const ParsedOptions p = parseExportOptions({"s.dat", "out", "--chunk", c.value});
        // The whole message is compared before the refused cases are left, so for the good values
        // this line also proves that there is no error.
        EXPECT_EQ(p.error, c.error) << c.value;
        if (!c.error.empty()) continue;
        EXPECT_TRUE(p.options.chunk.given) << c.value;
        EXPECT_FALSE(p.options.chunk.fromSlurm) << c.value;
        EXPECT_EQ(p.options.chunk.index, c.index) << c.value;
        EXPECT_EQ(p.options.chunk.count, c.count) << c.value;
    }
    // Also covers the spelling with an equals sign. Parsing merely notes that the share comes from
    // SLURM; index and count are worked out later by chunkFromSlurm, which reads the variables.
    const ParsedOptions slurm = parseExportOptions({"s.dat", "out", "--chunk=slurm", "--skip-existing"});
    ASSERT_EQ(slurm.error, "");
    EXPECT_TRUE(slurm.options.chunk.fromSlurm);
    EXPECT_TRUE(slurm.options.skipExisting);
    EXPECT_FALSE(parseExportOptions({"s.dat", "out"}).options.chunk.given);
}

// The variables of one task and the share or refusal they lead to. The error is compared as a
// prefix, so a case may leave out the rest of a long message; an empty one means that a share must
// be found.
struct SlurmCase {
    const char* name;
    std::map<std::string, std::string> variables;
    int index, count;   // when they give a share
    std::string error;  // the start of the message, when not
};

// Share K is the task's id less the array's smallest id, and N is the task count: id 7 of 5-8
// gives 2 of 4. This holds for an unbroken array only. Ids 1,4,5 span 5 - 1 + 1 = 5 numbers but
// make 3 tasks, so they are refused, while 0,1,2 span 3 for 3 tasks and pass as a range.
TEST(ExportShares, SlurmGivesTheTaskIdLessTheMinimumOfTheTaskCount)
{
    using V = std::map<std::string, std::string>;
    auto array = [](const char* id, const char* min, const char* max, const char* count, const char* step) {
        V v{{"SLURM_ARRAY_TASK_ID", id}, {"SLURM_ARRAY_TASK_MIN", min}, {"SLURM_ARRAY_TASK_MAX", max},
            {"SLURM_ARRAY_TASK_COUNT", count}};
        // A null step leaves the variable out altogether, which must be taken like a step of 1.
        if (step != nullptr) v["SLURM_ARRAY_TASK_STEP"] = step;
        return v;
    };
    // As sbatch sets them for --array=0-11, =5-8, =0-10:2, =1,4,5 and =0,1,2.
    const SlurmCase cases[] = {
        {"task 0 of 0-11", array("0", "0", "11", "12", "1"), 0, 12, ""},
        {"task 11 of 0-11", array("11", "0", "11", "12", "1"), 11, 12, ""},
        {"task 7 of 5-8", array("7", "5", "8", "4", "1"), 2, 4, ""},
        {"without a step variable", array("1", "0", "2", "3", nullptr), 1, 3, ""},
        {"a list that is a range", array("2", "0", "2", "3", "1"), 2, 3, ""},
        {"no array", V{{"SLURM_JOB_ID", "17"}}, 0, 0,
         "--chunk slurm: SLURM_ARRAY_TASK_ID ist nicht gesetzt; --chunk slurm gilt in einem Job-Array von SLURM "
         "(sbatch --array=0-11)"},
        {"no count", V{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "0"}, {"SLURM_ARRAY_TASK_MAX", "3"}}, 0,
         0, "--chunk slurm: SLURM_ARRAY_TASK_COUNT ist nicht gesetzt"},
        {"a step", array("4", "0", "10", "6", "2"), 0, 0,
         "--chunk slurm: das Job-Array hat die Schrittweite 2 (SLURM_ARRAY_TASK_STEP); die Teile brauchen ein Array "
         "ohne Schritt und ohne Liste, etwa --array=0-5"},
        {"a list", array("4", "1", "5", "3", "1"), 0, 0,
         "--chunk slurm: das Job-Array ist eine Liste: 3 Aufgaben mit den Nummern 1 bis 5"},
        {"not a number", array("x", "0", "3", "4", "1"), 0, 0,
         "--chunk slurm: SLURM_ARRAY_TASK_ID ist \"x\", keine ganze Zahl ab 0"},
        {"an id outside the array", array("9", "0", "3", "4", "1"), 0, 0, "--chunk slurm: das Job-Array ist eine Liste"},
    };
    for (const SlurmCase& c : cases) {
        ChunkChoice chunk;
        chunk.given = chunk.fromSlurm = true;
        const std::string error = chunkFromSlurm(
            [&](const char* name) {
                // Answers like getenv, with null for a variable that is not set, so the cases need
                // not touch the environment of the test process. The pointer leads into the case's
                // own map, which outlives the call.
                const auto v = c.variables.find(name);
                return v == c.variables.end() ? static_cast<const char*>(nullptr) : v->second.c_str();
            },
            &chunk);
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.name;
            EXPECT_EQ(chunk.index, c.index) << c.name;
            EXPECT_EQ(chunk.count, c.count) << c.name;
        } else {
            // Found at position 0 means that the message starts with the expected text; searching
            // from 0 backwards looks nowhere else.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
        }
    }
}

// The share goes before the last dot of the file name. Dots in a folder's name, earlier dots in
// the file name and the leading dot of a hidden file stay as they are, so a.b/film.v2.mp4 becomes
// a.b/film.v2.part-11-of-12.mp4.
TEST(ExportShares, APieceIsNamedForItsShareBeforeTheExtension)
{
    const struct {
        const char* movie;
        int index, count;
        const char* piece;
    } cases[] = {
        {"film.mp4", 3, 12, "film.part-3-of-12.mp4"},
        {"runs/7/run.mkv", 0, 1, "runs/7/run.part-0-of-1.mkv"},
        {"a.b/film.v2.mp4", 11, 12, "a.b/film.v2.part-11-of-12.mp4"},
        {"/abs/.hidden.mp4", 1, 2, "/abs/.hidden.part-1-of-2.mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(pieceFileName(c.movie, c.index, c.count), c.piece) << c.movie;

    // The same naming reached through the parsed options: the share is put into the movie's name
    // only when --chunk was given.
    ParsedOptions p = parseExportOptions({"s.dat", "out", "--movie", "m/film.mp4", "--chunk", "2/5"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(exportedMovieFile(p.options), "m/film.part-2-of-5.mp4");
    p = parseExportOptions({"s.dat", "out", "--movie", "m/film.mp4"});
    EXPECT_EQ(exportedMovieFile(p.options), "m/film.mp4") << "without --chunk the movie keeps its name";
}

TEST(ExportShares, ThePieceRecordReadsBackAndNothingElseDoes)
{
    // The numbers must agree with one another, for the reader checks them: 3 to 997 by 2 has (997
    // - 3) / 2 + 1 = 498 pictures, and index 4 lies below count 12.
    const PieceRecord piece{4, 12, FrameRange{3, 997, 2}, 498, "c77f447d"};
    PieceRecord back;
    ASSERT_TRUE(readPieceRecord(pieceRecordText(piece), &back)) << pieceRecordText(piece);
    EXPECT_EQ(back.index, 4);
    EXPECT_EQ(back.count, 12);
    EXPECT_EQ(back.all.first, 3);
    EXPECT_EQ(back.all.last, 997);
    EXPECT_EQ(back.all.stride, 2);
    EXPECT_EQ(back.allPictures, 498);
    EXPECT_EQ(back.view, "c77f447d");
    const std::string good = pieceRecordText(piece);
    // Refused in turn: no text, the comment an encoder leaves, a record cut off before its view, a
    // record with more text behind it, an index equal to the count, and a total of 497 for a range
    // of 498 frames. The last two are written by pieceRecordText itself, so it is the reader that
    // must check the values.
    for (const std::string& bad :
         {std::string(), std::string("Lavf59.27.100"), good.substr(0, good.find("; Ansicht")), good + " more",
          pieceRecordText(PieceRecord{12, 12, FrameRange{3, 997, 2}, 498, "x"}),
          pieceRecordText(PieceRecord{0, 12, FrameRange{3, 997, 2}, 497, "x"})})
        EXPECT_FALSE(readPieceRecord(bad, &back)) << bad;
}

// The pieces stay in the order of the command line, even when that is not frame order; sorting
// them is left to checkPieces, which knows their records.
TEST(ExportShares, JoinMovieTakesOnlyPieces)
{
    ParsedOptions p = parseExportOptions({"--join-movie", "film.mp4", "b.part-1-of-2.mp4", "a.part-0-of-2.mp4"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.joinMovie, "film.mp4");
    EXPECT_EQ(p.options.pieces, (std::vector<std::string>{"b.part-1-of-2.mp4", "a.part-0-of-2.mp4"}));
    // Another option is refused whether it stands before or after --join-movie, and the message
    // names the option without its value, also when the two are written with an equals sign.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } refused[] = {
        {{"--join-movie", "film.mp4"}, "--join-movie film.mp4: die Teilfilme fehlen, etwa film.part-*-of-12.mp4"},
        {{"--join-movie", "film.mp4", "a.mp4", "--fps", "5"},
         "--join-movie f\xFCgt nur Teilfilme zusammen und nimmt keine weitere Option wie --fps"},
        {{"--size=20x20", "--join-movie=film.mp4", "a.mp4"},
         "--join-movie f\xFCgt nur Teilfilme zusammen und nimmt keine weitere Option wie --size"},
        {{"--join-movie", "film", "a.mp4"}, "--join-movie braucht einen Dateinamen mit Endung, etwa film.mp4, nicht \"film\""},
    };
    for (const auto& r : refused) EXPECT_EQ(parseExportOptions(r.args).error, r.error) << r.args.back();
}

// ---------------------------------------------------------------------------
// The checks of a set of pieces, on what ffprobe would say of them.

PieceFacts piece(int index, int count, int pictures, FrameRange all = {0, 9, 1})
{
    // The defaults agree from piece to piece, so a set made here passes and a test can spoil a
    // single field to get a single fault. The record's total comes from the range of all shares,
    // while the pictures the file holds are given by the caller and must fit the share.
    PieceFacts p;
    p.path = "film.part-" + std::to_string(index) + "-of-" + std::to_string(count) + ".mp4";
    p.readable = true;
    p.hasRecord = true;
    p.record = PieceRecord{index, count, all, all.count(), "0123abcd"};
    p.width = 450;
    p.height = 550;
    p.rate = "20/1";
    p.format = "h264/yuv420p";
    p.pictures = pictures;
    return p;
}

// Starts from a set that passes and derives the faulty sets from copies of it. The set is out of
// order on purpose, so a place in the list and a share number differ: place 2 holds share 3.
TEST(JoinCheck, ACompleteSetGoesInFrameOrderAndEveryFaultIsNamed)
{
    // Ten frames in four shares: 3, 3, 2, 2 pictures.
    const std::vector<PieceFacts> set{piece(2, 4, 2), piece(0, 4, 3), piece(3, 4, 2), piece(1, 4, 3)};
    std::vector<size_t> order;
    ASSERT_EQ(checkPieces(set, &order), "");
    // The result lists places in the input, in order of share: share 0 stands at place 1, share 1
    // at place 3, share 2 at place 0 and share 3 at place 2.
    EXPECT_EQ(order, (std::vector<size_t>{1, 3, 0, 2}));

    struct Fault {
        const char* name;
        std::vector<PieceFacts> pieces;
        std::string says;
    };
    std::vector<Fault> faults;
    // Takes a copy of the good set and changes the piece at a place, not the piece of that share
    // number. The good set stays whole for the next case.
    auto changed = [&](const char* name, size_t which, auto change, std::string says) {
        std::vector<PieceFacts> s = set;
        change(s[which]);
        faults.push_back({name, s, says});
    };
    faults.push_back({"a piece missing", {set[0], set[1], set[3]},
                      "es fehlt \"film.part-3-of-4.mp4\" (von 4 Teilen)"});
    faults.push_back({"two missing", {set[1], set[3]},
                      "es fehlen 2 Teile: \"film.part-2-of-4.mp4\", \"film.part-3-of-4.mp4\" (von 4 Teilen)"});
    // Five entries for four shares: nothing is missing, so the repeated share itself must be
    // noticed.
    faults.push_back({"a piece twice", {set[0], set[1], set[2], set[3], set[2]},
                      "Teil 3 von 4 steht zweimal da: \"film.part-3-of-4.mp4\" und \"film.part-3-of-4.mp4\""});
    changed("of another size", 2, [](PieceFacts& p) { p.width = 200; },
            "\"film.part-3-of-4.mp4\" (Teil 3 von 4) hat 200x550 Pixel, \"film.part-0-of-4.mp4\" (Teil 0 von 4) 450x550");
    changed("of another rate", 3, [](PieceFacts& p) { p.rate = "10/1"; },
            "\"film.part-1-of-4.mp4\" (Teil 1 von 4) hat 10 Bilder/s, \"film.part-0-of-4.mp4\" (Teil 0 von 4) 20");
    changed("of another format", 0, [](PieceFacts& p) { p.format = "h264/yuv444p"; },
            "\"film.part-2-of-4.mp4\" (Teil 2 von 4) ist in h264/yuv444p kodiert, \"film.part-0-of-4.mp4\" (Teil 0 von "
            "4) in h264/yuv420p");
    // Place 3 is share 1, which owns 3 of the ten frames; with 2 pictures the piece was cut short
    // although its record is still right.
    changed("fewer pictures than its share", 3, [](PieceFacts& p) { p.pictures = 2; },
            "\"film.part-1-of-4.mp4\" (Teil 1 von 4) hat 2 Bilder, sein Teil der Frames 0 bis 9 3");
    changed("more pictures than its share", 2, [](PieceFacts& p) { p.pictures = 3; },
            "\"film.part-3-of-4.mp4\" (Teil 3 von 4) hat 3 Bilder, sein Teil der Frames 0 bis 9 2");
    changed("another view", 2, [](PieceFacts& p) { p.record.view = "ffffffff"; },
            "\"film.part-3-of-4.mp4\" (Teil 3 von 4) ist mit anderen Optionen gezeichnet als \"film.part-0-of-4.mp4\" "
            "(Teil 0 von 4) (eine andere Ansicht)");
    // A differing split is reported against the first piece given, here share 2, whereas size,
    // rate and format are reported against share 0. Which piece is named second therefore depends
    // on the kind of fault.
    changed("another split", 1, [](PieceFacts& p) { p.record.count = 5; },
            "\"film.part-0-of-4.mp4\" (Teil 0 von 5) und \"film.part-2-of-4.mp4\" (Teil 2 von 4) stammen aus "
            "verschiedenen Aufteilungen");
    // 0 to 18 by 2 also has ten pictures, so the totals agree and only the range itself tells the
    // two selections apart.
    changed("another selection", 2, [](PieceFacts& p) { p.record.all = FrameRange{0, 18, 2}; },
            "\"film.part-3-of-4.mp4\" (Teil 3 von 4) ist ein Teil der Frames 0 bis 18 (jeder 2.), "
            "\"film.part-2-of-4.mp4\" (Teil 2 von 4) der Frames 0 bis 9");
    changed("not readable", 1, [](PieceFacts& p) { p.readable = false; p.problem = "ffprobe: Invalid data"; },
            "der Teilfilm \"film.part-0-of-4.mp4\" l\xE4sst sich nicht lesen: ffprobe: Invalid data");
    changed("a movie that is no piece", 3, [](PieceFacts& p) { p.hasRecord = false; },
            "\"film.part-1-of-4.mp4\" ist kein Teilfilm von quirlwerk-export --chunk (sein Kommentar nennt keinen Teil)");
    // The order is passed because the call needs it; what it holds after a refusal is not looked
    // at.
    for (const Fault& f : faults) EXPECT_EQ(checkPieces(f.pieces, &order), f.says) << f.name;

    // Three frames in five shares: shares 3 and 4 have none, and no piece.
    const FrameRange three{0, 2, 1};
    // Three of five pieces are a complete set here, since shares 3 and 4 have no pictures. A check
    // that simply wanted as many pieces as the record's count would refuse it.
    EXPECT_EQ(checkPieces({piece(1, 5, 1, three), piece(0, 5, 1, three), piece(2, 5, 1, three)}, &order), "");
    EXPECT_EQ(order, (std::vector<size_t>{1, 0, 2}));
}

// ---------------------------------------------------------------------------
// The real program.

const int FRAMES = 9;  // frames with points; frame 9 is the empty trailing one

// Streaks that turn and lengthen from frame to frame, values across the
// scale, one point without a value.
std::string fixture(int frames = FRAMES)
{
    // The time step decides the movie's rate in the tests below: 0.1 gives 10 pictures a second
    // with every frame, and 5 with every second one.
    std::string s = "# dt: 0.1 T: -2.0\n";
    char line[128];
    for (int k = 0; k < frames; ++k) {
        for (int streak = 0; streak < 2; ++streak) {
            // The streaks grow from 4 to 8 points and start again after five frames, so
            // neighbouring frames differ in length as well as in angle.
            for (int j = 0; j < 4 + k % 5; ++j) {
                const double a = 0.4 * j + 3.0 * streak + 0.5 * k;
                const double r = 0.012 + 0.005 * j;
                // The third point of the second streak gets -1, the mark for no value. The others
                // run from 0.0 in frame 0 up to (7 + 4) / 10 = 1.1 in frame 4.
                const double value = streak == 1 && j == 2 ? -1.0 : (j + k % 5) / 10.0;
                std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.3f\n", r * std::cos(a), r * std::sin(a),
                              0.045 - 0.012 * j, value);
                s += line;
            }
            // One blank line ends a streak and a second one ends the frame. Three line ends in a
            // row therefore occur between frames only, which a test below uses to find the start
            // of frame 2.
            s += "\n";
        }
        s += "\n";
    }
    return s;
}

std::vector<std::string> listing(const std::string& folder)
{
    // A folder that cannot be opened gives an empty list, the same as an empty folder. Hidden
    // files are listed too, so comparing with an exact list also shows temporary files left
    // behind. The names are sorted because a directory gives them in no set order.
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string frameName(int k)
{
    char name[32];
    // Five digits with leading zeros make the order of names the order of frames, so a sorted
    // listing can be compared directly with names built from ascending frame numbers.
    std::snprintf(name, sizeof name, "frame_%05d.png", k);
    return name;
}

std::vector<std::string> frameNames(const std::vector<int>& frames)
{
    std::vector<std::string> names;
    for (int k : frames) names.push_back(frameName(k));
    return names;
}

bool installed(const std::string& program)
{
    // The name is handed to the shell as its $0 and not pasted into the command, so it needs no
    // quoting of its own.
    const RunResult r = runProcess({"sh", "-c", "command -v \"$0\"", program});
    return r.exited && r.exitStatus == 0;
}

// The pictures of a movie: its video packets, as ffprobe counts them.
std::string pictures(const std::string& movie)
{
    const RunResult r = runProcess({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", movie});
    // The count keeps the line end that ffprobe prints, so it is compared with texts such as
    // "2\n". A failure comes back as text as well and shows up in the failed comparison.
    return r.exited && r.exitStatus == 0 ? r.out : "ffprobe failed: " + r.err;
}

ino_t inode(const std::string& path)
{
    // Tells a file left alone from one made anew and renamed into place, even where the bytes are
    // equal. Zero stands for a file that is not there.
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

// The text of the export's record in a PNG file, as a reader of PNG chunks finds it.
std::string recordIn(const std::string& path)
{
    const std::string png = readFile(path);
    // Starts behind the 8 bytes of the PNG signature. A chunk is a 4-byte length, a 4-byte type,
    // the data and a 4-byte check sum, so 12 bytes more than its data, and fewer than 12 remaining
    // bytes cannot hold another.
    for (size_t at = 8; at + 12 <= png.size();) {
        // The length is stored with its highest byte first. The casts keep bytes from 0x80 on from
        // turning negative where char is signed.
        const size_t length = (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
                              (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
        if (png.compare(at + 4, 4, "tEXt") == 0) {
            const std::string body = png.substr(at + 8, length);
            // The keyword has 16 characters and ends with a zero byte, so the text starts at 17.
            // The zero is added to a string because a literal would end there. Text chunks with
            // other keywords are passed over.
            if (body.rfind(std::string("quirlwerk-export") + '\0', 0) == 0) return body.substr(17);
        }
        at += 12 + length;
    }
    return "";
}

// A folder with the fixture and kurve.dat; exports run there without a display.
class ClusterExport : public testing::Test {
protected:
    // The curve file is named in none of the command lines below, yet it takes part in the
    // pictures: a later test changes it and expects them to be drawn again.
    void SetUp() override
    {
        writeFile(dir_.file("streaks.dat"), fixture());
        writeFile(dir_.file("kurve.dat"), "0 0\n1 0.01\n2 0\n");
    }

    // Returns the result of a failed run too, so tests of refusals use this one and look at status
    // and output themselves. The empty DISPLAY goes to each run, whatever else the caller sets.
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> argv{EXPORT};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions o;
        o.workingDirectory = dir_.path();
        o.environment = environment;
        o.environment.push_back("DISPLAY=");
        return runProcess(argv, o);
    }

    // For runs that merely prepare a test. The assertion needs a function without a return value,
    // and its failure ends this function, not the test that called it.
    void mustRun(const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
    {
        const RunResult r = run(args, environment);
        std::string line;
        for (const auto& a : args) line += a + " ";
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << line << "\n" << r.out << r.err;
    }

    TempDir dir_;
};

// Every task's share into one folder gives the single export's PNG files,
// byte for byte; the pieces join into a movie of all its frames.
TEST_F(ClusterExport, SharesTogetherAreTheSingleExportByteForByteAndTheirPiecesJoin)
{
    // Without the movie tools the comparison of pictures still runs in full; the test is skipped
    // only after it.
    const bool movies = installed("ffmpeg") && installed("ffprobe");
    // Frames 1, 3, 5 and 7 of 0 to 8, four pictures. These options must be the same in the single
    // export and in the tasks, since the record inside a picture names them and the files are
    // compared byte for byte.
    const std::vector<std::string> view{"--first", "1", "--stride", "2", "--rot-z", "10", "--legend"};
    auto with = [&](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), view.begin(), view.end());
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    std::vector<std::string> movie;
    if (movies) movie = {"--movie", "single.mp4"};
    mustRun(with({"streaks.dat", "single"}, movie));
    const std::vector<std::string> selected = frameNames({1, 3, 5, 7});
    ASSERT_EQ(listing(dir_.file("single")), selected);

    // Three tasks: shares of 2, 1 and 1 pictures; task 1 finds its share in
    // SLURM's variables, as in an array 5-7.
    for (int k = 0; k < 3; ++k) {
        std::vector<std::string> chunk{"--chunk", std::to_string(k) + "/3"};
        std::vector<std::string> environment;
        // Id 6 in an array from 5 to 7 is share 6 - 5 = 1 of 3, the share that the other spelling
        // would call 1/3.
        if (k == 1) {
            chunk = {"--chunk", "slurm"};
            environment = {"SLURM_ARRAY_TASK_ID=6", "SLURM_ARRAY_TASK_MIN=5", "SLURM_ARRAY_TASK_MAX=7",
                           "SLURM_ARRAY_TASK_COUNT=3", "SLURM_ARRAY_TASK_STEP=1"};
        }
        if (movies) chunk.insert(chunk.end(), {"--movie", "m/film.mp4"});
        const RunResult r = run(with({"streaks.dat", "tasks"}, chunk), environment);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        const std::vector<std::string> share[] = {{"frame_00001.png", "frame_00003.png"}, {"frame_00005.png"},
                                                  {"frame_00007.png"}};
        const std::string frames[] = {"Frames 1 bis 3, 2 von 4 Bildern", "Frames 5 bis 5, 1 von 4 Bildern",
                                      "Frames 7 bis 7, 1 von 4 Bildern"};
        EXPECT_NE(r.err.find("# Teil " + std::to_string(k) + " von 3: " + frames[k]), std::string::npos) << r.err;
        // The text stops before the plural ending so that it fits both one picture and several.
        EXPECT_NE(r.out.find("# " + std::to_string(share[k].size()) + " Bild"), std::string::npos) << r.out;
    }
    EXPECT_EQ(listing(dir_.file("tasks")), selected);
    for (const std::string& name : selected)
        EXPECT_EQ(readFile(dir_.file("tasks/" + name)), readFile(dir_.file("single/" + name))) << name;
    // The record names the view and the frame, and no folder or file name.
    const std::string record = recordIn(dir_.file("tasks/frame_00003.png"));
    EXPECT_EQ(record.rfind("Frame 3 ", 0), 0u) << record;
    EXPECT_NE(record.find("--rot-z 10 "), std::string::npos) << record;
    EXPECT_NE(record.find("--legend"), std::string::npos) << record;
    // A folder or file name in the record would make the files in the two folders differ although
    // their pictures are equal.
    EXPECT_EQ(record.find(dir_.path()), std::string::npos) << record;
    EXPECT_EQ(record.find("streaks.dat"), std::string::npos) << record;
    if (!movies) GTEST_SKIP() << "ffmpeg is not installed";

    EXPECT_EQ(listing(dir_.file("m")),
              (std::vector<std::string>{"film.part-0-of-3.mp4", "film.part-1-of-3.mp4", "film.part-2-of-3.mp4"}));
    EXPECT_EQ(pictures(dir_.file("m/film.part-0-of-3.mp4")), "2\n");
    // Given in any order, joined in frame order, without encoding again.
    const RunResult joined = run({"--join-movie", "joined/film.mp4", "m/film.part-2-of-3.mp4", "m/film.part-0-of-3.mp4",
                                  "m/film.part-1-of-3.mp4"});
    ASSERT_EQ(joined.exitStatus, 0) << joined.err;
    EXPECT_EQ(joined.out, "# Film joined/film.mp4 aus 3 Teilen zusammengef\xFCgt: 4 Bilder, 5 Bilder/s\n");
    EXPECT_EQ(pictures(dir_.file("joined/film.mp4")), pictures(dir_.file("single.mp4")));
    // The listing includes hidden names, so a partial file beside the finished movie would be
    // seen.
    EXPECT_EQ(listing(dir_.file("joined")), std::vector<std::string>{"film.mp4"}) << "a temporary file was left";
    // The joined frames are the pieces' frames in order: the first and the
    // last decoded picture of each.
    auto frameChecksums = [&](const std::string& file) {
        const RunResult r = runProcess({"ffmpeg", "-v", "error", "-i", file, "-f", "framemd5", "-"});
        std::vector<std::string> sums;
        // Goes from line end to line end; the start of a line is found by looking back for the
        // previous line end, and for the first line "not found" plus one wraps to 0.
        for (size_t at = 0; (at = r.out.find('\n', at)) != std::string::npos; ++at) {
            const size_t start = r.out.rfind('\n', at - 1) + 1;
            const std::string line = r.out.substr(start, at - start);
            // Lines with # are the header. Of a frame's line only the check sum behind the last
            // comma is kept, because the time stamps before it start anew in each piece but run on
            // in the joined movie.
            if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
        }
        return sums;
    };
    std::vector<std::string> fromPieces;
    for (int k = 0; k < 3; ++k) {
        const auto sums = frameChecksums(dir_.file("m/film.part-" + std::to_string(k) + "-of-3.mp4"));
        fromPieces.insert(fromPieces.end(), sums.begin(), sums.end());
    }
    EXPECT_EQ(frameChecksums(dir_.file("joined/film.mp4")), fromPieces);

    // More tasks than pictures: shares without frames write no piece, and
    // the join needs none.
    std::filesystem::remove_all(dir_.file("m"));
    // Four pictures in six shares: 0 to 3 get one each, 4 and 5 none. An empty share must still
    // end with status 0, or a job array with too many tasks would count as failed.
    for (int k = 0; k < 6; ++k) {
        const RunResult r = run(with({"streaks.dat", "tasks"}, {"--chunk", std::to_string(k) + "/6", "--movie",
                                                                "m/film.mp4"}));
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        if (k >= 4) {
            // Cuts the output down to its last message, the closing summary.
            EXPECT_EQ(r.out.substr(r.out.rfind("# ")), "# 0 Bilder in tasks geschrieben\n") << k;
            EXPECT_NE(r.err.find("# Teil " + std::to_string(k) + " von 6: keine Frames (die Auswahl hat nur 4), kein "
                                 "Teilfilm"),
                      std::string::npos)
                << r.err;
        }
    }
    EXPECT_EQ(listing(dir_.file("m")).size(), 4u);
    const RunResult six = run({"--join-movie", "six.mp4", "m/film.part-0-of-6.mp4", "m/film.part-1-of-6.mp4",
                               "m/film.part-2-of-6.mp4", "m/film.part-3-of-6.mp4"});
    EXPECT_EQ(six.exitStatus, 0) << six.err;
    EXPECT_EQ(pictures(dir_.file("six.mp4")), "4\n");
}

TEST_F(ClusterExport, JoinRefusesAnIncompleteOrMismatchedSetAndLeavesNothing)
{
    if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    // Nine frames in three shares of 3; a piece of another size, one of
    // another rate, one cut short keeping its record, a movie that is no piece.
    for (int k = 0; k < 3; ++k)
        mustRun({"streaks.dat", "out", "--chunk", std::to_string(k) + "/3", "--movie", "film.mp4"});
    mustRun({"streaks.dat", "small", "--chunk", "1/3", "--movie", "small/film.mp4", "--size", "200x120"});
    mustRun({"streaks.dat", "slow", "--chunk", "2/3", "--movie", "slow/film.mp4", "--fps", "3"});
    mustRun({"streaks.dat", "single", "--movie", "single.mp4"});
    // Copies two packets without encoding and carries the metadata over, so the record still
    // claims a share of 3 frames while the file holds 2. Only counting the pictures can find this.
    const RunResult cut = runProcess({"ffmpeg", "-v", "error", "-i", dir_.file("film.part-0-of-3.mp4"), "-frames:v",
                                      "2", "-c", "copy", "-map_metadata", "0", dir_.file("cut.part-0-of-3.mp4")});
    ASSERT_EQ(cut.exitStatus, 0) << cut.err;
    const std::string p0 = "film.part-0-of-3.mp4", p1 = "film.part-1-of-3.mp4", p2 = "film.part-2-of-3.mp4";
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string says;  // after "# Fehler: --join-movie joined.mp4: "
    } cases[] = {
        {"a piece missing", {p0, p2}, "es fehlt \"film.part-1-of-3.mp4\" (von 3 Teilen)"},
        {"a piece of another size", {p0, "small/film.part-1-of-3.mp4", p2},
         "\"small/film.part-1-of-3.mp4\" (Teil 1 von 3) hat 200x120 Pixel, \"film.part-0-of-3.mp4\" (Teil 0 von 3) "
         "450x550"},
        {"a piece of another rate", {p0, p1, "slow/film.part-2-of-3.mp4"},
         "\"slow/film.part-2-of-3.mp4\" (Teil 2 von 3) hat 3 Bilder/s, \"film.part-0-of-3.mp4\" (Teil 0 von 3) 10"},
        {"a piece with fewer frames than its share", {"cut.part-0-of-3.mp4", p1, p2},
         "\"cut.part-0-of-3.mp4\" (Teil 0 von 3) hat 2 Bilder, sein Teil der Frames 0 bis 8 3"},
        {"a movie that is no piece", {p0, "single.mp4", p2},
         "\"single.mp4\" ist kein Teilfilm von quirlwerk-export --chunk (sein Kommentar nennt keinen Teil)"},
        {"a piece that is not there", {p0, p1, "nowhere.part-2-of-3.mp4"},
         "der Teilfilm \"nowhere.part-2-of-3.mp4\" l\xE4sst sich nicht lesen: gibt es nicht"},
        {"a picture, no movie", {p0, p1, "out/frame_00000.png"}, "\"out/frame_00000.png\" ist kein Teilfilm"},
        {"the movie among its pieces", {p0, p1, p2, "joined.mp4"}, "der Film steht selbst unter den Teilfilmen"},
    };
    // Plain text is enough, since a refused join must not touch the file. In the last case the
    // same file is also listed as a piece.
    writeFile(dir_.file("joined.mp4"), "an older movie");
    // Taken after the preparation and with the older movie in place, so each refusal must leave
    // exactly these names, hidden ones included.
    const std::vector<std::string> before = listing(dir_.path());
    for (const auto& c : cases) {
        std::vector<std::string> args{"--join-movie", "joined.mp4"};
        args.insert(args.end(), c.pieces.begin(), c.pieces.end());
        const RunResult r = run(args);
        // Status 1 is for pieces that do not fit; a command line that is wrong in itself ends with
        // 2, as the last test shows.
        EXPECT_EQ(r.exitStatus, 1) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.rfind("# Fehler: --join-movie joined.mp4: " + c.says, 0), 0u) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(readFile(dir_.file("joined.mp4")), "an older movie") << c.name;
        EXPECT_EQ(listing(dir_.path()), before) << c.name << ": left something behind";
    }
    // The complete set replaces the older movie.
    const RunResult r = run({"--join-movie", "joined.mp4", p1, p0, p2});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(pictures(dir_.file("joined.mp4")), "9\n");
}

// A PNG is passed over only where it is complete and made with the same
// options from the same data; everything else is drawn again.
TEST_F(ClusterExport, SkipExistingDrawsOnlyWhatIsMissingOrMadeOtherwise)
{
    mustRun({"streaks.dat", "out", "--last", "5"});
    mustRun({"streaks.dat", "turned", "--last", "5", "--rot-z", "10"});
    // The bytes of the first drawing, kept because the files are spoilt below; they serve both to
    // make the damage and to judge the repair.
    std::map<std::string, std::string> drawn;
    for (const std::string& name : frameNames({0, 1, 2, 3, 4, 5})) drawn[name] = readFile(dir_.file("out/" + name));

    std::filesystem::remove(dir_.file("out/frame_00001.png"));
    std::filesystem::copy_file(dir_.file("turned/frame_00002.png"), dir_.file("out/frame_00002.png"),
                               std::filesystem::copy_options::overwrite_existing);
    // The closing chunk of a PNG is 12 bytes, so cutting 20 takes that and the end of the chunk
    // before it, while the record may still be readable. The record alone must not count as a
    // complete picture.
    writeFile(dir_.file("out/frame_00003.png"), drawn["frame_00003.png"].substr(0, drawn["frame_00003.png"].size() - 20));
    // The same pixels without the record, as an image tool leaves them.
    const RunResult stripped = runProcess({"convert", dir_.file("out/frame_00004.png"), "-strip",
                                           dir_.file("out/frame_00004.png")});
    ASSERT_EQ(stripped.exitStatus, 0) << stripped.err;
    // Makes sure the tool really took the record out; otherwise the case would not test what it
    // claims.
    ASSERT_EQ(recordIn(dir_.file("out/frame_00004.png")), "");
    std::string flipped = drawn["frame_00005.png"];
    flipped[flipped.size() / 2] ^= 0x10;  // a byte of the picture data, whose check sum now fails
    writeFile(dir_.file("out/frame_00005.png"), flipped);
    // Frame 0 is the one picture left untouched. Equal bytes would not show whether it was drawn
    // again, its inode does.
    const ino_t kept = inode(dir_.file("out/frame_00000.png"));

    const RunResult r = run({"streaks.dat", "out", "--last", "5", "--skip-existing"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The string is split after the escape because b and e are hex digits and would be read as
    // part of it.
    EXPECT_NE(r.err.find("# 1 von 6 Bildern waren schon da und \xFC" "bergangen\n"), std::string::npos) << r.err;
    // The summary counts the pictures that are now in the folder's selection, 6, and not the 5
    // that were drawn in this run.
    EXPECT_EQ(r.out.substr(r.out.rfind("# ")), "# 6 Bilder in out geschrieben (frame_00000.png bis frame_00005.png)\n");
    EXPECT_EQ(inode(dir_.file("out/frame_00000.png")), kept) << "the picture that was there was made again";
    for (const auto& [name, bytes] : drawn) EXPECT_EQ(readFile(dir_.file("out/" + name)), bytes) << name;
    EXPECT_EQ(listing(dir_.file("out")), frameNames({0, 1, 2, 3, 4, 5})) << "a temporary file was left";

    // Everything there: nothing drawn.  A point moved in frame 2, the same
    // name, view and limits: that frame drawn again.  Another curve: all.
    const RunResult again = run({"streaks.dat", "out", "--last", "5", "--skip-existing"});
    EXPECT_NE(again.err.find("# 6 von 6 Bildern waren schon da"), std::string::npos) << again.err;
    std::string moved = fixture();
    size_t frame2 = 0;
    // Moves past the end of frame 0 and then of frame 1, which leaves the position at the first
    // character of frame 2.
    for (int k = 0; k < 2; ++k) frame2 = moved.find("\n\n\n", frame2) + 3;
    // Guards the edit below. The first point of frame 2 has angle 0.5 * 2 = 1.0 and radius 0.012,
    // so x is 0.012 * cos(1.0) = 0.00648, printed as 0.0065. A change to the fixture's formulas
    // must be followed here.
    ASSERT_EQ(moved.substr(frame2, 7), "0.0065 ");
    // Old and new text have the same length, so the file keeps its size and only the point's value
    // can give the change away.
    moved.replace(frame2, 6, "0.0070");
    writeFile(dir_.file("streaks.dat"), moved);
    const ino_t frame1 = inode(dir_.file("out/frame_00001.png"));
    const RunResult otherPoint = run({"streaks.dat", "out", "--last", "5", "--skip-existing"});
    EXPECT_NE(otherPoint.err.find("# 5 von 6 Bildern waren schon da"), std::string::npos) << otherPoint.err;
    EXPECT_EQ(inode(dir_.file("out/frame_00001.png")), frame1);
    EXPECT_NE(readFile(dir_.file("out/frame_00002.png")), drawn["frame_00002.png"]);
    writeFile(dir_.file("kurve.dat"), "0 0\n1 0.02\n2 0\n");
    const RunResult otherCurve = run({"streaks.dat", "out", "--last", "5", "--skip-existing"});
    EXPECT_NE(otherCurve.err.find("# 0 von 6 Bildern waren schon da"), std::string::npos) << otherCurve.err;
}

// With --movie the movie holds every picture, those that were there read
// back: the same movie, byte for byte, as one whose pictures were all drawn.
TEST_F(ClusterExport, SkipExistingMakesTheWholeMovieFromPicturesReadBack)
{
    if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    mustRun({"streaks.dat", "all", "--chunk", "0/2", "--movie", "drawn.mp4"});
    // Nine frames in two shares give share 0 frames 0 to 4. Without 0, 2 and 3, pictures read back
    // (1 and 4) alternate with drawn ones, so a movie that took one kind first would come out in
    // the wrong order.
    for (int k : {0, 2, 3}) std::filesystem::remove(dir_.file("all/" + frameName(k)));
    const RunResult r = run({"streaks.dat", "all", "--chunk", "0/2", "--skip-existing", "--movie", "read.mp4"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("# 2 von 5 Bildern waren schon da und \xFC" "bergangen (f\xFCr den Film gelesen)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(pictures(dir_.file("read.part-0-of-2.mp4")), "5\n");
    // The two movies have different names, so equality also shows that the name does not get into
    // the file.
    EXPECT_EQ(readFile(dir_.file("read.part-0-of-2.mp4")), readFile(dir_.file("drawn.part-0-of-2.mp4")));
}

// A task killed outright (SIGKILL, a node that fails) leaves its temporary
// files; the next run of the same share takes them away, and only its own.
TEST_F(ClusterExport, SkipExistingRemovesTheTemporaryFilesOfItsShareOnly)
{
    std::filesystem::create_directories(dir_.file("out"));
    std::filesystem::create_directories(dir_.file("m"));
    // Frame 1 belongs to share 0, which has frames 0 to 4. Both names are hidden and end in six
    // random-looking characters, for the movie with its extension behind them; the names below
    // each miss one of these traits or belong to share 1.
    const std::vector<std::string> left{"out/.frame_00001.png.Ab3xYz", "m/.film.part-0-of-2.partial-Zx81Qa.mp4"};
    const std::vector<std::string> others{
        "out/.frame_00006.png.Qw3rty",            // of share 1 of 2, frames 5 to 8
        "out/.frame_00002.png.short",             // not a temporary name
        "out/frame_00002.png.Ab3xYz",             // not hidden
        "m/.film.part-1-of-2.partial-Zx81Qa.mp4",  // the other share's piece
        "m/.film.part-0-of-2.probe-Zx81Qa.mkv",    // another extension
    };
    for (const auto& name : left) writeFile(dir_.file(name), "left by a killed task");
    for (const auto& name : others) writeFile(dir_.file(name), "someone else's");
    std::vector<std::string> args{"streaks.dat", "out", "--chunk", "0/2", "--skip-existing"};
    if (installed("ffmpeg")) args.insert(args.end(), {"--movie", "m/film.mp4"});
    const RunResult r = run(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // More than the five basic arguments means that the movie option was added above. The
    // expectations below depend on it.
    const bool movie = args.size() > 5;
    EXPECT_NE(r.err.find(movie ? "# 2 halbe Dateien abgebrochener L\xE4ufe entfernt\n"
                               : "# 1 halbe Datei abgebrochener L\xE4ufe entfernt\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.file(left[0])));
    // A run without --movie has no piece of its own and so must leave the half movie where it is.
    EXPECT_EQ(std::filesystem::exists(dir_.file(left[1])), !movie);
    for (const auto& name : others) EXPECT_EQ(readFile(dir_.file(name)), "someone else's") << name;
}

// An interrupted task leaves no piece under the final name, nor a partial
// one beside it, and nothing running.
TEST_F(ClusterExport, AnInterruptedTaskLeavesNoPiece)
{
    if (!installed("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // Share 1 of 2 is then frames 200 to 399, long enough for the signal to arrive while pictures
    // are still being made.
    writeFile(dir_.file("streaks.dat"), fixture(400));
    for (int signal : {SIGTERM, SIGINT}) {
        // Without this the second signal's loop would find frame 203 of the first round and send
        // the signal before the new run had done anything.
        std::filesystem::remove_all(dir_.file("out"));
        std::filesystem::remove_all(dir_.file("m"));
        RunOptions o;
        o.workingDirectory = dir_.path();
        o.environment = {"DISPLAY="};
        Background running({EXPORT, "streaks.dat", "out", "--chunk", "1/2", "--movie", "m/film.mp4"}, o);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Waits for the fourth picture of the share, so that the export is well under way; the
        // deadline keeps a run that hangs or fails from blocking the test.
        while (!std::filesystem::exists(dir_.file("out/" + frameName(203))) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::exists(dir_.file("out/" + frameName(203)))) << running.err();
        running.kill(signal);
        const RunResult r = running.wait(60s);
        // The process must end by the signal itself and not with an ordinary exit status, so that
        // whoever started it can see the interruption.
        EXPECT_TRUE(r.signalled && r.signal == signal) << r.err;
        // The share's last picture must be missing. If it were there, the run might have finished
        // by itself and the empty movie folder would prove nothing about interrupts.
        EXPECT_FALSE(std::filesystem::exists(dir_.file("out/" + frameName(399)))) << "ended before the interrupt";
        EXPECT_EQ(listing(dir_.file("m")), std::vector<std::string>{}) << "signal " << signal;
    }
}

TEST_F(ClusterExport, ChunkSlurmOutsideAnArrayIsABadCommandLineBeforeAnythingIsMade)
{
    // Set to empty, the variable counts as not set. This also covers any value that the tests
    // inherit when they themselves run as a task of an array.
    const RunResult r = run({"streaks.dat", "out", "--chunk", "slurm"}, {"SLURM_ARRAY_TASK_ID="});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err,
              "# Fehler: --chunk slurm: SLURM_ARRAY_TASK_ID ist nicht gesetzt; --chunk slurm gilt in einem Job-Array "
              "von SLURM (sbatch --array=0-11)\n");
    EXPECT_EQ(r.out, "");
    // The output folder must not exist either, so the share has to be settled before the program
    // creates anything.
    EXPECT_EQ(listing(dir_.path()), (std::vector<std::string>{"kurve.dat", "streaks.dat"}));
}

}  // namespace
