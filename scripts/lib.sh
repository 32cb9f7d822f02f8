# Shared by the scripts: package installation and building.
# Sourced, not run.

QW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the viewer needs to be built and shown.
QW_RUN_PACKAGES=(g++ make cmake pkg-config libgl-dev libglu1-mesa-dev freeglut3-dev
  libgl1-mesa-dri libglx-mesa0 libpng-dev libfast-float-dev libgtest-dev libgmock-dev
  zlib1g-dev libzstd-dev liblzma-dev xvfb xauth x11-utils xdotool imagemagick)
# ... and what its tests, benchmarks and fuzzers use on top: libc6-dbg gives
# glibc's internal functions their names in the leak check's stacks, which
# tests/lsan.supp names (without it those frames have no name, nothing
# matches, and every sanitized viewer fails); locales holds the sources
# localedef makes the console test's Latin-1 locale from.
QW_TEST_PACKAGES=("${QW_RUN_PACKAGES[@]}" libbenchmark-dev apitrace clang libclang-rt-14-dev
  ffmpeg python3 groff-base zstd xz-utils pigz libc6-dbg locales
  slurm-wlm munge parallel)  # the cluster recipes on a one-node SLURM
# ... and what making and checking the Debian package needs on top (git
# names the commit it is made from, and its time).
QW_PACKAGE_PACKAGES=("${QW_RUN_PACKAGES[@]}" dpkg-dev lintian git)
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

# Configures the tree into folder $1 with further CMake options.
qw_configure() {
  local dir=$1; shift
  cmake -S "$QW_ROOT" -B "$QW_ROOT/$dir" "$@" >/dev/null
}

# Configures and builds the tree into folder $1 with further CMake options.
qw_build() {
  qw_configure "$@"
  cmake --build "$QW_ROOT/$1" -j "$(nproc)"
}

# True when DISPLAY names an X server that answers.
qw_display_reachable() {
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

# Runs a command on the X server DISPLAY names, or, where none answers, on a
# private one that xvfb-run starts on a free display and stops afterwards;
# one that does not reset when its last client goes (-noreset), since a
# client that connects during a reset is refused, and the benchmarks start
# one viewer after another.
qw_on_display() {
  if qw_display_reachable; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$@"
  fi
}
