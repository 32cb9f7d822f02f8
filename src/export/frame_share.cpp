/*
 * Splits the frames of an export into consecutive shares and names and labels the movie piece made
 * from each. The share comes as K/N through readChunk or from a SLURM job array through
 * chunkFromSlurm; both leave an index below the count, which shareOfFrames needs. A piece carries
 * a line of text about its place in the whole, written by pieceRecordText and checked by
 * readPieceRecord, and the two must keep the same format.
 */
#include "export/frame_share.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/option_table.h"

namespace {

const char PIECE_RECORD_START[] = "quirlwerk-export Teil ";

// A SLURM variable as a whole number; false with *error when it is missing
// or is none.
bool slurmNumber(const std::function<const char*(const char*)>& variable, const char* name, int* value,
                 std::string* error)
{
    // The variable is looked up through the function passed in, not read from the environment
    // here. Null and an empty text both count as not set.
    const char* text = variable(name);
    if (text == nullptr || *text == '\0') {
        *error = std::string("--chunk slurm: ") + name +
                 " ist nicht gesetzt; --chunk slurm gilt in einem Job-Array von SLURM (sbatch --array=0-11)";
        return false;
    }
    if (!readIntValue(text, 0, INT32_MAX, value)) {
        *error = std::string("--chunk slurm: ") + name + " ist \"" + text + "\", keine ganze Zahl ab 0";
        return false;
    }
    return true;
}

}  // namespace

// Needs count of at least 1 and index from 0 to count - 1. For frames 0 to 18 by 2 there are 10
// pictures; three shares get 4, 3 and 3. Share 1 has before = 1 * 3 + 1 = 4, so it runs from 8 to
// 12.
FrameShare shareOfFrames(const FrameRange& range, int index, int count)
{
    const int all = range.count();
    const int shorter = all / count;  // pictures of the shorter shares
    const int longer = all % count;   // shares of one picture more, the first ones
    FrameShare share;
    share.pictures = shorter + (index < longer ? 1 : 0);
    // With more shares than pictures the later shares are empty. Their frames keep the default
    // values, so pictures must be tested before the range is used.
    if (share.pictures == 0) return share;
    const int before = index * shorter + (index < longer ? index : longer);  // pictures of the shares before
    share.frames.stride = range.stride;
    share.frames.first = range.first + before * range.stride;
    share.frames.last = share.frames.first + (share.pictures - 1) * range.stride;
    return share;
}

std::string readChunk(const std::string& text, ChunkChoice* chunk)
{
    chunk->given = true;
    if (text == "slurm") {
        chunk->fromSlurm = true;
        return "";
    }
    const std::string expected =
        "--chunk erwartet K/N, den Teil K (ab 0) von N Teilen, etwa 0/12, oder slurm, nicht \"" + text + "\"";
    const size_t slash = text.find('/');
    int index = 0, count = 0;
    if (slash == std::string::npos || !readIntValue(text.substr(0, slash), 0, INT32_MAX, &index) ||
        !readIntValue(text.substr(slash + 1), 1, INT32_MAX, &count))
        return expected;
    if (index >= count)
        return "--chunk " + text + ": K z\xE4hlt ab 0, der letzte von " + std::to_string(count) + " Teilen ist " +
               std::to_string(count - 1) + "/" + std::to_string(count);
    // Cleared so that a later --chunk 0/4 replaces an earlier --chunk slurm.
    chunk->fromSlurm = false;
    chunk->index = index;
    chunk->count = count;
    return "";
}

