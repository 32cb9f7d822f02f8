#include "data/console_text.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

namespace {

// The user's locale's character set is UTF-8.  Asked of a locale object of
// its own, so that the program's locale, which the C library's number
// scanning and character classes follow, stays "C".
bool localeIsUtf8()
{
    static const bool utf8 = [] {
        const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (user == static_cast<locale_t>(nullptr)) return false;
        const bool is = std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0;
        freelocale(user);
        return is;
    }();
    return utf8;
}

bool anyHighByte(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return true;
    return false;
}

// Writes length bytes of text, converted when the stream wants UTF-8.
int writeText(std::FILE* stream, const char* text, size_t length)
{
    if (consoleIsUtf8(stream) && anyHighByte(text, length)) {
        const std::string utf8 = latin1ToUtf8(std::string(text, length));
        return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() ? static_cast<int>(length) : -1;
    }
    return std::fwrite(text, 1, length, stream) == length ? static_cast<int>(length) : -1;
}

}  // namespace

bool consoleIsUtf8(std::FILE* stream)
{
    // One answer per descriptor: 0, 1, 2 are all a program writes messages to.
    static int answers[3] = {-1, -1, -1};
    const int fd = fileno(stream);
    if (fd < 0) return false;
    if (fd > 2) return isatty(fd) == 1 && localeIsUtf8();
    if (answers[fd] < 0) answers[fd] = isatty(fd) == 1 && localeIsUtf8();
    return answers[fd] == 1;
}

std::string latin1ToUtf8(const std::string& latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size() + latin1.size() / 8);
    for (const char c : latin1) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (b >> 6));
            utf8 += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return utf8;
}

int consolePrintf(std::FILE* stream, const char* format, ...)
{
    std::string utf8Format;
    const char* shown = format;
    if (consoleIsUtf8(stream) && anyHighByte(format, std::strlen(format))) {
        utf8Format = latin1ToUtf8(format);
        shown = utf8Format.c_str();
    }
    std::va_list args;
    va_start(args, format);
    const int written = std::vfprintf(stream, shown, args);
    va_end(args);
    return written;
}

int consolePuts(const char* text, std::FILE* stream)
{
    return writeText(stream, text, std::strlen(text)) < 0 ? EOF : 0;
}
