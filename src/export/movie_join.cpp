/*
 * Joins movie pieces by checking them as a set first and only then letting ffmpeg copy their
 * packets into one file. Facts about each piece come from its own MP4 boxes or, failing that, from
 * ffprobe; checkPieces turns them into either a reason to refuse or the pieces' order. ffmpeg
 * reads that order from a temporary list and writes to a hidden file, which is probed again before
 * it takes the movie's name. The names of both temporary files are shared state, so that a
 * refusal, an interrupt and the exit handler clean up through the same function.
 */
#include "export/movie_join.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "app/png_file.h"
#include "data/console_text.h"
#include "data/error_reason.h"
#include "export/child_process.h"
#include "export/mp4_facts.h"
#include "export/output_folder.h"

namespace {

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// "film.part-3-of-12.mp4" (Teil 3 von 12)
std::string named(const PieceFacts& p)
{
    return quoted(p.path) + " (Teil " + std::to_string(p.record.index) + " von " + std::to_string(p.record.count) + ")";
}

// The name piece k would have beside p, whose name follows the pattern of
// the pieces; empty when it does not.
std::string siblingName(const PieceFacts& p, int k)
{
    // Piece 3 of 12 has the mark ".part-3-of-12". The last occurrence is the one replaced, and one
    // before the last slash belongs to a folder's name, so it does not count.
    const std::string mark = ".part-" + std::to_string(p.record.index) + "-of-" + std::to_string(p.record.count);
    const size_t at = p.path.rfind(mark);
    const size_t slash = p.path.rfind('/');
    if (at == std::string::npos || (slash != std::string::npos && at < slash)) return "";
    std::string name = p.path;
    name.replace(at, mark.size(), ".part-" + std::to_string(k) + "-of-" + std::to_string(p.record.count));
    return name;
}

std::string selection(const FrameRange& r)
{
    // First 0, last 100 and stride 5 give "Frames 0 bis 100 (jeder 5.)"; with stride 1 the bracket
    // is left out.
    return "Frames " + std::to_string(r.first) + " bis " + std::to_string(r.last) +
           (r.stride > 1 ? " (jeder " + std::to_string(r.stride) + ".)" : "");
}

// A program run to its end, with what it wrote to standard output and error.
struct Collected {
    std::vector<std::string> argv;
    std::string out, err;
    int status = -1;  // its wait status; -1: it did not start
};

// Runs the programs side by side, at most a batch at a time, and collects
// what each writes; every one has ended on return.
void runCollecting(const std::string& program, std::vector<Collected>* runs)
{
    const size_t BATCH = 32;  // children at once: two descriptors each
    for (size_t from = 0; from < runs->size(); from += BATCH) {
        // With 70 runs the batches are 0 to 31, 32 to 63 and 64 to 69; each batch is drained and
        // reaped before the next one starts.
        const size_t to = std::min(runs->size(), from + BATCH);
        std::vector<pid_t> pids;
        std::vector<int> fds;            // the reading ends, -1 once closed
        std::vector<std::string*> into;  // where each one's bytes go
        for (size_t i = from; i < to; ++i) {
            Collected& c = (*runs)[i];
            int o[2], e[2];
            pid_t pid = -1;
            // Close-on-exec keeps a program from carrying its siblings' pipe ends along; a write
            // end held open elsewhere would put off the end of file that the loop below waits for.
            if (pipe2(o, O_CLOEXEC) == 0) {
                if (pipe2(e, O_CLOEXEC) == 0) {
                    ChildSetup setup;
                    setup.stdoutFd = o[1];
                    setup.stderrFd = e[1];
                    setup.deathSignal = SIGKILL;
                    pid = startChild(program, c.argv, setup);
                    // The parent's copies of the write ends must go, otherwise read never reports
                    // the end of file and the poll loop does not finish.
                    close(e[1]);
                    fds.push_back(e[0]);
                    into.push_back(&c.err);
                } else {
                    close(o[0]);
                    // Marks that this run has no output to read; its pid stays -1, which becomes
                    // status -1 below.
                    o[0] = -1;
                }
                close(o[1]);
                if (o[0] >= 0) {
                    fds.push_back(o[0]);
                    into.push_back(&c.out);
                }
            }
            // Pushed for a failed start as well, so that pids[i - from] stays in step with the
            // runs.
            pids.push_back(pid);
        }
        // All outputs of the batch are drained together, before any waitpid: a child blocked on a
        // full pipe that nobody reads would never end.
        for (size_t open = fds.size(); open > 0;) {
            std::vector<pollfd> p;
            std::vector<size_t> which;
            // Closed descriptors are left out of p, so positions in p and fds differ; which leads
            // from the one to the other.
            for (size_t k = 0; k < fds.size(); ++k)
                if (fds[k] >= 0) {
                    p.push_back({fds[k], POLLIN, 0});
                    which.push_back(k);
                }
            if (poll(p.data(), p.size(), -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (size_t k = 0; k < p.size(); ++k) {
                // Any event leads to a read, not only POLLIN: when the writer has gone, the read
                // returns what is left and then 0, which closes the descriptor.
                if (p[k].revents == 0) continue;
                char buffer[4096];
                const ssize_t r = read(p[k].fd, buffer, sizeof buffer);
                if (r > 0) {
                    into[which[k]]->append(buffer, static_cast<size_t>(r));
                } else if (r == 0 || errno != EINTR) {
                    close(p[k].fd);
                    fds[which[k]] = -1;
                    --open;
                }
            }
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
        for (size_t i = from; i < to; ++i) {
            const pid_t pid = pids[i - from];
            int status = 0;
            pid_t r;
            // Repeated after EINTR, since a signal would otherwise leave the child unreaped and
            // its status unknown.
            while (pid > 0 && (r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            (*runs)[i].status = pid > 0 && r == pid ? status : -1;
        }
    }
}

std::string firstLineOf(const std::string& text)
{
    // Without a line break find gives npos, and substr then takes the whole text.
    std::string line = text.substr(0, text.find('\n'));
    // The cast matters where char is signed: the Latin-1 byte 0xE4 would be negative, thus below
    // 0x20, and would be replaced.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return line.size() > 300 ? line.substr(0, 300) + "..." : line;
}

// What the files' own boxes tell, where every one is an MP4 that
// readMp4VideoFacts reads wholly: as ffprobe would, without a program
// started for each.  False, *facts unset, where any one is not.
bool readPiecesHere(const std::vector<std::string>& paths, std::vector<PieceFacts>* facts)
{
    // Collected in a local vector first, so that a failure at a later file leaves *facts
    // untouched.
    std::vector<PieceFacts> read(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        Mp4VideoFacts m;
        if (access(paths[i].c_str(), R_OK) != 0 || !readMp4VideoFacts(paths[i], &m)) return false;
        PieceFacts& p = read[i];
        p.path = paths[i];
        p.readable = true;
        p.width = m.width;
        p.height = m.height;
        p.rate = m.rate;
        p.format = m.format;
        p.pictures = m.pictures;
        p.hasRecord = m.hasComment && readPieceRecord(m.comment, &p.record);
    }
    *facts = read;
    return true;
}

// What ffprobe tells of each of the files, probed side by side, or what
// their boxes tell as readPiecesHere reads them.
std::vector<PieceFacts> probePieces(const std::string& ffprobe, const std::vector<std::string>& paths)
{
    // All or nothing: a single file that cannot be read this way sends the whole set to ffprobe,
    // so all facts of one call come from the same source.
    if (std::vector<PieceFacts> here; readPiecesHere(paths, &here)) return here;
    std::vector<PieceFacts> facts(paths.size());
    std::vector<Collected> runs;
    std::vector<size_t> probed;  // the facts each run is for
    for (size_t i = 0; i < paths.size(); ++i) {
        PieceFacts& p = facts[i];
        p.path = paths[i];
        // An unreadable file gets its reason here and no run, so runs can be shorter than facts;
        // probed keeps the link between them.
        if (access(p.path.c_str(), R_OK) != 0) {
            p.problem = errorReason(errno);
            continue;
        }
        Collected c;
        // Packets are counted by reading the stream through, not taken from a header. The output
        // is one "key=value" a line, which the loop below takes apart.
        c.argv = {"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                  "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_packets:format_tags=comment", "-of",
                  "default=noprint_wrappers=1", "file:" + p.path};
        runs.push_back(c);
        probed.push_back(i);
    }
    runCollecting(ffprobe, &runs);
    for (size_t r = 0; r < runs.size(); ++r) {
        PieceFacts& p = facts[probed[r]];
        const Collected& c = runs[r];
        // The -1 of a program that did not start is tested first, because the wait macros only
        // mean something for a real wait status.
        if (c.status < 0 || !WIFEXITED(c.status) || WEXITSTATUS(c.status) != 0) {
            p.problem = c.err.empty() ? "ffprobe l\xE4sst sich nicht ausf\xFChren" : "ffprobe: " + firstLineOf(c.err);
            continue;
        }
        std::map<std::string, std::string> field;
        // A last line without a line break is clamped to the end of the text; at then passes the
        // size and the loop stops.
        for (size_t at = 0; at < c.out.size();) {
            const size_t end = std::min(c.out.find('\n', at), c.out.size());
            const std::string line = c.out.substr(at, end - at);
            const size_t equals = line.find('=');
            // Split at the first equals sign, so a comment that contains further ones keeps them
            // in its value.
            if (equals != std::string::npos) field[line.substr(0, equals)] = line.substr(equals + 1);
            at = end + 1;
        }
        if (field.count("width") == 0 || field.count("nb_read_packets") == 0) {
            p.problem = "kein Film mit Bildern";
            continue;
        }
        p.readable = true;
        p.width = std::atoi(field["width"].c_str());
        p.height = std::atoi(field["height"].c_str());
        p.rate = field["r_frame_rate"];
        p.format = field["codec_name"] + "/" + field["pix_fmt"];
        p.pictures = std::atol(field["nb_read_packets"].c_str());
        p.hasRecord = readPieceRecord(field["TAG:comment"], &p.record);
    }
    return facts;
}

// The rate as ffprobe gives it, "20/1", as it is said: "20".
std::string rateText(const std::string& rate)
{
    // "20/1" becomes "20", while "30000/1001" stays as it is because it ends in "01", not "/1".
    return rate.size() > 2 && rate.compare(rate.size() - 2, 2, "/1") == 0 ? rate.substr(0, rate.size() - 2) : rate;
}

// Null until joinMoviePieces sets it, which endIfJoinInterrupted takes as no interrupt.
volatile sig_atomic_t const* joinInterrupted = nullptr;  // set by a signal during the join
// Both names are empty while there is nothing to remove; removeJoinFiles goes by that.
std::string joinTemporary;  // the joined movie under its temporary name, while ffmpeg writes it
std::string joinList;       // ffmpeg's list of the pieces, while it is needed

void removeJoinFiles()
{
    if (!joinTemporary.empty()) unlink(joinTemporary.c_str());
    if (!joinList.empty()) unlink(joinList.c_str());
    // Clearing the names makes a second call harmless, as when refuse has cleaned up and the exit
    // handler runs afterwards.
    joinTemporary.clear();
    joinList.clear();
}

// The reason on standard error; status 1.
int refuse(const std::string& movie, const std::string& why)
{
    // Cleaning up here lets callers refuse at any point, whichever of the temporary files exist by
    // then.
    removeJoinFiles();
    std::fflush(stdout);
    consolePutsComposed("# Fehler: --join-movie " + movie + ": " + why + "\n", stderr);
    return 1;
}

// Ends after an interrupt with nothing left behind, as the signal would have.
void endIfJoinInterrupted(pid_t child)
{
    if (joinInterrupted == nullptr || *joinInterrupted == 0) return;
    const int received = *joinInterrupted;
    // ffmpeg is stopped before its output is removed, so that it is not still writing to the file;
    // child 0 means that none is running.
    if (child > 0) stopChild(child, SIGKILL, 0);
    removeJoinFiles();
    std::fprintf(stderr, "\n# Abgebrochen\n");
    // Raising the signal again under its default action lets the parent process see a death by
    // signal, not a plain exit. The _exit covers the case that the signal does not end the
    // process; for SIGTERM (15) it gives 143.
    signal(received, SIG_DFL);
    raise(received);
    _exit(128 + received);
}

// A name as ffmpeg's concat list takes it, in single quotes.
std::string listQuoted(const std::string& path)
{
    std::string q = "'";
    // An apostrophe cannot stand inside single quotes, so the quotes are closed, an escaped one is
    // put in and they are opened again: a'b becomes 'a'\''b'.
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

std::string checkPieces(const std::vector<PieceFacts>& pieces, std::vector<size_t>* order)
{
    // Readability and the record come first, because everything below compares records that are
    // only filled in for such pieces. The set must not be empty, as its front serves as the
    // reference.
    for (const PieceFacts& p : pieces) {
        if (!p.readable) return "der Teilfilm " + quoted(p.path) + " l\xE4sst sich nicht lesen: " + p.problem;
        if (!p.hasRecord)
            return quoted(p.path) +
                   " ist kein Teilfilm von quirlwerk-export --chunk (sein Kommentar nennt keinen Teil)";
    }
    const PieceFacts& first = pieces.front();
    for (const PieceFacts& p : pieces) {
        if (p.record.count != first.record.count)
            return named(p) + " und " + named(first) + " stammen aus verschiedenen Aufteilungen";
        const FrameRange &a = p.record.all, &b = first.record.all;
        if (a.first != b.first || a.last != b.last || a.stride != b.stride)
            return named(p) + " ist ein Teil der " + selection(a) + ", " + named(first) + " der " + selection(b);
    }
    const int count = first.record.count;
    // One slot per share, holding an index into pieces; pieces.size() marks an empty slot. The
    // equal counts checked above let one table serve the whole set.
    std::vector<size_t> byIndex(static_cast<size_t>(count), pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        size_t& slot = byIndex[static_cast<size_t>(pieces[i].record.index)];
        if (slot != pieces.size())
            return "Teil " + std::to_string(pieces[i].record.index) + " von " + std::to_string(count) +
                   " steht zweimal da: " + quoted(pieces[slot].path) + " und " + quoted(pieces[i].path);
        slot = i;
    }
    std::string missing;
    int missingCount = 0;
    for (int k = 0; k < count; ++k) {
        if (byIndex[static_cast<size_t>(k)] != pieces.size()) continue;
        // With 3 frames in 5 shares, shares 0 to 2 have one picture each and shares 3 and 4 none,
        // so only the first three can be missing.
        if (shareOfFrames(first.record.all, k, count).pictures == 0) continue;  // a share without frames has no piece
        const std::string name = siblingName(first, k);
        missing += (missingCount == 0 ? "" : ", ") + (name.empty() ? "Teil " + std::to_string(k) : quoted(name));
        ++missingCount;
    }
    if (missingCount > 0)
        return (missingCount == 1 ? "es fehlt " : "es fehlen " + std::to_string(missingCount) + " Teile: ") + missing +
               " (von " + std::to_string(count) + " Teilen)";
    order->clear();
    // Walking the slots gives frame order whatever order the files were named in: pieces given as
    // parts 2, 0, 1 yield the order 1, 2, 0.
    for (size_t slot : byIndex)
        if (slot != pieces.size()) order->push_back(slot);
    const PieceFacts& zero = pieces[order->front()];
    // The packets are copied without encoding, so the pieces must already agree in size, rate and
    // format to form one stream.
    for (size_t i : *order) {
        const PieceFacts& p = pieces[i];
        if (p.width != zero.width || p.height != zero.height)
            return named(p) + " hat " + std::to_string(p.width) + "x" + std::to_string(p.height) + " Pixel, " +
                   named(zero) + " " + std::to_string(zero.width) + "x" + std::to_string(zero.height);
        if (p.rate != zero.rate)
            return named(p) + " hat " + rateText(p.rate) + " Bilder/s, " + named(zero) + " " + rateText(zero.rate);
        if (p.format != zero.format)
            return named(p) + " ist in " + p.format + " kodiert, " + named(zero) + " in " + zero.format;
        // This finds a piece that was cut short or belongs to other frames: 10 frames in 4 shares
        // make 3, 3, 2 and 2 pictures, so part 2 must have exactly 2.
        const int share = shareOfFrames(p.record.all, p.record.index, count).pictures;
        if (p.pictures != share)
            return named(p) + " hat " + std::to_string(p.pictures) + " Bilder, sein Teil der " +
                   selection(p.record.all) + " " + std::to_string(share);
        if (p.record.view != zero.record.view)
            return named(p) + " ist mit anderen Optionen gezeichnet als " + named(zero) + " (eine andere Ansicht)";
    }
    return "";
}

int joinMoviePieces(const std::string& movie, const std::vector<std::string>& pieces,
                    const volatile sig_atomic_t* interrupted)
{
    joinInterrupted = interrupted;
    // Covers an exit from elsewhere in the process while the temporary files exist.
    std::atexit(removeJoinFiles);
    const std::string ffmpeg = findProgram("ffmpeg"), ffprobe = findProgram("ffprobe");
    if (ffmpeg.empty() || ffprobe.empty())
        return refuse(movie, "daf\xFCr werden ffmpeg und ffprobe gebraucht, sie sind aber nicht installiert (nicht im "
                             "PATH); unter Debian: apt-get install ffmpeg");
    for (const std::string& piece : pieces) {
        // Resolved paths also catch the same file under another spelling or through a link.
        // realpath gives null for a movie that does not exist yet; then only the plain names are
        // compared.
        char* here = realpath(piece.c_str(), nullptr);
        char* there = realpath(movie.c_str(), nullptr);
        const bool same = here != nullptr && there != nullptr && std::string(here) == there;
        std::free(here);
        std::free(there);
        if (same || piece == movie) return refuse(movie, "der Film steht selbst unter den Teilfilmen");
        // The list holds one file a line, so a line break in a name would split its entry.
        if (piece.find('\n') != std::string::npos) return refuse(movie, quoted(piece) + ": ein Name mit Zeilenumbruch");
    }
    const std::vector<PieceFacts> facts = probePieces(ffprobe, pieces);
    // An interrupt during the probing takes effect here, once the programs have ended.
    endIfJoinInterrupted(0);
    std::vector<size_t> order;
    const std::string problem = checkPieces(facts, &order);
    if (!problem.empty()) return refuse(movie, problem);

    std::string folder, name, error;
    // Folders are made only after the set has passed, so a refused set creates none.
    splitPath(movie, &folder, &name);
    if (!makeMissingFolders(folder, "Filmordner", &error)) return refuse(movie, error);
    int fd = createHiddenBeside(movie + ".list", "pieces", &joinList);
    if (fd < 0) return refuse(movie, "kann den Film nicht anlegen: " + errorReason(errno));
    std::string list;
    long total = 0;
    for (size_t i : order) {
        // ffmpeg takes relative names in a list from the list's own folder, not from the working
        // directory, hence the absolute path. "-safe 0" below makes it accept such paths.
        char* absolute = realpath(facts[i].path.c_str(), nullptr);
        list += "file " + listQuoted(absolute != nullptr ? absolute : facts[i].path) + "\n";
        std::free(absolute);
        total += facts[i].pictures;
    }
    const bool written = write(fd, list.data(), list.size()) == static_cast<ssize_t>(list.size());
    close(fd);
    if (!written) return refuse(movie, "kann die Liste der Teile nicht schreiben: " + errorReason(errno));
    fd = createHiddenBeside(movie, "joining", &joinTemporary);
    if (fd < 0) return refuse(movie, "kann den Film nicht anlegen: " + errorReason(errno));
    // Only the name is needed: ffmpeg opens the file itself, and "-y" lets it overwrite the empty
    // one.
    close(fd);

    int messages[2];
    if (pipe2(messages, O_CLOEXEC) != 0) return refuse(movie, "keine Pipe f\xFCr ffmpeg: " + errorReason(errno));
    ChildSetup setup;
    setup.stderrFd = messages[1];
    setup.deathSignal = SIGKILL;
    // The pieces' packets copied as they are; the comment of the first piece is left out.
    const pid_t pid = startChild(ffmpeg,
                                 {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i",
                                  "file:" + joinList, "-map", "0:v", "-c", "copy", "-map_metadata", "-1", "-y",
                                  "file:" + joinTemporary},
                                 setup);
    // While this process held the write end, the read below would not see the end of ffmpeg's
    // messages.
    close(messages[1]);
    std::string said;
    char buffer[4096];
    // Runs until ffmpeg closes its standard error, which also keeps it from blocking on a full
    // pipe. A signal breaks the read off with EINTR, and the check at the end of the round then
    // acts on it.
    for (ssize_t n; (n = read(messages[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) said.append(buffer, static_cast<size_t>(n));
        else if (errno != EINTR) break;
        endIfJoinInterrupted(pid);
    }
    close(messages[0]);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) endIfJoinInterrupted(pid);
    endIfJoinInterrupted(0);
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return refuse(movie, "ffmpeg kann die Teile nicht zusammenf\xFCgen" +
                                 (said.empty() ? std::string() : ": " + firstLineOf(said)));
    // The result is counted anew, since a successful exit status does not show that every packet
    // arrived: pieces of 3, 3, 2 and 2 pictures must give 10.
    const PieceFacts joined = probePieces(ffprobe, {joinTemporary}).front();
    if (!joined.readable || joined.pictures != total)
        return refuse(movie, "der zusammengef\xFCgte Film hat " + std::to_string(joined.pictures) + " statt " +
                                 std::to_string(total) + " Bildern");
    unlink(joinList.c_str());
    joinList.clear();
    // The temporary file lies beside the movie, so the rename stays within one folder and replaces
    // an older movie in one step; until then that one is untouched.
    if (rename(joinTemporary.c_str(), movie.c_str()) != 0)
        return refuse(movie, "kann den Film nicht anlegen: " + errorReason(errno));
    // The name no longer stands for a file of ours, so the exit handler must not act on it.
    joinTemporary.clear();
    keepMadeOutputFolders();
    consolePutsComposed("# Film " + movie + " aus " + std::to_string(order.size()) +
                            (order.size() == 1 ? " Teil" : " Teilen") + " zusammengef\xFCgt: " + std::to_string(total) +
                            (total == 1 ? " Bild, " : " Bilder, ") + rateText(facts[order.front()].rate) +
                            " Bilder/s\n",
                        stdout);
    return 0;
}