std::string chunkFromSlurm(const std::function<const char*(const char*)>& variable, ChunkChoice* chunk)
{
    std::string error;
    int id = 0, min = 0, max = 0, tasks = 0;
    if (!slurmNumber(variable, "SLURM_ARRAY_TASK_ID", &id, &error) ||
        !slurmNumber(variable, "SLURM_ARRAY_TASK_MIN", &min, &error) ||
        !slurmNumber(variable, "SLURM_ARRAY_TASK_MAX", &max, &error) ||
        !slurmNumber(variable, "SLURM_ARRAY_TASK_COUNT", &tasks, &error))
        return error;
    const std::string whole = "; die Teile brauchen ein Array ohne Schritt und ohne Liste, etwa --array=0-" +
                              std::to_string(tasks > 0 ? tasks - 1 : 0) +
                              " (was schon fertig ist, \xFC" "bergeht --skip-existing)";
    const char* step = variable("SLURM_ARRAY_TASK_STEP");
    if (step != nullptr && *step != '\0' && std::strcmp(step, "1") != 0)
        return std::string("--chunk slurm: das Job-Array hat die Schrittweite ") + step + " (SLURM_ARRAY_TASK_STEP)" +
               whole;
    // The numbers must be gapless, though they need not start at 0: tasks 1 to 12 become shares 0
    // to 11. The list 0,3,5 spans 6 numbers for 3 tasks and is refused. The sum is done in 64 bits
    // because max - min + 1 can exceed an int.
    if (tasks < 1 || min > max || static_cast<int64_t>(max) - min + 1 != tasks || id < min || id > max)
        return "--chunk slurm: das Job-Array ist eine Liste: " + std::to_string(tasks) + " Aufgaben mit den Nummern " +
               std::to_string(min) + " bis " + std::to_string(max) +
               " (SLURM_ARRAY_TASK_COUNT, _MIN, _MAX), diese hat " + std::to_string(id) + whole;
    chunk->index = id - min;
    chunk->count = tasks;
    return "";
}

std::string pieceFileName(const std::string& movie, int index, int count)
{
    const size_t slash = movie.rfind('/');
    const size_t dot = movie.rfind('.');
    // A dot before the last slash belongs to a folder, so "out.d/film" gets its part number at the
    // end, while "film.mp4" becomes film.part-0-of-12.mp4.
    const size_t stem = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? movie.size() : dot;
    return movie.substr(0, stem) + ".part-" + std::to_string(index) + "-of-" + std::to_string(count) +
           movie.substr(stem);
}

std::string exportedMovieFile(const ExportOptions& options)
{
    if (options.movieFile.empty() || !options.chunk.given) return options.movieFile;
    // With --chunk slurm, chunkFromSlurm must have run before, since index and count are not yet
    // those of the array.
    return pieceFileName(options.movieFile, options.chunk.index, options.chunk.count);
}

std::string pieceRecordText(const PieceRecord& p)
{
    char text[256];
    std::snprintf(text, sizeof text, "%s%d von %d; Auswahl %d bis %d je %d, %d Bilder; Ansicht %s", PIECE_RECORD_START,
                  p.index, p.count, p.all.first, p.all.last, p.all.stride, p.allPictures, p.view.c_str());
    return text;
}

bool readPieceRecord(const std::string& text, PieceRecord* p)
{
    if (text.rfind(PIECE_RECORD_START, 0) != 0) return false;
    char view[65] = "";
    int used = 0;
    PieceRecord r;
    if (std::sscanf(text.c_str() + sizeof PIECE_RECORD_START - 1,
                    "%d von %d; Auswahl %d bis %d je %d, %d Bilder; Ansicht %64s%n", &r.index, &r.count, &r.all.first,
                    &r.all.last, &r.all.stride, &r.allPictures, view, &used) != 7)
        return false;
    // %64s stops at a blank or after 64 characters; comparing the characters used with the full
    // length refuses text left over behind the view.
    if (sizeof PIECE_RECORD_START - 1 + static_cast<size_t>(used) != text.size()) return false;
    // The stride is tested before count() divides by it. The picture count must agree with the
    // range: 0 to 9 by 4 gives 3.
    if (r.count < 1 || r.index < 0 || r.index >= r.count || r.all.stride < 1 || r.all.first < 0 ||
        r.all.last < r.all.first || r.all.count() != r.allPictures)
        return false;
    r.view = view;
    *p = r;
    return true;
}
