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
