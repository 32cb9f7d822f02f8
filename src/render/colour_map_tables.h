// The published tables of the colour maps other than the classic ramp and
// the grey one (their sources are named beside the numbers).
#pragma once

inline constexpr int LISTED_MAP_ENTRIES = 256;  // entries of viridis, inferno and cividis
inline constexpr int COOLWARM_ENTRIES = 33;     // colours of the cool-warm table, evenly spaced

extern const float VIRIDIS_TABLE[LISTED_MAP_ENTRIES][3];
extern const float INFERNO_TABLE[LISTED_MAP_ENTRIES][3];
extern const float CIVIDIS_TABLE[LISTED_MAP_ENTRIES][3];
extern const float COOLWARM_TABLE[COOLWARM_ENTRIES][3];
