/*
 * Writes pictures as PNG files and feeds the same raw pixels through a pipe to an ffmpeg child.
 * Both kinds of output grow under a hidden temporary name in the target's folder and are renamed
 * when complete. The movie functions share the state below, which has room for one movie at a
 * time: startMovie, then addMovieFrame for each picture, then finishMovie. Their failure paths go
 * through abandonMovie, which clears whatever part of that state is set.
 */
#include "app/frame_output.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/helper_programs.h"

namespace {

pid_t moviePid = -1;          // the ffmpeg encoding the movie, or -1
int moviePipe = -1;           // ffmpeg's standard input
std::string movieTemporary;   // the file ffmpeg writes; empty when there is none
std::string movieFile;        // where the movie goes once it is complete

// The permissions a file created by open(..., 0666) would get: mkstemp gives 0600.
mode_t fileMode()
{
    // The mask can be read only by setting it, so it is put back at once, and the static keeps the
    // result for later calls. A mask of 022 gives 0644.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Why a call failed, in German where the cause is a common one.
std::string reason(int error)
{
    switch (error) {
    case ENOENT: return "gibt es nicht";
    case ENOTDIR: return "ein Teil des Pfades ist kein Ordner";
    case EACCES:
    case EPERM: return "keine Berechtigung";
    case EROFS: return "nur lesbares Dateisystem";
    case ENOSPC: return "kein Platz mehr auf dem Datentraeger";
    case EDQUOT: return "Kontingent erschoepft";
    case EISDIR: return "ist ein Ordner";
    case EPIPE: return "Pipe geschlossen";
    default: return std::string("Systemfehler: ") + std::strerror(error);
    }
}

// The folder part of a path ("." when it has none) and the rest.
void splitPath(const std::string& path, std::string* folder, std::string* name)
{
    // "film.mp4" gives "." and "film.mp4", "out/film.mp4" gives "out", and "/film.mp4" keeps "/"
    // as its folder.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

}  // namespace

bool checkOutputFolder(const std::string& folder, std::string* error)
{
    struct stat s;
    // An empty name never reaches stat, so errno says nothing about it and ENOENT stands in.
    if (folder.empty() || stat(folder.c_str(), &s) != 0) {
        *error = "Ausgabeordner \"" + folder + "\" nicht zu finden: " + reason(folder.empty() ? ENOENT : errno);
        return false;
    }
    if (!S_ISDIR(s.st_mode)) {
        *error = "\"" + folder + "\" ist kein Ordner";
        return false;
    }
    // Creating a file really tries the folder, which also finds a read-only file system. mkstemp
    // replaces the six X in place and therefore needs a writable string.
    std::string probe = folder + "/.quirlwerk-export-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        *error = "in den Ausgabeordner \"" + folder + "\" kann nicht geschrieben werden: " + reason(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool writePngFile(const std::string& folder, const std::string& name, int width, int height,
                  const unsigned char* rgb, std::string* error)
{
    const std::string target = folder + "/" + name;
    // The temporary file lies in the target's own folder because rename cannot cross file systems;
    // there it replaces an older picture in one step.
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *error = "kann " + target + " nicht anlegen: " + reason(errno);
        return false;
    }
    fchmod(fd, fileMode());
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        // Kept aside because close and unlink may overwrite errno before the message is built.
        const int e = errno;
        // After a failed fdopen the descriptor is still ours to close; after a successful one
        // fclose does it.
        close(fd);
        unlink(temporary.c_str());
        *error = "kann " + target + " nicht schreiben: " + reason(e);
        return false;
    }

    png_image image;
    // libpng's simplified interface expects a cleared structure with the version set before use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The row stride 0 stands for tightly packed rows of width x 3 bytes, from the top; RGB needs
    // no colour map.
    const bool encoded = png_image_write_to_stdio(&image, file, 0, rgb, 0, nullptr) != 0;
    const std::string pngMessage = image.message;
    png_image_free(&image);
    // Cleared so that e holds a cause from the flush and not one left by an earlier call.
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int e = errno;
    // Closed whether or not the steps before succeeded, so the descriptor is not lost; a write
    // error may also show up only here.
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !flushed || !closed) {
        unlink(temporary.c_str());
        *error = "kann " + target + " nicht schreiben: " +
                 (!encoded ? "libpng: " + pngMessage : reason(e ? e : errno ? errno : EIO));
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int r = errno;
        unlink(temporary.c_str());
        *error = "kann " + target + " nicht anlegen: " + reason(r);
        return false;
    }
    return true;
}

// file must have an extension, as hasExtension demands for --movie; without a dot the substr below
// would throw.
bool startMovie(const std::string& ffmpegPath, const std::string& file, int width, int height, int fps,
                std::string* error)
{
    static bool registered = false;
    if (!registered) {
        // Registered once, however many movies the process makes.
        std::atexit(abandonMovie);
        registered = true;
    }
    // The partial movie lies beside the finished one, hidden and with the
    // same extension, from which ffmpeg picks the container.
    std::string folder, name;
    splitPath(file, &folder, &name);
    const size_t dot = name.rfind('.');
    const std::string extension = name.substr(dot);
    // "film.mp4" becomes "./.film.partial-XXXXXX.mp4"; mkstemps is told the length of ".mp4" so
    // that it finds the X before it.
    std::string temporary = folder + "/." + name.substr(0, dot) + ".partial-XXXXXX" + extension;
    const int fd = mkstemps(temporary.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        *error = "kann den Film " + file + " nicht anlegen: " + reason(errno);
        return false;
    }
    fchmod(fd, fileMode());
    // Only the reserved name matters here: ffmpeg opens the file itself, and -y lets it overwrite
    // the empty one.
    close(fd);
    // Set before the next step that can fail, so that abandonMovie finds the file to remove.
    movieTemporary = temporary;
    movieFile = file;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = "keine Pipe fuer ffmpeg: " + reason(errno);
        abandonMovie();
        return false;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // "file:" keeps ffmpeg from reading a name as an option or a protocol.
    const std::vector<std::string> argv{
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
        size, "-framerate", std::to_string(fps), "-i", "pipe:0", "-an", "-pix_fmt", "yuv420p", "-crf", "18",
        "-y", "file:" + temporary};
    // ffmpeg reads the pipe as standard input, shares our standard error for its messages, and is
    // killed if this process dies.
    moviePid = startChild(ffmpegPath, argv, fds[0], -1, 2, -1, SIGKILL);
    // With our copy of the read end closed, a write after ffmpeg has ended fails instead of
    // filling a pipe nobody reads.
    close(fds[0]);
    moviePipe = fds[1];
    if (moviePid < 0) {
        *error = "ffmpeg laesst sich nicht starten: " + reason(errno);
        abandonMovie();
        return false;
    }
    return true;
}

// SIGPIPE must not have its default action here, or a write to an ended ffmpeg would end this
// process before EPIPE is seen.
bool addMovieFrame(const unsigned char* rgb, size_t bytes, std::string* error)
{
    size_t written = 0;
    // A 450x550 picture has 742500 bytes, far more than a pipe usually holds, so write blocks
    // while ffmpeg catches up. A signal may cut it short, and the loop goes on after the bytes
    // already taken.
    while (written < bytes) {
        const ssize_t n = write(moviePipe, rgb + written, bytes - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            // ffmpeg has most likely ended; its own message stands above.
            close(moviePipe);
            moviePipe = -1;
            // Signal 0 sends nothing: ffmpeg gets two seconds to end by itself, so that its own
            // exit status can be reported, and is killed only after that.
            const int status = stopChild(moviePid, 0, 2000);
            // The child has been reaped and its number may be used again, so abandonMovie must not
            // signal it.
            moviePid = -1;
            *error = WIFEXITED(status) ? "ffmpeg hat mit Status " + std::to_string(WEXITSTATUS(status)) +
                                             " aufgehoert (seine Meldung steht darueber); kein Film geschrieben"
                                       : "ffmpeg nimmt keine Bilder mehr an (" + reason(e) + ")";
            abandonMovie();
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

bool finishMovie(std::string* error)
{
    // Closing the pipe is how ffmpeg learns that the last picture has come; waiting before that
    // would never end.
    close(moviePipe);
    moviePipe = -1;
    int status = 0;
    pid_t r;
    while ((r = waitpid(moviePid, &status, 0)) < 0 && errno == EINTR) {
    }
    moviePid = -1;
    // 127 is what startChild's child returns when execv fails. A death by signal is shown as in a
    // shell, so signal 9 reads 137.
    if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = WIFEXITED(status) && WEXITSTATUS(status) == 127
                     ? "ffmpeg liess sich nicht ausfuehren"
                     : "ffmpeg meldet einen Fehler (Status " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
        abandonMovie();
        return false;
    }
    if (rename(movieTemporary.c_str(), movieFile.c_str()) != 0) {
        *error = "kann den Film " + movieFile + " nicht anlegen: " + reason(errno);
        abandonMovie();
        return false;
    }
    movieTemporary.clear();
    return true;
}

// Each part is reset once it is dealt with, so a second call, such as the one at exit, does
// nothing. ffmpeg is ended before the file is removed, since one that had not opened its output
// yet would create it again.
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
