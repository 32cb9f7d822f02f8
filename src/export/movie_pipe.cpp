/*
 * Streams raw RGB pictures into an ffmpeg child that encodes them to a hidden file, which is
 * renamed to the movie's name once ffmpeg has ended well. checkMovie tries the same encoder
 * arguments beforehand on one black picture and has a child and a file of its own. The movie
 * itself goes through startMovie, addMovieFrame for each picture and finishMovie, which share the
 * child, the pipe and the file names as state of this unit, so one movie is made at a time.
 * Failures on that path end in abandonMovie, which also runs at exit.
 */
#include "export/movie_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "app/png_file.h"
#include "data/error_reason.h"
#include "export/child_process.h"
#include "export/held_interrupts.h"

namespace {

// The -1 values and the empty name mean "nothing to close, stop or remove"; abandonMovie relies on
// each being reset as soon as its resource is gone.
pid_t moviePid = -1;          // the ffmpeg encoding the movie, or -1
int moviePipe = -1;           // ffmpeg's standard input
std::string movieTemporary;   // the file ffmpeg writes; empty when there is none
std::string movieFile;        // where the movie goes once it is complete
int picturesHanded = 0;       // pictures handed to ffmpeg since the start
bool movieInPlace = false;    // the movie stands under its name
std::string movieComment;     // the movie's comment in its metadata; empty: none

// The encoder's arguments: pictures of the format from standard input into
// output.
std::vector<std::string> encoderArguments(const MovieFormat& f, const std::string& output)
{
    // Raw video has no header, so size, rate and pixel order must be told, and before "-i", where
    // options apply to the input. Those after it apply to the output.
    const std::string size = std::to_string(f.width) + "x" + std::to_string(f.height);
    // "file:" keeps ffmpeg from reading a name as an option or a protocol.
    std::vector<std::string> arguments{"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo",
                                       "-pixel_format", "rgb24", "-video_size", size, "-framerate",
                                       std::to_string(f.fps), "-i", "pipe:0", "-an", "-pix_fmt",
                                       f.fullColour ? "yuv444p" : "yuv420p", "-crf", std::to_string(f.crf)};
    if (!movieComment.empty()) arguments.insert(arguments.end(), {"-metadata", "comment=" + movieComment});
    arguments.insert(arguments.end(), {"-y", "file:" + output});
    return arguments;
}

// Hands ffmpeg one black picture of bytes bytes through toChild and collects
// what it says on fromChild until it closes it.  Both are closed here.
std::string feedOnePicture(int toChild, int fromChild, size_t bytes)
{
    static const std::vector<char> black(1 << 16, 0);
    // A blocking write could wait for ffmpeg to read while ffmpeg waits for its messages to be
    // read. Without blocking, poll serves whichever side is ready.
    fcntl(toChild, F_SETFL, O_NONBLOCK);
    std::string said;
    size_t written = 0;
    // The end of ffmpeg's messages ends the loop, not the end of the picture, so that errors
    // reported after the last byte are still collected.
    while (fromChild >= 0) {
        pollfd p[2];
        nfds_t n = 0;
        p[n++] = {fromChild, POLLIN, 0};
        if (toChild >= 0) p[n++] = {toChild, POLLOUT, 0};
        if (poll(p, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The second entry is only filled in while the input is open, hence the test of n before
        // p[1] is looked at.
        if (n == 2 && p[1].revents != 0) {
            // The picture goes out in blocks of at most 65536 bytes from one shared buffer:
            // 1920x1080 needs 6220800 bytes, at best 94 full blocks and one of 60416. A short
            // write just moves written on by less.
            const ssize_t w = write(toChild, black.data(), std::min(black.size(), bytes - written));
            if (w > 0) written += static_cast<size_t>(w);
            // All handed over, or ffmpeg took no more (it ended): its stdin closes.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == bytes) {
                close(toChild);
                toChild = -1;
            }
        }
        if (p[0].revents != 0) {
            char buffer[4096];
            const ssize_t r = read(fromChild, buffer, sizeof buffer);
            if (r > 0) {
                said.append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fromChild);
                fromChild = -1;
            }
        }
    }
    if (toChild >= 0) close(toChild);
    if (fromChild >= 0) close(fromChild);
    return said;
}

// ffmpeg's first line, for our message: without the "[mp4 @ 0x...] " that
// names its part, the temporary name replaced by the user's, no control
// characters, and not too long.
std::string firstLine(std::string said, const std::string& temporary, const std::string& file)
{
    said = said.substr(0, said.find('\n'));
    // "[mp4 @ 0x1234] some error" becomes "some error"; a line without all three marks is kept
    // whole.
    if (said.rfind("[", 0) == 0 && said.find(" @ ") != std::string::npos && said.find("] ") != std::string::npos)
        said.erase(0, said.find("] ") + 2);
    // The form with "file:" is replaced first; the other way round the prefix would be left
    // standing before the user's name.
    for (const std::string& name : {"file:" + temporary, temporary})
        for (size_t at; (at = said.find(name)) != std::string::npos;) said.replace(at, name.size(), file);
    for (char& c : said)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const size_t MAX_QUOTED = 300;
    if (said.size() > MAX_QUOTED) said = said.substr(0, MAX_QUOTED) + "...";
    return said;
}

}  // namespace

