// Messages on a console: the conversion of the programs' Latin-1 texts to
// UTF-8, and the real viewer and exporter writing to pseudo-terminals and
// pipes under various locales: UTF-8 on a terminal whose locale asks for
// it, the old Latin-1 bytes everywhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "data/console_text.h"
#include "export/child_process.h"
#include "process.h"
#include "store_model.h"
#include "viewer_run.h"
#include "xvfb.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// The umlauts and the sharp s, the only letters above ASCII in the
// programs' texts, in UTF-8; every other byte as it is.  Written out here
// rather than taken from the code under test.
std::string umlautsInUtf8(const std::string& latin1)
{
    // Only these seven letters are replaced. A name already in UTF-8 passes untouched, because
    // neither C3 nor a trailing byte such as B6 or BC is in the table: "H\xC3\xB6he" comes out as
    // it went in.
    static const std::pair<char, const char*> letters[] = {
        {'\xC4', "\xC3\x84"}, {'\xD6', "\xC3\x96"}, {'\xDC', "\xC3\x9C"}, {'\xE4', "\xC3\xA4"},
        {'\xF6', "\xC3\xB6"}, {'\xFC', "\xC3\xBC"}, {'\xDF', "\xC3\x9F"}};
    std::string out;
    for (char c : latin1) {
        bool replaced = false;
        // Both sides of the comparison are plain char, so the letters match whether char is signed
        // or not.
        for (const auto& [letter, utf8] : letters)
            if (c == letter) out += utf8, replaced = true;
        if (!replaced) out += c;
    }
    return out;
}

// Empty when bytes is well-formed UTF-8, else where it is not.
std::string utf8Fault(const std::string& bytes)
{
    // The step is made at the end of the body, by the length of the sequence just checked, so i
    // stands on a lead byte at each turn.
    for (size_t i = 0; i < bytes.size();) {
        const unsigned b = static_cast<unsigned char>(bytes[i]);
        // The length follows from the top bits of the lead byte: C3 >> 5 is 6, so 2; E2 >> 4 is E,
        // so 3; F0 >> 3 is 1E, so 4. A continuation byte such as 80 fits none of them and gives 0.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // A sequence that would run past the end is refused here too, which keeps the index i + k
        // below within the string.
        if (n == 0 || i + n > bytes.size()) return "byte " + std::to_string(i) + " starts no sequence";
        // The mask drops the length bits of the lead byte: 7F >> 2 is 1F and keeps five bits, 7F
        // >> 3 keeps four, 7F >> 4 keeps three.
        unsigned code = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) return "byte " + std::to_string(i + k) + " is no continuation";
            code = (code << 6) | (c & 0x3F);
        }
        // Smallest code point that needs a sequence of n bytes, indexed by n; the entry for 0 is
        // never reached. C0 AF decodes to 2F, which is below 80 and so overlong.
        const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Shape alone is not enough: ED A0 80 has a proper lead and continuations but decodes to
        // D800, a surrogate, and F4 90 80 80 gives 110000, past the last character.
        if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return "byte " + std::to_string(i) + " starts an overlong form or no character";
        i += n;
    }
    return "";
}

// ---------------------------------------------------------------------------
// The conversion itself.

struct Conversion {
    // Shown with a failure, to tell which row of the table it was.
    const char* name;
    std::string from, to;
};

