#include "export/movie_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "export/child_process.h"
#include "export/error_reason.h"
#include "export/temporary_file.h"

namespace {

pid_t moviePid = -1;          // the ffmpeg encoding the movie, or -1
int moviePipe = -1;           // ffmpeg's standard input
std::string movieTemporary;   // the file ffmpeg writes; empty when there is none
std::string movieFile;        // where the movie goes once it is complete

}  // namespace

bool startMovie(const std::string& ffmpegPath, const std::string& file, int width, int height, int fps,
                std::string* error)
{
    static bool registered = false;
    if (!registered) {
        std::atexit(abandonMovie);
        registered = true;
    }
    // The partial movie lies beside the finished one, hidden and with the
    // same extension, from which ffmpeg picks the container.
    std::string folder, name;
    splitPath(file, &folder, &name);
    const size_t dot = name.rfind('.');
    const std::string extension = name.substr(dot);
    std::string temporary = folder + "/." + name.substr(0, dot) + ".partial-XXXXXX" + extension;
    const int fd = createTemporaryFile(&temporary, static_cast<int>(extension.size()));
    if (fd < 0) {
        *error = "kann den Film " + file + " nicht anlegen: " + errorReason(errno);
        return false;
    }
    close(fd);
    movieTemporary = temporary;
    movieFile = file;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "keine Pipe fuer ffmpeg: " + errorReason(errno);
        abandonMovie();
        return false;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // "file:" keeps ffmpeg from reading a name as an option or a protocol.
    const std::vector<std::string> argv{
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
        size, "-framerate", std::to_string(fps), "-i", "pipe:0", "-an", "-pix_fmt", "yuv420p", "-crf", "18",
        "-y", "file:" + temporary};
    ChildSetup setup;
    setup.stdinFd = fds[0];
    setup.stderrFd = 2;  // ffmpeg's own messages stand among the exporter's
    setup.deathSignal = SIGKILL;
    moviePid = startChild(ffmpegPath, argv, setup);
    close(fds[0]);
    moviePipe = fds[1];
    if (moviePid < 0) {
        *error = "ffmpeg laesst sich nicht starten: " + errorReason(errno);
        abandonMovie();
        return false;
    }
    return true;
}

bool addMovieFrame(const unsigned char* rgb, size_t bytes, std::string* error)
{
    size_t written = 0;
    while (written < bytes) {
        const ssize_t n = write(moviePipe, rgb + written, bytes - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            // ffmpeg has most likely ended; its own message stands above.
            close(moviePipe);
            moviePipe = -1;
            const int status = stopChild(moviePid, 0, 2000);
            moviePid = -1;
            *error = WIFEXITED(status) ? "ffmpeg hat mit Status " + std::to_string(WEXITSTATUS(status)) +
                                             " aufgehoert (seine Meldung steht darueber); kein Film geschrieben"
                                       : "ffmpeg nimmt keine Bilder mehr an (" + errorReason(e) + ")";
            abandonMovie();
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool finishMovie(std::string* error)
{
    close(moviePipe);
    moviePipe = -1;
    int status = 0;
    pid_t r;
    while ((r = waitpid(moviePid, &status, 0)) < 0 && errno == EINTR) {
    }
    moviePid = -1;
    if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                     ? "ffmpeg liess sich nicht ausfuehren"
                     : "ffmpeg meldet einen Fehler (Status " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
        abandonMovie();
        return false;
    }
    if (rename(movieTemporary.c_str(), movieFile.c_str()) != 0) {
        *error = "kann den Film " + movieFile + " nicht anlegen: " + errorReason(errno);
        abandonMovie();
        return false;
    }
    movieTemporary.clear();
    return true;
}

void abandonMovie()
{
    if (moviePipe >= 0) {
        close(moviePipe);
        moviePipe = -1;
    }
    if (moviePid > 0) {
        stopChild(moviePid, SIGKILL, 0);
        moviePid = -1;
    }
    if (!movieTemporary.empty()) {
        unlink(movieTemporary.c_str());
        movieTemporary.clear();
    }
}
