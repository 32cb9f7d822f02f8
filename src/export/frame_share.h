// The share of the frames that one task of a job array exports (--chunk
// K/N, or K and N from SLURM's job-array variables), the name of the movie
// piece it writes, and the record that a piece carries so that the pieces
// can be checked and joined.  Pure functions, without a window.
#pragma once

#include <functional>
#include <string>

#include "export/export_options.h"

// The share of the frames a task exports: pictures of them, which may be
// none (more tasks than frames), and as a frame range when there are any.
// A loader that reads only some frames of a file needs no more than
// frames.first ... frames.last.
struct FrameShare {
    int pictures = 0;
    FrameRange frames;
};

// Share index of count consecutive shares of the frames that range selects
// (index from 0): they differ by at most one picture, the first ones the
// longer.
FrameShare shareOfFrames(const FrameRange& range, int index, int count);

// Reads the value of --chunk: "K/N" with 0 <= K < N, or "slurm".  Returns
// why it cannot be read, or an empty text.
std::string readChunk(const std::string& text, ChunkChoice* chunk);

// K and N of --chunk slurm from SLURM's job-array variables, as variable
// (getenv) gives them: the task's ID less the array's minimum, and the task
// count.  Returns why they cannot give a share (not in an array, an array
// with a step or a list), or an empty text.
std::string chunkFromSlurm(const std::function<const char*(const char*)>& variable, ChunkChoice* chunk);

// The file the movie goes to: --movie itself, or for a task of --chunk its
// piece, "NAME.part-K-of-N.EXT".  The one place where the name is made;
// a piece takes it only once it is complete, also when interrupted.
std::string exportedMovieFile(const ExportOptions& options);
std::string pieceFileName(const std::string& movie, int index, int count);

// What a movie piece says of itself (in its metadata, read back by the join).
struct PieceRecord {
    int index = 0, count = 1;  // share index of count
    FrameRange all;            // the frames of the whole export
    int allPictures = 0;       // and their number
    std::string view;          // what the pictures look like, as a checksum
};
std::string pieceRecordText(const PieceRecord& piece);
// False when text is no such record.
bool readPieceRecord(const std::string& text, PieceRecord* piece);
