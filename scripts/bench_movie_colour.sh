#!/usr/bin/env bash
# How far a movie's colours stray from the exported PNG: frame 60 of the
# bundled example exported as a PNG and as a one-picture movie at H.264's
# crf 0, with 4:2:0 colour (the default) and with --yuv444; counts the
# coloured pixels of the PNG (channels more than 32 apart) and those of them
# that the movie's picture has off by more than 32 in some channel.
# Usage: scripts/bench_movie_colour.sh [BUILD_DIR]   (needs ffmpeg and python3)
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$(dirname "$0")/../examples/streaklines.dat" "$(dirname "$0")/../examples/kurve.dat" "$work/"
cd "$work"
for colour in "" --yuv444; do
  rm -rf frames
  "$build/quirlwerk-export" streaklines.dat frames --first 60 --last 60 --movie film.mp4 --crf 0 $colour >/dev/null 2>&1
  ffmpeg -v error -i frames/frame_00060.png -f rawvideo -pix_fmt rgb24 -y png.rgb
  ffmpeg -v error -i film.mp4 -f rawvideo -pix_fmt rgb24 -y movie.rgb
  python3 - "${colour:-4:2:0}" <<'PY'
import sys
png, movie = open("png.rgb", "rb").read(), open("movie.rgb", "rb").read()
coloured = off = 0
for i in range(0, len(png), 3):
    p = png[i:i + 3]
    if max(p) - min(p) > 32:
        coloured += 1
        off += max(abs(p[c] - movie[i + c]) for c in range(3)) > 32
print(f"{sys.argv[1]}: {off} of {coloured} coloured pixels off by more than 32")
PY
done
