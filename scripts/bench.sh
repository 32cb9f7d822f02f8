#!/usr/bin/env bash
# Installs what is missing, builds the benchmark, writes a large streakline
# file (once) and measures, in one run: loading it with the viewer's reader,
# with the plain getline+sscanf reader and with gnuplot, a raw pass counting
# its lines, the peak memory of a load, and the drawing of its largest frame
# against a replay of the same GL calls, on a private X server with Mesa.
#
#   scripts/bench.sh [benchmark options, e.g. --benchmark_repetitions=9]
#
# QW_BENCH_FILE names another streakline file to measure.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$QW_ROOT"

qw_install "${QW_BENCH_PACKAGES[@]}"
qw_build build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_BENCH=ON

# The file to load (260 frames, 3.2 million points, 172 MB) and one frame
# of 100 000 points (500 streaklines of 200) to draw besides its largest.
file=${QW_BENCH_FILE:-$QW_ROOT/build-bench/streaklines-bench.dat}
frame=$QW_ROOT/build-bench/frame-100k.dat
make_file() {
  if [ ! -s "$1" ]; then
    echo "# writing $1"
    "$QW_ROOT/build-bench/bench/make_streaklines" "$1.part" "${@:2}"
    mv "$1.part" "$1"
  fi
}
make_file "$file"
make_file "$frame" 400 500 200 last

echo "# machine:"
lscpu | head -n 15 | sed 's/^/#   /'
echo "#   Mesa $(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null || echo '?')," \
  "glibc $(ldd --version | head -n 1 | awk '{print $NF}')"
"$QW_ROOT/build-bench/bench/quirlwerk_bench" "$file" "$frame" --benchmark_color=false "$@" |
  tee "$QW_ROOT/build-bench/bench-result.txt"
echo "# report also in build-bench/bench-result.txt"
