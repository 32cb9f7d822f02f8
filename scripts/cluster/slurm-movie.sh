#!/usr/bin/env bash
# The pictures and the movie of a streakline file made on a SLURM cluster:
# a job that indexes the file once (--make-index, on a whole node), then a
# job array of TASKS tasks that starts once it has ended well, each task
# reading only its share of the frames through that index (--index) and
# exporting it (--chunk slurm) with its piece of the movie, then a job that
# joins the pieces once every task has ended well (--dependency=afterok).
# Submitted again after a cancel or a failure, the index is taken as it is
# and the array draws only the pictures that are missing (--skip-existing)
# and makes each piece again from them.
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
# whole, and run there (--chdir).  It prints the job IDs of the index job,
# the array and the join.  Its logs go to quirlwerk-JOB_TASK.log there
# (QW_LOGS: another folder).  The index goes to FOLDER/STREAKFILE's name
# .index (QW_INDEX: another file, on a folder every node sees); the index
# job asks for a whole node (QW_INDEX_OPTIONS: other options for it, e.g.
# --cpus-per-task=16).  QW_EXPORT names the exporter (default:
# quirlwerk-export in PATH); QW_SBATCH_OPTIONS adds options for every job
# (--partition, --time, --account, ...).
set -euo pipefail

case "${1:-}" in
  --task)  # in the array: this task's share
    shift
    export_program=$1 streaks=$2 curve=$3 folder=$4 movie=$5 index=$6
    shift 6
    movie_options=()
    [ "$movie" != - ] && movie_options=(--movie "$movie")
    exec "$export_program" "$streaks" "$folder" --curve "$curve" --index "$index" --chunk slurm --skip-existing \
      "${movie_options[@]}" "$@"
    ;;
  --index)  # before the array: the index, on every processor of the node
    shift
    export_program=$1 streaks=$2 index=$3
    shift 3
    exec "$export_program" --make-index "$streaks" --index "$index" "$@"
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
index=$(whole "${QW_INDEX:-$folder/$(basename -- "$streaks").index}")
mkdir -p -- "$(dirname -- "$index")"
logs=$(whole "${QW_LOGS:-.}")
mkdir -p -- "$logs"
read -r -a extra <<<"${QW_SBATCH_OPTIONS:-}"
read -r -a index_options <<<"${QW_INDEX_OPTIONS:---exclusive}"

# The index once, before any task: the tasks then read only their frames.
# The export options go with it for those of the reading (--column).
index_job=$(sbatch --parsable --job-name=quirlwerk-index "${index_options[@]}" --chdir="$PWD" \
  --output="$logs/quirlwerk-%j-index.log" "${extra[@]}" \
  "$0" --index "$export_program" "$streaks" "$index" "$@")
index_job=${index_job%%;*}
array=$(sbatch --parsable --job-name=quirlwerk-frames --array="0-$((tasks - 1))" \
  --dependency="afterok:$index_job" --kill-on-invalid-dep=yes --chdir="$PWD" \
  --output="$logs/quirlwerk-%A_%a.log" "${extra[@]}" \
  "$0" --task "$export_program" "$streaks" "$curve" "$folder" "$movie" "$index" "$@")
array=${array%%;*}
if [ "$movie" = - ]; then
  echo "$index_job $array"
  exit 0
fi
join=$(sbatch --parsable --job-name=quirlwerk-join --dependency="afterok:$array" --kill-on-invalid-dep=yes \
  --chdir="$PWD" --output="$logs/quirlwerk-%j-join.log" "${extra[@]}" \
  "$0" --join "$export_program" "$movie" "$tasks")
echo "$index_job $array ${join%%;*}"
