// The viewer's window as it opens: what the start-up asks the toolkit for and
// what the exporter draws at unless told otherwise.
#pragma once

inline constexpr int VIEWER_WINDOW_WIDTH = 450;   // pixels
inline constexpr int VIEWER_WINDOW_HEIGHT = 550;  // pixels
inline constexpr char VIEWER_WINDOW_TITLE[] = "Quirlwerk";
inline constexpr int MAX_WINDOW_SIDE = 8192;      // largest width or height --size takes, pixels
