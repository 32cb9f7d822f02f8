#!/usr/bin/env bash
# The pictures and the movie of a streakline file made on a SLURM cluster:
# a job array of TASKS tasks, each exporting its share of the frames
# (--chunk slurm) with its piece of the movie, then a job that joins the
# pieces once every task has ended well (--dependency=afterok).  Submitted
# again after a cancel or a failure, the array draws only the pictures that
# are missing (--skip-existing) and makes each piece again from them.
#
#   scripts/cluster/slurm-movie.sh TASKS STREAKFILE CURVE FOLDER MOVIE [EXPORT OPTIONS...]
#
#   TASKS       the tasks of the array, e.g. 12
#   STREAKFILE  the streakline file
#   CURVE       its control curve (named always: a task runs in a folder and
#               on a host of the cluster's choosing)
#   FOLDER      where frame_NNNNN.png go (on a folder every node sees)
#   MOVIE       the joined movie, e.g. run.mp4; "-" for pictures only
#   the rest    further options of quirlwerk-export (the view, size, ...)
#
# Names may be relative to the folder it is run in; the jobs are given them
# whole, and run there (--chdir).  It prints the job IDs of the array and of
# the join.  Its logs go to quirlwerk-JOB_TASK.log there (QW_LOGS: another
# folder).  QW_EXPORT names the exporter (default: quirlwerk-export in PATH);
# QW_SBATCH_OPTIONS adds options for both jobs (--partition, --time,
# --account, ...).
set -euo pipefail

case "${1:-}" in
  --task)  # in the array: this task's share
    shift
    export_program=$1 streaks=$2 curve=$3 folder=$4 movie=$5
    shift 5
    movie_options=()
    [ "$movie" != - ] && movie_options=(--movie "$movie")
    exec "$export_program" "$streaks" "$folder" --curve "$curve" --chunk slurm --skip-existing \
      "${movie_options[@]}" "$@"
    ;;
  --join)  # after the array: the pieces into the movie
    shift
    export_program=$1 movie=$2 tasks=$3
    stem=${movie%.*} extension=${movie##*.}
    shopt -s nullglob
    pieces=("$stem".part-*-of-"$tasks"."$extension")
    exec "$export_program" --join-movie "$movie" "${pieces[@]}"
    ;;
esac

if [ $# -lt 5 ]; then
  sed -n '2,/^set /p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
tasks=$1 streaks=$2 curve=$3 folder=$4 movie=$5
shift 5
case "$tasks" in '' | *[!0-9]* | 0) echo "slurm-movie.sh: TASKS must be a whole number from 1, not \"$tasks\"" >&2; exit 2 ;; esac
export_program=${QW_EXPORT:-$(command -v quirlwerk-export || true)}
[ -n "$export_program" ] || { echo "slurm-movie.sh: quirlwerk-export is not in PATH; QW_EXPORT names it" >&2; exit 2; }
export_program=$(realpath -- "$export_program")
for f in "$streaks" "$curve"; do
  [ -r "$f" ] || { echo "slurm-movie.sh: cannot read \"$f\"" >&2; exit 2; }
done
whole() { realpath -m -- "$1"; }
streaks=$(whole "$streaks") curve=$(whole "$curve") folder=$(whole "$folder")
# Made here, once, not by the tasks at the same moment.
mkdir -p -- "$folder"
if [ "$movie" != - ]; then
  movie=$(whole "$movie")
  mkdir -p -- "$(dirname -- "$movie")"
fi
logs=$(whole "${QW_LOGS:-.}")
mkdir -p -- "$logs"
read -r -a extra <<<"${QW_SBATCH_OPTIONS:-}"

# (A job that indexes the file once, before the array, goes here.)
array=$(sbatch --parsable --job-name=quirlwerk-frames --array="0-$((tasks - 1))" --chdir="$PWD" \
  --output="$logs/quirlwerk-%A_%a.log" "${extra[@]}" \
  "$0" --task "$export_program" "$streaks" "$curve" "$folder" "$movie" "$@")
array=${array%%;*}
if [ "$movie" = - ]; then
  echo "$array"
  exit 0
fi
join=$(sbatch --parsable --job-name=quirlwerk-join --dependency="afterok:$array" --kill-on-invalid-dep=yes \
  --chdir="$PWD" --output="$logs/quirlwerk-%j-join.log" "${extra[@]}" \
  "$0" --join "$export_program" "$movie" "$tasks")
echo "$array ${join%%;*}"
