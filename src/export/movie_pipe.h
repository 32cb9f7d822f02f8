// The movie: the exported pictures piped into ffmpeg, which encodes them into
// a temporary file beside the movie, renamed when complete.
#pragma once

#include <cstddef>
#include <string>

// How the movie is encoded.
struct MovieFormat {
    int width = 0, height = 0;  // pixels
    int fps = 25;               // frames a second
    bool fullColour = false;    // 4:4:4, colour at every pixel; else 4:2:0 (a colour per 2 x 2 pixels)
    int crf = 18;               // H.264's constant rate factor: 0 lossless ... 51 smallest
};

// Asks ffmpeg (the program at ffmpegPath) whether it can write the movie:
// the encoder that startMovie runs, given one black picture, writes a
// temporary file beside file with its extension, which is removed again.
// False, with *error naming file and why, when the container is unknown,
// the codec refuses the size or rate, or the folder cannot take the file.
bool checkMovie(const std::string& ffmpegPath, const std::string& file, const MovieFormat& format, std::string* error);

// A comment that the movies started from now on carry in their metadata
// (empty: none); a piece of --chunk says there which share it holds.
void setMovieComment(const std::string& text);

// Starts ffmpeg (the program at ffmpegPath) to encode pictures of the
// format's size at its rate into a temporary file beside file, which
// finishMovie renames to file.
bool startMovie(const std::string& ffmpegPath, const std::string& file, const MovieFormat& format, std::string* error);

// Hands one picture (RGB, rows from the top, width x height x 3 bytes) to ffmpeg.
bool addMovieFrame(const unsigned char* rgb, size_t bytes, std::string* error);

// Waits for ffmpeg to finish the pictures handed to it and puts the movie
// in place, replacing what stood there.
bool finishMovie(std::string* error);

// Pictures handed to ffmpeg since startMovie.
int moviePictures();

// Whether a movie is being made: started, and neither finished nor abandoned.
bool movieRunning();

// Whether finishMovie put a movie in place.
bool movieWritten();

// Ends ffmpeg and removes the partial movie; does nothing when no movie is
// being made.  Also runs at exit, so that no exit path leaves either behind.
void abandonMovie();
