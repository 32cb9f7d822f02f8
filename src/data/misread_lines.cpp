/*
 * Words the warning about misread lines: the first one's text is escaped and cut to length, then
 * put into the message for one line or for many.
 */
#include "data/misread_lines.h"

#include <vector>

#include "data/console_text.h"
#include "data/streakline_messages.h"

MisreadLines misreadLines;

std::string quotedLineText(const std::string& text, uint64_t length)
{
    // Each byte as it is shown: one character, two, or four.
    std::vector<std::string> shown;
    size_t characters = 0;
    for (const char c : text) {
        // Unsigned, or a byte such as 0xE4 could give a negative index into HEX; here 14 and 4.
        const unsigned char b = static_cast<unsigned char>(c);
        if (b == '\\') {
            shown.emplace_back("\\\\");
        } else if (b >= 0x20 && b < 0x7F) {
            shown.emplace_back(1, c);
        } else {
            static const char HEX[] = "0123456789ABCDEF";
            shown.push_back({'\\', 'x', HEX[b >> 4], HEX[b & 0xF]});
        }
        characters += shown.back().size();
    }
    std::string quoted;
    // A text shorter than length was already cut, so it gets the dots even when it fits.
    if (characters <= QUOTED_TEXT_LONGEST && length == text.size()) {
        for (const std::string& s : shown) quoted += s;
        return quoted;
    }
    const char ELLIPSIS[] = "...";
    for (const std::string& s : shown) {
        // Leaves 57 characters before the dots and never splits an escape: at 55, a four-character
        // \xNN would make 59, so it stops.
        if (quoted.size() + s.size() > QUOTED_TEXT_LONGEST - (sizeof ELLIPSIS - 1)) break;
        quoted += s;
    }
    return quoted + ELLIPSIS;
}

void warnOfMisreadLines(std::FILE* stream, const MisreadLines& lines)
{
    if (lines.count == 0 || stream == nullptr) return;
    const std::string text = quotedLineText(lines.firstText, lines.firstLength);
    if (lines.count == 1)
        consolePrintf(stream, MSG_STREAKS_MISREAD_ONE, static_cast<unsigned long long>(lines.firstLine), text.c_str());
    else
        consolePrintf(stream, MSG_STREAKS_MISREAD_MANY, static_cast<unsigned long long>(lines.count),
                      static_cast<unsigned long long>(lines.firstLine), text.c_str());
}
