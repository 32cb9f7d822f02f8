// What reading a streakline file prints on standard output, as printf
// formats.  Latin-1: 0xD6 is the O with umlaut, 0xFC the u with umlaut.
#pragma once

inline constexpr char MSG_STREAKS_OPEN_FAILED[] = "# Fehler beim \xD6" "ffnen der Streakline-Datei %s\n";
inline constexpr char MSG_STREAKS_READING[] = "# Lese die Streakline-Datei... %s\n";
inline constexpr char MSG_STREAKS_HEADER[] = "T: %fs, dt: %fs\n";  // period, then time step
inline constexpr char MSG_STREAKS_LIMITS[] = "# Limits von |grad(Phi)*v|: %f bis %f\n";
inline constexpr char MSG_STREAKS_DONE[] = "# ...fertig\n";
inline constexpr char MSG_STREAKS_READ_FAILED[] = "# Fehler beim Lesen der Streakline-Datei %s: %s\n";
inline constexpr char MSG_STREAKS_NO_MEMORY[] = "# Nicht genug Speicher f\xFC" "r die Streakline-Datei %s\n";

// After reading, on standard error, when data lines gave fewer than four
// numbers: the line number of the first and its text, quoted safely
// (0xE4 is the a with umlaut).
inline constexpr char MSG_STREAKS_MISREAD_ONE[] =
    "# Warnung: Zeile %llu enth\xE4lt weniger als vier lesbare Zahlen und \xFC" "bernimmt die fehlenden vom Punkt "
    "davor: \"%s\"\n";
inline constexpr char MSG_STREAKS_MISREAD_MANY[] =
    "# Warnung: %llu Zeilen enthalten weniger als vier lesbare Zahlen und \xFC" "bernehmen die fehlenden vom Punkt "
    "davor; die erste ist Zeile %llu: \"%s\"\n";
// In place of MSG_STREAKS_READ_FAILED when the file changed while it was
// read (0xE4 as above).
inline constexpr char MSG_STREAKS_FILE_CHANGED[] =
    "# Fehler beim Lesen der Streakline-Datei %s: sie hat sich beim Lesen ge\xE4ndert\n";
