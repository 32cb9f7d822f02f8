#!/usr/bin/env bash
# Makes the README's figures of the colour maps and the log scale with the
# exporter of build/: docs/colormaps.png, frame 60 of the bundled example
# with the legend in each map, three in a row; docs/log-scale.png, a file whose
# values span six decades (0.001 to 1000, and 0 and -1 among them) on the
# straight scale and on the log scale, side by side.
#
#   scripts/make_colour_figures.sh [build folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
export=$build/quirlwerk-export
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The maps, on the bundled example as the README's export figure shows it.
cd "$root/examples"
pictures=()
for map in classic viridis cividis inferno grey coolwarm; do
  "$export" streaklines.dat "$work/$map" --first 60 --last 60 --rot-x -60 --rot-z 30 --legend \
    --colormap "$map" --quantity "$map" >/dev/null 2>&1
  pictures+=("$work/$map/frame_00060.png")
done
convert \( "${pictures[@]:0:3}" +append \) \( "${pictures[@]:3:3}" +append \) -append "$root/docs/colormaps.png"

# Six decades: eight streaks of 60 points winding up the vessel, the value
# rising by a factor of ten every 80 points, from 0.001 to 1000; a streak of
# zeros and one without values beside them.
awk 'BEGIN {
  print "# dt: 0.1 T: -2"
  for (s = 0; s < 8; ++s) {
    for (i = 0; i < 60; ++i) {
      k = s * 60 + i; a = k * 0.05; r = 0.012 + 0.03 * i / 59
      printf "%.5f %.5f %.5f %.6g\n", r * cos(a + s), r * sin(a + s), -0.05 + 0.1 * i / 59, 10 ^ (-3 + 6 * k / 479)
    }
    print ""
  }
  for (i = 0; i < 20; ++i) printf "%.5f %.5f %.5f 0\n", 0.045, -0.02 + 0.002 * i, 0.05
  print ""
  for (i = 0; i < 20; ++i) printf "%.5f %.5f %.5f -1\n", -0.045, -0.02 + 0.002 * i, 0.05
  print ""; print ""
}' > "$work/decades.dat"
printf '0 0\n2 0\n' > "$work/kurve.dat"
cd "$work"
"$export" decades.dat straight --rot-x -60 --rot-z 30 --legend --colormap viridis --quantity "6 Dekaden" >/dev/null 2>&1
"$export" decades.dat log --rot-x -60 --rot-z 30 --legend --colormap viridis --quantity "6 Dekaden" --log >/dev/null 2>&1
convert straight/frame_00000.png log/frame_00000.png +append "$root/docs/log-scale.png"
echo "docs/colormaps.png docs/log-scale.png"
