// The reading's messages: formatting, the printed lines, the failure line, the
// quoting, the warning of short lines.
#include "data/reading_messages.h"

#include <algorithm>
#include <cstdarg>
#include <vector>

#include "data/console_text.h"
#include "data/error_reason.h"
#include "data/frame_store.h"
#include "data/store_commit.h"

// Turns what a reading left behind into Latin-1 message lines, which are either printed through
// the console functions or returned as strings. The file's name, the header's values and the
// limits come from shared variables at the moment of each call, so these must be set beforehand.
// Text taken from the file itself passes through the quoting before a warning prints it.
std::string formatted(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs a copy taken before it.
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more for the terminating null, which pop_back drops again: "abc" measures 3, gets
    // 4, ends as 3. A negative length, a formatting error, counts as 0 and gives an empty string.
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    return text;
}

void printReadingLines(unsigned which)
{
    // Bits are tested one by one, so 5 prints the file's line and then the limits, skipping the
    // header.
    if (which & READING_LINE) consolePrintf(stdout, MSG_STREAKS_READING, streakFileName.c_str());
    if (which & HEADER_LINE)
        consolePrintf(stdout, MSG_STREAKS_HEADER, static_cast<double>(stirrerPeriod), static_cast<double>(timeStep));
    if (which & LIMITS_LINE) consolePuts(limitsLine().c_str(), stdout);
    if (which & DONE_LINE) consolePrintf(stdout, MSG_STREAKS_DONE);
}

std::string limitsLine()
{
    return formatted(MSG_STREAKS_LIMITS, valueMin, valueMax);
}

void printReadFailure(const ReadOutcome& outcome)
{
    const char* name = streakFileName.c_str();
    switch (outcome.status) {
    case ReadOutcome::complete:
    case ReadOutcome::noHeaderYet:
    case ReadOutcome::cannotIndex:
        break;
    case ReadOutcome::cannotOpen:
        consolePrintf(stdout, MSG_STREAKS_OPEN_FAILED, name);
        break;
    case ReadOutcome::readFailed:
        consolePrintf(stdout, MSG_STREAKS_READ_FAILED, name, errorReason(outcome.error).c_str());
        break;
    case ReadOutcome::changed:
        consolePrintf(stdout, MSG_STREAKS_FILE_CHANGED, name);
        break;
    case ReadOutcome::noMemory:
        consolePrintf(stdout, MSG_STREAKS_NO_MEMORY, name);
        break;
    case ReadOutcome::damaged:
        // Shares the message of a failed read, but the reason is ready text here, not an errno to
        // translate; it must not be null.
        consolePrintf(stdout, MSG_STREAKS_READ_FAILED, name, outcome.reason);
        break;
    }
}

std::string quotedLineText(const std::string& text, uint64_t length)
{
    // Each byte as it is shown: one character, two, or four.
    std::vector<std::string> asShown;
    size_t characters = 0;
    for (const char c : text) {
        // Where plain char is signed, 0xE4 would be negative and give a negative index into HEX.
        const unsigned char b = static_cast<unsigned char>(c);
        if (b == '\\') {
            asShown.emplace_back("\\\\");
        } else if (b >= 0x20 && b < 0x7F) {
            asShown.emplace_back(1, c);
        } else {
            static const char HEX[] = "0123456789ABCDEF";
            asShown.push_back({'\\', 'x', HEX[b >> 4], HEX[b & 0xF]});
        }
        characters += asShown.back().size();
    }
    std::string quoted;
    // A text that was cut when kept gets the ellipsis even if the kept bytes would fit.
    if (characters <= QUOTED_TEXT_LONGEST && length == text.size()) {
        for (const std::string& s : asShown) quoted += s;
        return quoted;
    }
    const char ELLIPSIS[] = "...";
    for (const std::string& s : asShown) {
        // Leaves 57 characters before the dots. An escape goes in whole or not at all: at 55, a
        // four-character one would make 59, so quoting stops there.
        if (quoted.size() + s.size() > QUOTED_TEXT_LONGEST - (sizeof ELLIPSIS - 1)) break;
        quoted += s;
    }
    return quoted + ELLIPSIS;
}

void warnOfShortLines(std::FILE* stream, const ShortLines& lines)
{
    if (lines.count == 0 || stream == nullptr) return;
    const std::string text = quotedLineText(lines.firstText, lines.firstLength);
    const auto first = static_cast<unsigned long long>(lines.firstLine);
    // These formats take the column twice, and the plural one puts the count first and the line
    // number after the columns.
    if (lines.column != 4) {
        if (lines.count == 1)
            consolePrintf(stream, MSG_SHORT_LINE_ONE_OF_COLUMN, first, lines.column, lines.column, text.c_str());
        else
            consolePrintf(stream, MSG_SHORT_LINES_MANY_OF_COLUMN, static_cast<unsigned long long>(lines.count),
                          lines.column, lines.column, first, text.c_str());
        return;
    }
    if (lines.count == 1)
        consolePrintf(stream, MSG_SHORT_LINE_ONE, static_cast<unsigned long long>(lines.firstLine), text.c_str());
    else
        consolePrintf(stream, MSG_SHORT_LINES_MANY, static_cast<unsigned long long>(lines.count),
                      static_cast<unsigned long long>(lines.firstLine), text.c_str());
}

std::string followWaitingNotice(bool fileThere)
{
    return formatted(fileThere ? MSG_FOLLOW_NO_HEADER : MSG_FOLLOW_NOT_THERE, streakFileName.c_str());
}
