#!/usr/bin/env bash
# The pictures and the movie of a streakline file made by TASKS processes
# with GNU parallel, on this host or on several over ssh: each exports its
# share of the frames (--chunk K/TASKS) with its piece of the movie, and once
# all ended well the pieces are joined.  Run again after an interrupt or a
# failure, it draws only the pictures that are missing (--skip-existing).
#
#   scripts/cluster/parallel-movie.sh TASKS STREAKFILE CURVE FOLDER MOVIE [EXPORT OPTIONS...]
#
# (the arguments as for slurm-movie.sh; MOVIE "-" for pictures only).  Names
# are made whole, so that each task finds them from any folder.  On this host
# all TASKS run at once.  For several hosts with a shared folder (the same
# paths on each, quirlwerk-export and Xvfb installed there), give parallel
# their list, e.g. QW_PARALLEL_OPTIONS="--sshloginfile hosts.txt", a line
# such as "4/node7" for four tasks on node7.  QW_EXPORT names the exporter
# (default: quirlwerk-export in PATH).
set -euo pipefail
if [ $# -lt 5 ]; then
  sed -n '2,/^set /p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
tasks=$1 streaks=$2 curve=$3 folder=$4 movie=$5
shift 5
case "$tasks" in '' | *[!0-9]* | 0) echo "parallel-movie.sh: TASKS must be a whole number from 1, not \"$tasks\"" >&2; exit 2 ;; esac
command -v parallel >/dev/null || { echo "parallel-movie.sh: GNU parallel is not installed (apt-get install parallel)" >&2; exit 2; }
export_program=${QW_EXPORT:-$(command -v quirlwerk-export || true)}
[ -n "$export_program" ] || { echo "parallel-movie.sh: quirlwerk-export is not in PATH; QW_EXPORT names it" >&2; exit 2; }
export_program=$(realpath -- "$export_program")
for f in "$streaks" "$curve"; do
  [ -r "$f" ] || { echo "parallel-movie.sh: cannot read \"$f\"" >&2; exit 2; }
done
whole() { realpath -m -- "$1"; }
streaks=$(whole "$streaks") curve=$(whole "$curve") folder=$(whole "$folder")
mkdir -p -- "$folder"
movie_options=()
if [ "$movie" != - ]; then
  movie=$(whole "$movie")
  mkdir -p -- "$(dirname -- "$movie")"
  movie_options=(--movie "$movie")
fi
read -r -a extra <<<"${QW_PARALLEL_OPTIONS:-}"

# -q quotes every word for the shell that runs a task, here or over ssh.
parallel -q -j "$tasks" "${extra[@]}" --tagstring 'Teil {}' \
  "$export_program" "$streaks" "$folder" --curve "$curve" --chunk "{}/$tasks" --skip-existing \
  "${movie_options[@]}" "$@" ::: $(seq 0 $((tasks - 1)))
[ "$movie" = - ] && exit 0
stem=${movie%.*} extension=${movie##*.}
shopt -s nullglob
pieces=("$stem".part-*-of-"$tasks"."$extension")
exec "$export_program" --join-movie "$movie" "${pieces[@]}"