// Encodes one black picture with the arguments the movie will get into a hidden file in the same
// folder, so that a wrong ending, size or folder shows before the export starts. A comment is part
// of the trial if setMovieComment was called earlier.
bool checkMovie(const std::string& ffmpegPath, const std::string& file, const MovieFormat& format, std::string* error)
{
    const int width = format.width, height = format.height, fps = format.fps;
    // Until the probe's file is gone.  Its ffmpeg stands in a process group
    // of its own, which a terminal's Ctrl-C does not reach, and ends with
    // this process.
    const HeldInterrupts held;
    std::string temporary;
    const int fd = createHiddenBeside(file, "probe", &temporary);
    if (fd < 0) {
        // Kept at once, because the calls below may change errno before the message is put
        // together.
        const int e = errno;
        std::string folder, name;
        splitPath(file, &folder, &name);
        *error = "kann den Film \"" + file + "\" nicht anlegen: " +
                 (e == ENOENT ? "den Ordner \"" + folder + "\" gibt es nicht"
                  : e == EACCES || e == EPERM ? errorReason(e) + " im Ordner \"" + folder + "\""
                                              : errorReason(e));
        return false;
    }
    close(fd);

    int input[2], messages[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(messages, O_CLOEXEC) != 0) {
        *error = "keine Pipe f\xFC" "r ffmpeg: " + errorReason(errno);
        unlink(temporary.c_str());
        return false;
    }
    ChildSetup setup;
    setup.stdinFd = input[0];
    setup.stderrFd = messages[1];
    setup.deathSignal = SIGKILL;
    const pid_t pid = startChild(ffmpegPath, encoderArguments(format, temporary), setup);
    // The child has its own copies. If messages[1] stayed open here, feedOnePicture would wait
    // forever for the end of the messages.
    close(input[0]);
    close(messages[1]);
    if (pid < 0) {
        const int e = errno;
        close(input[1]);
        close(messages[0]);
        unlink(temporary.c_str());
        *error = "ffmpeg l\xE4sst sich nicht starten: " + errorReason(e);
        return false;
    }
    // rgb24 takes three bytes a pixel; the casts come before the product so that it is not
    // computed in int.
    const std::string said =
        feedOnePicture(input[1], messages[0], static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The trial file goes whatever the outcome, and before held ends, so an interrupt that was
    // waiting finds nothing left to remove.
    unlink(temporary.c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;

    const std::string cannot = "der Film \"" + file + "\" l\xE4sst sich nicht schreiben: ";
    const std::string line = firstLine(said, temporary, file);
    if (line.find("Unable to find a suitable output format") != std::string::npos) {
        *error = cannot + "ffmpeg kennt kein Format mit der Endung \"" + file.substr(file.rfind('.')) +
                 "\" (etwa .mp4 oder .mkv gehen)";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && said.empty()) {
        *error = cannot + "ffmpeg l\xE4sst sich nicht ausf\xFC" "hren";
    } else {
        const std::string how = WIFEXITED(status) ? "mit Status " + std::to_string(WEXITSTATUS(status))
                                                  : "durch das Signal " + std::to_string(WTERMSIG(status));
        *error = cannot + "ffmpeg endet " + how + " bei " + std::to_string(width) + "x" + std::to_string(height) +
                 " Pixeln und " + std::to_string(fps) + " Bildern/s" + (line.empty() ? "" : ": " + line);
    }
    return false;
}

void setMovieComment(const std::string& text)
{
    movieComment = text;
}

bool startMovie(const std::string& ffmpegPath, const std::string& file, const MovieFormat& format, std::string* error)
{
    // The exit handler is registered once, however many movies are started.
    static bool registered = false;
    if (!registered) {
        std::atexit(abandonMovie);
        registered = true;
    }
    // The partial movie lies beside the finished one, hidden.
    std::string temporary;
    const int fd = createHiddenBeside(file, "partial", &temporary);
    if (fd < 0) {
        *error = "kann den Film \"" + file + "\" nicht anlegen: " + errorReason(errno);
        return false;
    }
    close(fd);
    // Noted before the pipe and the child are made, so that abandonMovie can remove the file if
    // either fails.
    movieTemporary = temporary;
    movieFile = file;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "keine Pipe f\xFCr ffmpeg: " + errorReason(errno);
        abandonMovie();
        return false;
    }
    const std::vector<std::string> argv = encoderArguments(format, temporary);
    // Both are reset here and not in finishMovie, so they can still be asked after a movie has
    // ended.
    picturesHanded = 0;
    movieInPlace = false;
    ChildSetup setup;
    setup.stdinFd = fds[0];
    setup.stderrFd = 2;  // ffmpeg's own messages stand among the exporter's
    setup.deathSignal = SIGKILL;
    moviePid = startChild(ffmpegPath, argv, setup);
    // ffmpeg must be the only reader of the pipe: with a reader left here, writing after its end
    // would block once the pipe is full instead of failing.
    close(fds[0]);
    moviePipe = fds[1];
    if (moviePid < 0) {
        *error = "ffmpeg l\xE4sst sich nicht starten: " + errorReason(errno);
        abandonMovie();
        return false;
    }
    return true;
}

bool addMovieFrame(const unsigned char* rgb, size_t bytes, std::string* error)
{
    size_t written = 0;
    // A pipe may take less than a whole picture, so the rest is offered again. The write blocks
    // while the pipe is full, which holds the exporter to ffmpeg's pace.
    while (written < bytes) {
        const ssize_t n = write(moviePipe, rgb + written, bytes - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write to an ended ffmpeg gets here as EPIPE only where SIGPIPE does not end the
            // process first. errno is saved before the calls below can change it; a write of 0
            // bytes sets none, so EIO stands in.
            const int e = n < 0 ? errno : EIO;
            // ffmpeg has most likely ended; its own message stands above.
            close(moviePipe);
            moviePipe = -1;
            const int status = stopChild(moviePid, 0, 2000);
            // The child has been dealt with, so abandonMovie below only has the file left to
            // remove.
            moviePid = -1;
            *error = WIFEXITED(status) ? "ffmpeg hat mit Status " + std::to_string(WEXITSTATUS(status)) +
                                             " aufgeh\xF6rt (seine Meldung steht dar\xFC" "ber); kein Film geschrieben"
                                       : "ffmpeg nimmt keine Bilder mehr an (" + errorReason(e) + ")";
            abandonMovie();
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // Counts whole pictures accepted by the pipe, which ffmpeg need not have encoded yet.
    ++picturesHanded;
    return true;
}

bool finishMovie(std::string* error)
{
    // The closed pipe is ffmpeg's end of input, on which it completes the file. It must come
    // before waitpid, or each process would wait for the other.
    close(moviePipe);
    moviePipe = -1;
    int status = 0;
    pid_t r;
    while ((r = waitpid(moviePid, &status, 0)) < 0 && errno == EINTR) {
    }
    moviePid = -1;
    // A death by signal is reported as 128 plus its number, so SIGKILL (9) reads as status 137.
    if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                     ? "ffmpeg lie\xDF sich nicht ausf\xFChren"
                     : "ffmpeg meldet einen Fehler (Status " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
        abandonMovie();
        return false;
    }
    // The name is taken only now, after a successful exit, so a movie under its final name is a
    // complete one.
    if (rename(movieTemporary.c_str(), movieFile.c_str()) != 0) {
        *error = "kann den Film " + movieFile + " nicht anlegen: " + errorReason(errno);
        abandonMovie();
        return false;
    }
    // Without this the exit handler would still try to remove a file under the old temporary name.
    movieTemporary.clear();
    movieInPlace = true;
    return true;
}

int moviePictures()
{
    return picturesHanded;
}

bool movieRunning()
{
    return moviePid > 0;
}

bool movieWritten()
{
    return movieInPlace;
}

// Can be called at any stage and more than once, since each step tests its resource and then
// resets it. After a successful finishMovie nothing is left to do and the movie stays.
void abandonMovie()
{
    if (moviePipe >= 0) {
        close(moviePipe);
        moviePipe = -1;
    }
    if (moviePid > 0) {
        // ffmpeg is killed before its file is unlinked, so that it does not go on encoding into a
        // file without a name.
        stopChild(moviePid, SIGKILL, 0);
        moviePid = -1;
    }
    if (!movieTemporary.empty()) {
        unlink(movieTemporary.c_str());
        movieTemporary.clear();
    }
}
