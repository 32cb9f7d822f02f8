#!/usr/bin/env bash
# Installs what is missing, builds the benchmark, writes large streakline
# files (once) and measures, in one run: loading them, in the three number
# styles that simulations write (%.6e, Fortran's %15.7E, %g), with the
# viewer's reader on all processors, on two and on one (taskset), as the
# reader alone and as the real viewer on a private X server, against the
# plain getline+sscanf reader, gnuplot and a raw line count, with the peak
# memory of a load per point (scripts/bench_load.py); loading the Fortran and
# %g files compressed with gzip, zstd, pzstd and xz against the decompressors
# alone, and the memory of those loads (scripts/bench_compressed.py); how
# soon a large append to a file the viewer follows shows
# (scripts/bench_follow.py); then the drawing of the largest frame against a
# replay of the same GL calls, with Mesa; then pictures of frames of 10 000,
# 100 000 and 1 000 000 points drawn point by point and from vertex arrays
# (--fast-draw), paused and playing, at two window sizes
# (scripts/bench_draw.py).
#
#   scripts/bench.sh [benchmark options for the drawing, e.g. --benchmark_repetitions=9]
#
# QW_BENCH_FILE names another streakline file to measure; QW_BENCH_RUNS the
# runs of each load measurement and of each picture benchmark (5);
# QW_BENCH_PARTS which parts to run (default "load compressed follow display
# arrays"); QW_BENCH_VS the build folder of another tree (an older one, built
# with -DQUIRLWERK_BENCH=ON), whose loads the load and compressed parts run
# interleaved with this build's, with the ratios (and whose viewer the follow part follows the same
# appends with); QW_BENCH_BUSY a count of
# busy loops to run beside the compressed part's measurements.  The compressed files are
# written once, beside the plain ones in build-bench/.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$QW_ROOT"

qw_install "${QW_BENCH_PACKAGES[@]}"
qw_build build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLWERK_BENCH=ON

# The files to load: 260 frames of 100 streaklines growing to 200 points,
# 3.2 million points in each style, written once; and one frame of 100 000
# points (500 streaklines of 200) to draw besides the largest of the first.
bench=$QW_ROOT/build-bench
frame=$bench/frame-100k.dat
make_file() {  # FILE STYLE [frames releases longest [last]]
  if [ ! -s "$1" ]; then
    echo "# writing $1"
    "$bench/bench/make_streaklines" --style "$2" "$1.part" "${@:3}"
    mv "$1.part" "$1"
  fi
}
make_file "$bench/streaklines-e.dat" e
make_file "$bench/streaklines-fortran.dat" fortran
make_file "$bench/streaklines-g.dat" g
make_file "$frame" e 400 500 200 last
# Three frames each of 10 000, 100 000 and 1 000 000 points (streaklines of
# 200), for the pictures from vertex arrays.
arrays=()
for n in 10k:50 100k:500 1M:5000; do
  make_file "$bench/frames-${n%%:*}.dat" e 202 "${n#*:}" 200 last 3
  arrays+=("${n%%:*}=$bench/frames-${n%%:*}.dat")
done
parts=" ${QW_BENCH_PARTS:-load compressed follow display arrays} "
versus=()
[ -n "${QW_BENCH_VS:-}" ] && versus=(--vs "$QW_BENCH_VS")
busy=()
[ -n "${QW_BENCH_BUSY:-}" ] && busy=(--busy "$QW_BENCH_BUSY")
if [ -n "${QW_BENCH_FILE:-}" ]; then
  files=("file=$QW_BENCH_FILE")
  drawn=$QW_BENCH_FILE
  compressed=("$QW_BENCH_FILE")
else
  files=("%.6e=$bench/streaklines-e.dat" "%15.7E=$bench/streaklines-fortran.dat" "%g=$bench/streaklines-g.dat")
  drawn=$bench/streaklines-e.dat
  compressed=("$bench/streaklines-fortran.dat" "$bench/streaklines-g.dat")
fi

{
  echo "# machine:"
  lscpu | head -n 15 | sed 's/^/#   /'
  echo "#   Mesa $(dpkg-query -W -f='${Version}' libgl1-mesa-dri 2>/dev/null || echo '?')," \
    "glibc $(ldd --version | head -n 1 | awk '{print $NF}'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  if [[ $parts == *" load "* ]]; then
    echo "# loading: scripts/bench_load.py build-bench ${QW_BENCH_RUNS:-5} ${versus[*]} ${files[*]}"
    qw_on_display python3 "$QW_ROOT/scripts/bench_load.py" "$bench" "${QW_BENCH_RUNS:-5}" "${versus[@]}" "${files[@]}"
    echo
  fi
  if [[ $parts == *" compressed "* ]]; then
    echo "# compressed: scripts/bench_compressed.py build-bench ${QW_BENCH_RUNS:-5} ${busy[*]} ${versus[*]} ${compressed[*]}"
    python3 "$QW_ROOT/scripts/bench_compressed.py" "$bench" "${QW_BENCH_RUNS:-5}" "${busy[@]}" "${versus[@]}" "${compressed[@]}"
    echo
  fi
  if [[ $parts == *" follow "* ]]; then
    # At least 9 appends of each kind, for a median of what users see.
    follows=$(( ${QW_BENCH_RUNS:-5} > 9 ? ${QW_BENCH_RUNS:-5} : 9 ))
    echo "# following: scripts/bench_follow.py build-bench $follows ${versus[*]} ${drawn} 100"
    qw_on_display python3 "$QW_ROOT/scripts/bench_follow.py" "$bench" "$follows" "${versus[@]}" "$drawn" 100
    echo
  fi
  if [[ $parts == *" display "* ]]; then
    echo "# drawing:"
    "$bench/bench/quirlwerk_bench" "$drawn" "$frame" --benchmark_color=false \
      --benchmark_filter='Display|Replay' "$@"
    echo
  fi
  if [[ $parts == *" arrays "* ]]; then
    echo "# pictures from vertex arrays: scripts/bench_draw.py build-bench ${QW_BENCH_RUNS:-5} ${arrays[*]}"
    python3 "$QW_ROOT/scripts/bench_draw.py" "$bench" "${QW_BENCH_RUNS:-5}" "${arrays[@]}"
  fi
} 2>&1 | tee "$bench/bench-result.txt"
echo "# report also in build-bench/bench-result.txt"
