// Everything the reading of a streakline file says, in one place: the texts
// of the reader and of the follower, the lines a reading prints on standard
// output, how a reading ended and the line that tells of a failure, the
// warning of lines with too few numbers and the safe quoting of a line's
// text, and the formatting of a message into a string.  The texts are
// Latin-1 (0xD6 is the O with umlaut, 0xFC the u, 0xE4 the a, 0xF6 the o).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "data/load_steps.h"

// ---- The lines of a reading, on standard output ----

inline constexpr char MSG_STREAKS_OPEN_FAILED[] = "# Fehler beim \xD6" "ffnen der Streakline-Datei %s\n";
inline constexpr char MSG_STREAKS_READING[] = "# Lese die Streakline-Datei... %s\n";
inline constexpr char MSG_STREAKS_HEADER[] = "T: %fs, dt: %fs\n";  // period, then time step
inline constexpr char MSG_STREAKS_LIMITS[] = "# Limits von |grad(Phi)*v|: %f bis %f\n";
inline constexpr char MSG_STREAKS_DONE[] = "# ...fertig\n";
inline constexpr char MSG_STREAKS_READ_FAILED[] = "# Fehler beim Lesen der Streakline-Datei %s: %s\n";
inline constexpr char MSG_STREAKS_FILE_CHANGED[] =
    "# Fehler beim Lesen der Streakline-Datei %s: sie hat sich beim Lesen ge\xE4ndert\n";
inline constexpr char MSG_STREAKS_NO_MEMORY[] = "# Nicht genug Speicher f\xFC" "r die Streakline-Datei %s\n";

// ---- After reading, on standard error ----

inline constexpr char MSG_SHORT_LINE_ONE[] =
    "# Warnung: Zeile %llu enth\xE4lt weniger als vier lesbare Zahlen und \xFC" "bernimmt die fehlenden vom Punkt "
    "davor: \"%s\"\n";
inline constexpr char MSG_SHORT_LINES_MANY[] =
    "# Warnung: %llu Zeilen enthalten weniger als vier lesbare Zahlen und \xFC" "bernehmen die fehlenden vom Punkt "
    "davor; die erste ist Zeile %llu: \"%s\"\n";
// The same where --column names the value's column N.
inline constexpr char MSG_SHORT_LINE_ONE_OF_COLUMN[] =
    "# Warnung: Zeile %llu enth\xE4lt weniger als %d lesbare Zahlen (--column %d) und \xFC" "bernimmt den Wert "
    "und die fehlenden Zahlen vom Punkt davor: \"%s\"\n";
inline constexpr char MSG_SHORT_LINES_MANY_OF_COLUMN[] =
    "# Warnung: %llu Zeilen enthalten weniger als %d lesbare Zahlen (--column %d) und \xFC" "bernehmen den Wert "
    "und die fehlenden Zahlen vom Punkt davor; die erste ist Zeile %llu: \"%s\"\n";

// ---- The follower's notices, on standard error; the file's name first ----

inline constexpr char MSG_FOLLOW_NOT_THERE[] = "# Warte auf die Streakline-Datei %s: es gibt sie noch nicht\n";
inline constexpr char MSG_FOLLOW_NO_HEADER[] =
    "# Warte auf die Streakline-Datei %s: ihre Kopfzeile ist noch nicht ganz geschrieben\n";
inline constexpr char MSG_FOLLOW_GONE[] = "# Die Streakline-Datei %s ist verschwunden; die gelesenen Frames bleiben\n";
inline constexpr char MSG_FOLLOW_BACK[] = "# Die Streakline-Datei %s ist wieder da und wird neu gelesen\n";
inline constexpr char MSG_FOLLOW_SHORTER[] = "# Die Streakline-Datei %s ist k\xFCrzer geworden und wird neu gelesen\n";
inline constexpr char MSG_FOLLOW_REPLACED[] =
    "# Die Streakline-Datei %s ist durch eine andere ersetzt worden und wird neu gelesen\n";
inline constexpr char MSG_FOLLOW_REWRITTEN[] =
    "# Die Streakline-Datei %s hat sich im Gelesenen ge\xE4ndert und wird neu gelesen\n";
inline constexpr char MSG_FOLLOW_COMPRESSED[] =  // then the compression's name
    "# Die Streakline-Datei %s ist jetzt mit %s komprimiert, und komprimierten Dateien folgt der Betrachter nicht; "
    "die gelesenen Frames bleiben\n";
inline constexpr char MSG_FOLLOW_UNREADABLE[] =  // then the reason
    "# Die Streakline-Datei %s l\xE4sst sich nicht lesen (%s); die gelesenen Frames bleiben\n";
// Reasons of the unreadable notice beside those of errorReason.
inline constexpr char REASON_NOT_REGULAR[] = "keine gew\xF6hnliche Datei";
inline constexpr char REASON_NO_MEMORY[] = "nicht genug Speicher";

// The text that format gives with the arguments, as printf would print it.
[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...);

// The lines a reading prints on standard output, in their order, from the
// store's variables and streakFileName.
enum ReadingLine : unsigned {
    READING_LINE = 1,  // which file is read
    HEADER_LINE = 2,   // the header's period and time step
    LIMITS_LINE = 4,   // the limits of the values
    DONE_LINE = 8,     // the reading is done
    ALL_READING_LINES = 15,
};

// Prints the lines of which (any of ReadingLine together).
void printReadingLines(unsigned which);

// The limits line as it is printed now.
std::string limitsLine();

// How a reading ended.
struct ReadOutcome {
    enum Status {
        complete,     // the store holds the file
        cannotOpen,   // nothing was read or printed; error holds errno
        readFailed,   // the system failed a read; error holds errno
        changed,      // the file changed while it was read
        noMemory,     // the store did not fit into memory
        noHeaderYet,  // holding back the last line, there is no whole header line yet; nothing was printed
        damaged,      // compressed data end early or do not decode; reason says why
        cannotIndex,  // its frames cannot be read one by one, as was asked; reason says why (nothing printed)
    };
    Status status = complete;
    int error = 0;
    const char* reason = nullptr;  // with damaged and cannotIndex: in German, Latin-1

    bool ok() const { return status == complete; }
};

// The line that tells of a failed reading of streakFileName, on standard
// output as the viewer has always printed it.
void printReadFailure(const ReadOutcome& outcome);

// A line's text as a warning quotes it, safe on any terminal: printable
// ASCII as it is, a backslash doubled, every other byte as \xNN; cut with
// "..." where it would be longer than QUOTED_TEXT_LONGEST characters.  text
// is the beginning of a text of length bytes.
inline constexpr size_t QUOTED_TEXT_LONGEST = 60;
std::string quotedLineText(const std::string& text, uint64_t length);

// Writes the warning about data lines with fewer than four numbers to
// stream; nothing when there are none or stream is null.
void warnOfShortLines(std::FILE* stream, const ShortLines& lines);

// The notice that streakFileName is not there yet (fileThere false), or has
// no whole header line yet, which the first reading of a followed file
// gives in place of the follower.
std::string followWaitingNotice(bool fileThere);