TEST(Latin1ToUtf8, TurnsEveryByteAboveAsciiIntoItsTwoByteSequence)
{
    const Conversion cases[] = {
        {"ASCII stays", "# Lese die Steuerkurve... kurve.dat\n", "# Lese die Steuerkurve... kurve.dat\n"},
        {"u with umlaut", "St\xFCtzpunkte", "St\xC3\xBCtzpunkte"},
        {"capital O with umlaut", "\xD6" "ffnen", "\xC3\x96" "ffnen"},
        {"sharp s", "Gr\xF6\xDF" "e", "Gr\xC3\xB6\xC3\x9F" "e"},
        {"lowest and highest", "\x80\xFF", "\xC2\x80\xC3\xBF"},
        {"what already looks like UTF-8 is Latin-1 too", "\xC3\xBC", "\xC3\x83\xC2\xBC"},
        {"NUL inside", std::string("a\0\xE4", 3), std::string("a\0\xC3\xA4", 4)},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(latin1ToUtf8(c.from), c.to) << c.name << ": got " << escaped(latin1ToUtf8(c.from));
    // Every byte above ASCII is the code point of the same number.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string utf8 = latin1ToUtf8(std::string(1, static_cast<char>(b)));
        ASSERT_EQ(utf8.size(), 2u) << b;
        EXPECT_EQ(((static_cast<unsigned char>(utf8[0]) & 0x1F) << 6) | (static_cast<unsigned char>(utf8[1]) & 0x3F), b);
        EXPECT_EQ(utf8Fault(utf8), "") << b;
    }
}

TEST(Latin1ToUtf8KeepingUtf8, ConvertsTheProgramsWordsAndKeepsWhatIsUtf8Already)
{
    const Conversion cases[] = {
        {"the program's words", "l\xE4sst sich nicht schreiben", "l\xC3\xA4sst sich nicht schreiben"},
        {"a name typed in UTF-8", "Film-\xC3\xBC.mp4", "Film-\xC3\xBC.mp4"},
        {"both in one message", "der Film \"H\xC3\xB6he.xyz\" l\xE4sst",
         "der Film \"H\xC3\xB6he.xyz\" l\xC3\xA4sst"},
        {"three- and four-byte characters", "\xE2\x82\xAC \xF0\x9F\x8C\x80", "\xE2\x82\xAC \xF0\x9F\x8C\x80"},
        {"an umlaut before a byte that continues nothing", "\xFC\xBC", "\xC3\xBC\xC2\xBC"},
        {"overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"a sequence cut off at the end", "ab\xE2\x82", "ab\xC3\xA2\xC2\x82"},
        {"a lead byte before ASCII", "\xC3" "a", "\xC3\x83" "a"},
    };
    for (const auto& c : cases) {
        const std::string got = latin1ToUtf8KeepingUtf8(c.from);
        EXPECT_EQ(got, c.to) << c.name << ": got " << escaped(got) << ", expected " << escaped(c.to);
        EXPECT_EQ(utf8Fault(got), "") << c.name;
    }
}

// For the bitmap font, which draws Latin-1: a name typed in UTF-8 is
// converted, one typed in Latin-1 stays as it came.
TEST(Utf8ToLatin1, DecodesWellFormedUtf8AndKeepsEverythingElse)
{
    const Conversion cases[] = {
        {"ASCII stays", "|grad(Phi)*v|", "|grad(Phi)*v|"},
        {"degree sign", "Temperatur in \xC2\xB0" "C", "Temperatur in \xB0" "C"},
        {"umlauts and the sharp s", "H\xC3\xB6he, Gr\xC3\xB6\xC3\x9F" "e", "H\xF6he, Gr\xF6\xDF" "e"},
        {"the ends of Latin-1", "\xC2\x80\xC3\xBF", "\x80\xFF"},
        {"beyond Latin-1: two bytes", "\xCE\xA9 in Ohm", "? in Ohm"},
        {"the first beyond Latin-1, U+0100", "\xC4\x80 und \xC5\x81", "? und ?"},
        {"beyond Latin-1: three bytes", "Preis in \xE2\x82\xAC", "Preis in ?"},
        {"beyond Latin-1: four bytes", "\xF0\x9F\x98\x80!", "?!"},
        {"Latin-1 stays", "H\xF6he", "H\xF6he"},
        {"not UTF-8 as a whole stays", "\xC3\xB6 und \xF6", "\xC3\xB6 und \xF6"},
        {"a sequence cut short stays", "Grad \xC2", "Grad \xC2"},
        {"an overlong form stays", "\xC0\xAF", "\xC0\xAF"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8ToLatin1(c.from), c.to) << c.name << ": got " << escaped(utf8ToLatin1(c.from));
    // Every Latin-1 character there and back.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string latin1(1, static_cast<char>(b));
        EXPECT_EQ(utf8ToLatin1(latin1ToUtf8(latin1)), latin1) << b;
    }
}

TEST(ConsoleText, APipeGetsTheBytesAsTheyAre)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE* out = fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(consoleIsUtf8(out));
    consolePrintf(out, "# %d Steuerkurven-St\xFCtzpunkte %s\n", 3, "H\xF6he");
    consolePuts("\xD6" "ffnen\n", out);
    consolePutsComposed("f\xFCr \"H\xC3\xB6he\"\n", out);
    std::fclose(out);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    EXPECT_EQ(got, "# 3 Steuerkurven-St\xFCtzpunkte H\xF6he\n\xD6" "ffnen\nf\xFCr \"H\xC3\xB6he\"\n") << escaped(got);
}

