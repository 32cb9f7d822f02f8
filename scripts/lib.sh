# Shared by the scripts: package installation, building, a private X server.
# Sourced, not run.

QW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the viewer needs to be built and shown.
QW_RUN_PACKAGES=(g++ make cmake pkg-config libgl-dev libglu1-mesa-dev freeglut3-dev
  libgl1-mesa-dri libglx-mesa0 libpng-dev libfast-float-dev libgtest-dev libgmock-dev
  xvfb xauth x11-utils xdotool imagemagick)
# ... and what its tests, benchmarks and fuzzers use on top.
QW_TEST_PACKAGES=("${QW_RUN_PACKAGES[@]}" libbenchmark-dev apitrace clang libclang-rt-14-dev
  ffmpeg python3)
# ... and what the benchmark compares with.
QW_BENCH_PACKAGES=("${QW_TEST_PACKAGES[@]}" gnuplot-nox)

# Installs those of the given packages that are missing, through sudo when not root.
qw_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "# installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds the tree into folder $1 with further CMake options.
qw_build() {
  local dir=$1; shift
  cmake -S "$QW_ROOT" -B "$QW_ROOT/$dir" "$@" >/dev/null
  cmake --build "$QW_ROOT/$dir" -j "$(nproc)"
}

# Starts Xvfb on a display number it picks itself and exports DISPLAY.
qw_start_xvfb() {
  local fifo n
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/qw-xvfb-XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  QW_XVFB_PID=$!
  if ! read -r -t 20 n <"$fifo"; then
    rm -f "$fifo"
    echo "Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  export DISPLAY=":$n"
}

qw_stop_xvfb() {
  if [ -n "${QW_XVFB_PID:-}" ]; then
    kill "$QW_XVFB_PID" 2>/dev/null || true
    wait "$QW_XVFB_PID" 2>/dev/null || true
    QW_XVFB_PID=
  fi
}
