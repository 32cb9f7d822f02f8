// The words for a failed system call.
#include "data/error_reason.h"

#include <cerrno>
#include <cstring>

// Turns an errno value the caller passes in into a German phrase; codes without one get the text
// from strerror behind a prefix.
std::string errorReason(int error)
{
    switch (error) {
    case ENOENT: return "gibt es nicht";
    case ENOTDIR: return "ein Teil des Pfades ist kein Ordner";
    case EACCES:
    case EPERM: return "keine Berechtigung";
    case EROFS: return "nur lesbares Dateisystem";
    // The umlauts here and in the next case are single Latin-1 bytes, not UTF-8.
    case ENOSPC: return "kein Platz mehr auf dem Datentr\xE4" "ger";
    case EDQUOT: return "Kontingent ersch\xF6pft";
    case EISDIR: return "ist ein Ordner";
    case EPIPE: return "Pipe geschlossen";
    default: return "Systemfehler: " + systemErrorText(error);
    }
}

std::string systemErrorText(int error)
{
    // Returned as a string copy, since a later strerror call may overwrite its buffer.
    return std::strerror(error);
}