// ---------------------------------------------------------------------------
// The real programs on pseudo-terminals.

// A program whose standard output and error each go to a pseudo-terminal (in
// raw mode, so that the bytes arrive as written) or to a pipe.
class ConsoleRun {
public:
    // The locale is passed as NAME=value entries, and each stream gets its own terminal or pipe,
    // so that the two can differ within one run. The program is already running when the
    // constructor returns.
    ConsoleRun(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env,
               bool outTerminal, bool errTerminal)
    {
        int outChild = -1, errChild = -1;
        open(outTerminal, &out_, &outChild);
        open(errTerminal, &err_, &errChild);
        ChildSetup setup;
        setup.stdoutFd = outChild;
        setup.stderrFd = errChild;
        setup.deathSignal = SIGKILL;
        setup.workingDirectory = dir;
        setup.environment = env;
        pid_ = startChild(findProgram(argv.at(0)), argv, setup);
        // The test must give up its copies of the child's ends: as long as one is open, a pipe
        // reports no end and a terminal no hang-up, and finish() would wait until its time is up.
        close(outChild);
        close(errChild);
    }

    ~ConsoleRun()
    {
        // Applies when finish() was not reached or did not complete. A reaped process must not be
        // signalled, since its number may by then belong to another one, and a pid of -1 or 0
        // would address something else altogether.
        if (pid_ > 0 && !reaped_) {
            // The negative number addresses the process group led by the program, helpers it
            // started included; the second call reaches the program itself even if it leads no
            // group.
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            // Collects the killed process, so that no zombie stays behind for the rest of the test
            // run.
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {out_, err_})
            if (fd >= 0) close(fd);
    }

    // The object owns two descriptors and a process; a copy would close and kill them a second
    // time.
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    // Reads what comes until standard output holds text, or both streams
    // have closed, or the time is up.
    bool awaitOutput(const std::string& text, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The search covers all that has been read so far, so a text that came with an earlier
        // read is found at once. Standard error is drained meanwhile too, or a program with much
        // to report there could block before it prints the awaited text.
        while (out.find(text) == std::string::npos && (out_ >= 0 || err_ >= 0) &&
               std::chrono::steady_clock::now() < deadline)
            readSome(100);
        // Looked up again because the loop also ends on closed streams or on the deadline, and the
        // last read may still have brought the text.
        return out.find(text) != std::string::npos;
    }

    // Reads both streams to their end and waits for the program; kills it
    // when the time is up.
    void finish(std::chrono::milliseconds timeout)
    {
        // One deadline covers both the reading and the waiting for the exit, so the two together
        // take about the given time at most.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < deadline) readSome(100);
        int status = 0;
        // The streams may close before the program has ended, hence the separate wait. It polls
        // with WNOHANG to keep an eye on the deadline; after the kill it goes round again until
        // the process has been collected.
        while (!reaped_) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                timedOut = true;
                kill(-pid_, SIGKILL);
                kill(pid_, SIGKILL);
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        // A program ended by a signal, the kill above included, leaves exited false and the status
        // -1, which no real exit code from 0 to 255 can equal.
        exited = WIFEXITED(status);
        exitStatus = exited ? WEXITSTATUS(status) : -1;
    }

    // Filled by readSome() with the raw bytes; complete only after finish().
    std::string out, err;
    bool exited = false, timedOut = false;
    int exitStatus = -1;

private:
    // Both kinds put the test's end first and the child's second: the controlling side and the
    // terminal for openpty, the reading and the writing end for pipe. The caller owns both.
    static void open(bool terminal, int* ours, int* child)
    {
        int fds[2];
        if (terminal) {
            termios raw{};
            // Raw mode switches off output processing, which would otherwise turn each "\n" into
            // "\r\n" and break the comparison with the expected bytes.
            cfmakeraw(&raw);
            if (openpty(&fds[0], &fds[1], nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
        } else if (pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // Keeps the test's end out of the started program. The child's end stays inheritable.
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        *ours = fds[0];
        *child = fds[1];
    }

    // Does one round: waits up to waitMs for either stream and takes at most one buffer from each
    // that has something. Callers repeat it until their own condition is met.
    void readSome(int waitMs)
    {
        pollfd p[2];
        nfds_t n = 0;
        // Closed streams are left out, so p holds one or two entries and its index says nothing
        // about which stream it is.
        for (int fd : {out_, err_})
            if (fd >= 0) p[n++] = {fd, POLLIN, 0};
        // Nothing came in time, or a signal interrupted the wait; the caller's loop checks its
        // deadline and tries again.
        if (poll(p, n, waitMs) <= 0) return;
        for (nfds_t k = 0; k < n; ++k) {
            // Hang-ups and errors are reported here even though only POLLIN was asked for; they
            // too go on to read(), which tells the end of the stream.
            if (p[k].revents == 0) continue;
            char buffer[4096];
            const ssize_t r = read(p[k].fd, buffer, sizeof buffer);
            // Finds the stream from the descriptor. Both references are bound before fd is set to
            // -1, since the comparison with out_ would fail afterwards.
            int& fd = p[k].fd == out_ ? out_ : err_;
            std::string& text = p[k].fd == out_ ? out : err;
            if (r > 0) {
                text.append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || errno != EINTR) {
                // A terminal whose other side is closed reports EIO.
                close(fd);
                // Marks the stream as ended: it is no longer polled, the destructor does not close
                // it again, and the loops stop once both are at -1.
                fd = -1;
            }
        }
    }

    pid_t pid_ = -1;
    // Once true, pid_ must not be signalled or waited for any more.
    bool reaped_ = false;
    int out_ = -1, err_ = -1;
};

// Where the programs' output goes and which locale they find.
struct Setting {
    const char* name;
    // LC_ALL outranks LC_CTYPE, which outranks LANG; each row names all three so that nothing from
    // the tester's own environment decides.
    std::vector<std::string> locale;  // LANG, LC_ALL, LC_CTYPE; empty ones count as unset
    bool outTerminal, errTerminal;
    // Only half of the condition: UTF-8 is expected on a stream when this holds and the stream is
    // a terminal.
    bool utf8;           // the locale's character set is UTF-8
    bool latin1Locale = false;  // needs the Latin-1 locale made for the test
};

// The first rows vary the locale with both streams on terminals; the last three keep a UTF-8
// locale and vary the streams, which shows that output and errors are judged separately.
const Setting SETTINGS[] = {
    {"UTF-8 by LANG, both on terminals", {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="}, true, true, true},
    {"UTF-8 by LC_ALL over LANG=C", {"LANG=C", "LC_ALL=C.UTF-8", "LC_CTYPE="}, true, true, true},
    {"UTF-8 by LC_CTYPE", {"LANG=C", "LC_ALL=", "LC_CTYPE=C.utf8"}, true, true, true},
    {"LC_ALL=C over a UTF-8 LANG", {"LANG=C.UTF-8", "LC_ALL=C", "LC_CTYPE="}, true, true, false},
    {"no locale set", {"LANG=", "LC_ALL=", "LC_CTYPE="}, true, true, false},
    {"a Latin-1 locale", {"LANG=de_DE.ISO-8859-1", "LC_ALL=", "LC_CTYPE="}, true, true, false, true},
    {"UTF-8, both through pipes", {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="}, false, false, true},
    {"UTF-8, output through a pipe", {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="}, false, true, true},
    {"UTF-8, errors through a pipe", {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="}, true, false, true},
};

// What one stream must show, in the programs' Latin-1.
struct Shows {
    // Several parts leave room between them for what changes from run to run, such as the
    // temporary directory's path.
    std::vector<std::string> parts;  // each must appear
    // With a single empty part this demands that the stream stays silent.
    bool whole = false;              // the one part is all of it
};

struct Scenario {
    const char* name;
    std::vector<std::string> argv;
    int status;
    Shows out, err;
    // Compared with the raw output before any conversion, so it has to be plain ASCII:
    // "tzpunkte\n" starts just after the umlaut and fits both encodings.
    const char* quitAfter = nullptr;  // the viewer keeps running: q once its output holds this
    bool needsFfmpeg = false;
    bool withCurve = true;  // kurve.dat beside the streakline file
};

const std::string EXPORT = QUIRLWERK_EXPORT_BINARY;
const std::string STREAKS = "# a 0.1 b -2.0\n0.0 0.0 0.5 1.5\n0.0 0.1 0.5 2.5\n\n\n";
const std::string STREAK_MESSAGES =
    "# Lese die Streakline-Datei... streaks.dat\n"
    "T: 2.000000s, dt: 0.100000s\n"
    "# Limits von |grad(Phi)*v|: 1.500000 bis 2.500000\n"
    "# ...fertig\n";
// The count belongs to the three lines the test writes into kurve.dat; change both together.
const std::string CURVE_MESSAGES = "# Lese die Steuerkurve... kurve.dat\n# 3 Steuerkurven-St\xFCtzpunkte\n";
const std::string USAGE = "# Aufruf: " + EXPORT + " <Streakline-Datei> <Ausgabeordner> [Optionen], mehr mit --help\n";

std::vector<Scenario> scenarios()
{
    // Expected texts stand in Latin-1, but file names typed in UTF-8 stand in UTF-8 within them,
    // just as the program receives them. Where a path or further progress lines vary, only parts
    // are given.
    return {
        // A name typed in UTF-8 goes out as it came, around the converted text.
        {"ViewerWithoutItsFile", {QUIRLWERK_BINARY, "H\xC3\xB6he.dat"}, 255,
         {{"# Fehler beim \xD6" "ffnen der Streakline-Datei H\xC3\xB6he.dat\n"}, true},
         {{"# Fehler: Streakline-Datei \"H\xC3\xB6he.dat\" im Arbeitsverzeichnis \"/", "\": gibt es nicht\n"}}},
        // The fixture's points lie above the vessel's lid.
        {"ViewerReadingBothFiles", {QUIRLWERK_BINARY, "streaks.dat"}, 0,
         {{STREAK_MESSAGES + CURVE_MESSAGES}, true},
         {{"# Warnung: 2 von 2 Punkten liegen au\xDF" "erhalb des Beh\xE4lters (Radius 0.05 um die z-Achse, z von "
           "-0.06 bis 0.06); die Punkte reichen bis zum Abstand 0.1 von der Achse und bis |z| = 0.5. Sind die "
           "Koordinaten in anderen Einheiten als Metern, etwa in Millimetern?\n"},
          true},
         "tzpunkte\n"},
        {"ViewerWithoutACurve", {QUIRLWERK_BINARY, "streaks.dat"}, 255,
         {{STREAK_MESSAGES + "Steuerkurven-Datei kurve.dat nicht zu \xF6" "ffnen\n"}, true},
         {{"# Fehler: Steuerkurven-Datei \"kurve.dat\" im Arbeitsverzeichnis \"/",
           "\": gibt es nicht; eine andere Datei nennt die Option --curve DATEI\n"}},
         nullptr, false, false},
        {"ExportBadCommandLine", {EXPORT, "streaks.dat", "out", "--movie", "m.mp4", "--size", "451x550"}, 2,
         {{""}, true},
         {{"# Fehler: f\xFCr --movie m\xFCssen Breite und H\xF6he gerade sein (H.264 in yuv420p), nicht 451x550\n" +
           USAGE},
          true}},
        {"ExportMovieNamedInUtf8", {EXPORT, "streaks.dat", "out", "--movie", "Film-\xC3\xBC.xyz"}, 1,
         {{""}, true},
         {{"# Fehler: der Film \"Film-\xC3\xBC.xyz\" l\xE4sst sich nicht schreiben: ffmpeg kennt kein Format mit "
           "der Endung \".xyz\" (etwa .mp4 oder .mkv gehen)\n"},
          true},
         nullptr, true},
        {"ExportHelp", {EXPORT, "--help"}, 0,
         {{"Aufruf: " + EXPORT + " <Streakline-Datei> <Ausgabeordner> [Optionen]\n", "Pixel f\xFCr\nPixel",
           "Bildgr\xF6\xDF" "e in Pixeln", "Beh\xE4lterachse", "dar\xFC" "ber. Jede Datei hei\xDFt",
           "Fl\xE4" "chen als Drahtgitter"}},
         {{""}, true}},
        {"ExportOfTwoFrames", {EXPORT, "streaks.dat", "out", "--last", "1"}, 0,
         {{STREAK_MESSAGES + CURVE_MESSAGES + "# 2 Bilder in out geschrieben (frame_00000.png bis frame_00001.png)\n"},
          true},
         {{"# Frame 1: Bild 2 von 2"}}},
    };
}

// GoogleTest finds this by the argument's type and prints the name in its reports; otherwise it
// would dump the bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class ConsoleMessages : public testing::TestWithParam<Scenario> {
protected:
    // A Latin-1 locale of the test's own, where localedef can make one.
    static void SetUpTestSuite()
    {
        localeDir_ = std::make_unique<TempDir>();
        const RunResult r = runProcess(
            {"localedef", "-i", "de_DE", "-f", "ISO-8859-1", localeDir_->file("de_DE.ISO-8859-1")});
        latin1Made_ = r.exited && r.exitStatus == 0;
        localedefSaid_ = r.err;
    }
    static void TearDownTestSuite() { localeDir_.reset(); }

    static std::unique_ptr<TempDir> localeDir_;
    static bool latin1Made_;
    static std::string localedefSaid_;
};

std::unique_ptr<TempDir> ConsoleMessages::localeDir_;
bool ConsoleMessages::latin1Made_ = false;
std::string ConsoleMessages::localedefSaid_;

bool ffmpegInstalled()
{
    return !findProgram("ffmpeg").empty();
}

// One stream against what it must show: in UTF-8 or in the Latin-1 bytes.
void expectShown(const std::string& got, const Shows& shows, bool utf8, const std::string& what)
{
    if (utf8) {
        EXPECT_EQ(utf8Fault(got), "") << what << " is no UTF-8: " << escaped(got);
    }
    for (const std::string& part : shows.parts) {
        const std::string want = utf8 ? umlautsInUtf8(part) : part;
        const std::string how = what + (utf8 ? ", in UTF-8" : ", in Latin-1");
        if (shows.whole) {
            EXPECT_EQ(got, want) << how << "\nexpected " << escaped(want) << "\nobserved " << escaped(got);
        } else {
            EXPECT_NE(got.find(want), std::string::npos)
                << how << "\nexpected a part " << escaped(want) << "\nobserved " << escaped(got);
        }
    }
}

}  // namespace

TEST_P(ConsoleMessages, AreUtf8OnATerminalThatAsksForItAndTheOldBytesElsewhere)
{
    const Scenario& c = GetParam();
    if (c.needsFfmpeg && !ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    Xvfb x;
    for (const Setting& s : SETTINGS) {
        if (s.latin1Locale && !latin1Made_) {
            // scripts/test.sh installs the locale sources (locales): a case
            // that cannot run is a fault of the set-up, not a pass.
            ADD_FAILURE() << s.name << ": localedef made no Latin-1 locale: " << localedefSaid_;
            continue;
        }
        TempDir dir;
        writeFile(dir.file("streaks.dat"), STREAKS);
        if (c.withCurve) writeFile(dir.file("kurve.dat"), "0 0\n1 0.02\n2 0\n");
        std::vector<std::string> env = s.locale;
        env.push_back(x.environment());
        env.push_back(s.latin1Locale ? "LOCPATH=" + localeDir_->path() : "LOCPATH=");
        ConsoleRun run(c.argv, dir.path(), env, s.outTerminal, s.errTerminal);
        if (c.quitAfter != nullptr) {
            EXPECT_TRUE(run.awaitOutput(c.quitAfter, 30s)) << s.name << ": " << escaped(run.out) << escaped(run.err);
            const std::string window = findWindow(x, "^Quirlwerk$");
            EXPECT_FALSE(window.empty()) << s.name;
            runOnDisplay(x, {"xdotool", "key", "--window", window, "q"});
        }
        run.finish(60s);
        EXPECT_FALSE(run.timedOut) << s.name;
        EXPECT_TRUE(run.exited) << s.name;
        EXPECT_EQ(run.exitStatus, c.status) << s.name << ": " << escaped(run.err);
        expectShown(run.out, c.out, s.outTerminal && s.utf8,
                    std::string(s.name) + ": standard output on a " + (s.outTerminal ? "terminal" : "pipe"));
        expectShown(run.err, c.err, s.errTerminal && s.utf8,
                    std::string(s.name) + ": standard error on a " + (s.errTerminal ? "terminal" : "pipe"));
    }
}

// The scenario's name becomes part of the test's name, where GoogleTest allows no spaces or
// punctuation; hence names like ExportHelp there and free wording in the settings.
INSTANTIATE_TEST_SUITE_P(Programs, ConsoleMessages, testing::ValuesIn(scenarios()),
                         [](const testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

// The exporter's progress on a terminal is one line, rewritten in place at
// each picture, that ends with its line feed when the last is done; into a
// pipe it is whole lines (Export.ProgressIntoAPipeIsWholeLines).
TEST(ExportProgress, OnATerminalIsOneLineRewrittenInPlace)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), "0 0\n1 0.02\n2 0\n");
    ConsoleRun run({EXPORT, "streaks.dat", "out", "--last", "1"}, dir.path(), {"DISPLAY=", "LANG=C", "LC_ALL="}, false,
                   true);
    run.finish(60s);
    EXPECT_EQ(run.exitStatus, 0) << escaped(run.err);
    const std::string progress = "\r# Frame 0: Bild 1 von 2\r# Frame 1: Bild 2 von 2\n";
    EXPECT_NE(run.err.find(progress), std::string::npos) << "expected " << escaped(progress) << "\nobserved "
                                                         << escaped(run.err);
    EXPECT_EQ(run.out.find("# Frame"), std::string::npos) << escaped(run.out);
}
