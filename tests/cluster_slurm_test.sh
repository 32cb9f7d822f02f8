#!/usr/bin/env bash
# The cluster recipes on a real SLURM: a one-node cluster of its own (munged,
# slurmctld and slurmd on free ports, configuration and all state in a
# temporary folder) runs scripts/cluster/slurm-movie.sh on the bundled
# example and on a generated file, submitted from another folder than the
# files'; every PNG must be byte for byte that of a single export, and the
# joined movie must hold as many frames as the single export's movie.  Then
# an array is cancelled midway (two of its four tasks released, the others
# held) and submitted again: only the missing frames may be made (every PNG
# there before keeps its file), and the tasks must say how many they passed
# over.  GNU parallel's recipe runs once on the example.  Everything it
# started is stopped at the end, also when it fails.
#
#   tests/cluster_slurm_test.sh BUILD-FOLDER
#
# Needs root (slurmd runs as root), slurm-wlm, munge, parallel, ffmpeg.
# Every wait has a generous limit; none judges by time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: cluster_slurm_test.sh BUILD-FOLDER}" && pwd)
export_program=$build/quirlwerk-export
export LC_ALL=C
WAIT=600  # seconds: the longest any single wait may take

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
say() { echo "# $*"; }

[ "$(id -u)" -eq 0 ] || { echo "cluster_slurm_test.sh: needs root, for slurmd" >&2; exit 1; }
for p in munged slurmctld slurmd sbatch parallel ffprobe python3 "$export_program"; do
  command -v "$p" >/dev/null || { echo "cluster_slurm_test.sh: $p is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quirlwerk-slurm.XXXXXX")
chmod 755 "$work"
export SLURM_CONF=$work/slurm.conf

# Processes with the working folder in their command line or as their
# working directory: what this test started and has not stopped.
ours() {
  local p
  local p command
  for p in /proc/[0-9]*; do
    [ "${p#/proc/}" = $$ ] && continue
    command=$( { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null) || continue
    if [[ "$command" == *"$work"* || "$(readlink "$p/cwd" 2>/dev/null)" == "$work"* ]]; then
      echo "${p#/proc/} ${command:0:120}"
    fi
  done
}

# Waits until the command succeeds, checking every tenth of a second, for
# at most WAIT seconds; false when it never did.
await() {
  local deadline=$((SECONDS + WAIT))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

stop_pid_file() {
  local file=$1 pid
  [ -s "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2>/dev/null || true
  await sh -c "! kill -0 $pid 2>/dev/null" || { kill -KILL "$pid" 2>/dev/null || true; }
}

nothing_left() { [ -z "$(ours)" ]; }

cleanup() {
  local status=$?
  set +e
  if [ -s "$work/slurmctld.pid" ]; then
    scancel --quiet --user=root 2>/dev/null
    await sh -c '[ -z "$(squeue -h -o %i 2>/dev/null)" ]'
  fi
  stop_pid_file "$work/slurmd.pid"
  stop_pid_file "$work/slurmctld.pid"
  [ -S "$work/munge/socket" ] && munged --stop --socket="$work/munge/socket" >/dev/null 2>&1
  stop_pid_file "$work/munge/munged.pid"
  if ! await nothing_left; then
    echo "FAILED: left running:" >&2
    ours >&2
    status=1
  fi
  if [ $status -ne 0 ]; then
    for log in "$work"/log/*.log; do
      echo "--- $log (last lines)" >&2
      tail -n 20 "$log" >&2
    done
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# ---------------------------------------------------------------------------
# The cluster.

mkdir -p "$work"/{munge,spool,state,log}
chmod 700 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
munged --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/log/munged.log" --seed-file="$work/munge/seed"

read -r controller_port node_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
node=$(hostname -s)
cat >"$SLURM_CONF" <<EOF
ClusterName=quirlwerk-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/munge/socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
MinJobAge=3600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
# No cgroups are used (proctrack/linuxproc, task/none); naming the plugin
# keeps slurmd from looking for a cgroup file system, which a chroot lacks.
echo "CgroupPlugin=cgroup/v1" >"$work/cgroup.conf"
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"
node_idle() { [ "$(sinfo -h -o %t 2>/dev/null)" = idle ]; }
await node_idle || { echo "FAILED: the node never became idle: $(sinfo 2>&1)" >&2; exit 1; }
say "one-node cluster on ports $controller_port and $node_port, node $node idle"

# ---------------------------------------------------------------------------
# The files, and the single exports to compare with.

cp -r "$root/examples" "$work/example"
mkdir -p "$work/generated"
cp "$root/examples/kurve.dat" "$work/generated/kurve.dat"
# 61 frames of two to four streaks that turn and grow, some points without a
# value, frames of different sizes; and a longer one for the cancel.
python3 - "$work/generated" <<'EOF'
import math, sys
def write(name, frames, streaks, points):
    with open(name, "w") as f:
        f.write("# dt: 0.04 T: -2.0\n")
        for k in range(frames):
            for s in range(2 + k % 3):
                for j in range(points + (k * 7 + s) % 11):
                    a = 0.3 * j + 2.1 * s + 0.17 * k
                    r = 0.005 + 0.0004 * j
                    v = -1.0 if (j + s + k) % 13 == 0 else (j % 17) / 10.0 + 0.01 * k
                    f.write("%.6e %.6e %.6e %.6e\n" % (r * math.cos(a), r * math.sin(a), 0.05 - 0.0009 * j, v))
                f.write("\n")
            f.write("\n")
write(sys.argv[1] + "/run.dat", 61, 3, 40)
write(sys.argv[1] + "/long.dat", 160, 3, 90)
EOF

# A single export in the file's own folder, kurve.dat found there.
single() {  # folder, streakline file, output, options...
  local folder=$1 file=$2 out=$3
  shift 3
  (cd "$folder" && DISPLAY= "$export_program" "$file" "$work/$out" --movie "$work/$out.mp4" "$@" >/dev/null 2>"$work/$out.err") ||
    { fail "the single export $out: $(tail -n 3 "$work/$out.err")"; return 1; }
}
example_view=(--rot-x -60 --rot-z 30)
generated_view=(--stride 2 --legend --size 300x240 --rot-x -30)
long_view=(--rot-z 45)
single "$work/example" streaklines.dat ref-example "${example_view[@]}"
single "$work/generated" run.dat ref-generated "${generated_view[@]}"
single "$work/generated" long.dat ref-long "${long_view[@]}"

frames_of() { (cd "$1" && ls frame_*.png 2>/dev/null) || true; }
pictures_of() {  # the video packets of a movie, one a picture
  ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$1" 2>&1
}

# Every PNG of folder byte for byte the reference's, the same names; the
# movie as many frames as the reference's.
compare() {  # name, folder, movie, reference
  local name=$1 folder=$2 movie=$3 reference=$4 differing=0 f
  if [ "$(frames_of "$folder")" != "$(frames_of "$work/$reference")" ]; then
    fail "$name: other PNG files than the single export: $(diff <(frames_of "$work/$reference") <(frames_of "$folder") | head -5 | tr '\n' ' ')"
    return
  fi
  for f in $(frames_of "$folder"); do
    cmp -s "$folder/$f" "$work/$reference/$f" || { differing=$((differing + 1)); [ $differing -le 3 ] && fail "$name: $f differs from the single export's"; }
  done
  [ $differing -eq 0 ] && say "$name: $(frames_of "$folder" | wc -l) PNG files byte for byte those of the single export"
  local got want
  got=$(pictures_of "$movie") want=$(pictures_of "$work/$reference.mp4")
  if [ "$got" = "$want" ]; then say "$name: the joined movie has $got frames, as the single export's"; else fail "$name: the joined movie has \"$got\" frames, the single export's $want"; fi
}

# ---------------------------------------------------------------------------
# The recipe, submitted from a folder of its own, names relative to it.

submit_folder=$work/submit
mkdir -p "$submit_folder"
submit() {  # tasks, streakline file, curve, folder, movie, options...: prints "ARRAY JOIN"
  (cd "$submit_folder" && QW_EXPORT=$export_program "$root/scripts/cluster/slurm-movie.sh" "$@")
}
job_state() { scontrol show job -o "$1" 2>/dev/null | grep -o 'JobState=[A-Z_]*' | sort -u | sed 's/JobState=//' | paste -sd, -; }
job_ended() { case "$(job_state "$1")" in *PENDING* | *RUNNING* | *CONFIGURING* | *COMPLETING* | *SUSPENDED* | '') return 1 ;; esac; }

await_join() {  # name, array, join
  if ! await job_ended "$3"; then
    fail "$1: the join job never ended: $(job_state "$3")"
    return 1
  fi
  [ "$(job_state "$2")" = COMPLETED ] || fail "$1: the array ended $(job_state "$2")"
  [ "$(job_state "$3")" = COMPLETED ] || { fail "$1: the join ended $(job_state "$3"): $(cat "$submit_folder"/quirlwerk-"$3"-join.log 2>/dev/null)"; return 1; }
}

read -r array join_job < <(submit 4 ../example/streaklines.dat ../example/kurve.dat out-example example.mp4 "${example_view[@]}")
read -r array2 join2 < <(submit 7 ../generated/run.dat ../generated/kurve.dat out-generated movies/generated.mp4 "${generated_view[@]}")
say "submitted: the example as array $array and join $join_job, the generated file as $array2 and $join2"
await_join example "$array" "$join_job" && compare "SLURM, example, 4 tasks" "$submit_folder/out-example" "$submit_folder/example.mp4" ref-example
await_join generated "$array2" "$join2" && compare "SLURM, generated, 7 tasks" "$submit_folder/out-generated" "$submit_folder/movies/generated.mp4" ref-generated
for k in 0 1 2 3; do
  [ -f "$submit_folder/example.part-$k-of-4.mp4" ] || fail "the piece example.part-$k-of-4.mp4 is missing"
done

# ---------------------------------------------------------------------------
# Cancelled midway, submitted again.

pngs_in() { find "$1" -maxdepth 1 -name 'frame_*.png' | wc -l; }
some_made() {  # at least 4 pictures, or tasks 0 and 1 ended
  [ "$(pngs_in "$submit_folder/out-long")" -ge 4 ] ||
    { job_ended "${long}_0" && job_ended "${long}_1"; }
}
read -r long long_join < <(QW_SBATCH_OPTIONS=--hold submit 4 ../generated/long.dat ../generated/kurve.dat out-long long.mp4 "${long_view[@]}")
scontrol release "${long}_0" "${long}_1"
await some_made || fail "cancel: tasks 0 and 1 made no picture: $(job_state "$long")"
scancel "$long" "$long_join"
gone() { [ -z "$(squeue -h -o %i -j "$long,$long_join" 2>/dev/null)" ] && [ -z "$(ours | grep quirlwerk-export)" ]; }
await gone || fail "cancel: the array did not end"
before=$(cd "$submit_folder/out-long" && stat -c '%i %n' frame_*.png | sort -k2)
made_before=$(echo "$before" | grep -c png || true)
all_frames=$(frames_of "$work/ref-long" | wc -l)
say "cancelled array $long with $made_before of $all_frames pictures made"
[ "$made_before" -gt 0 ] && [ "$made_before" -lt "$all_frames" ] || fail "cancel: not midway: $made_before of $all_frames pictures"
[ ! -e "$submit_folder/long.mp4" ] || fail "cancel: the joined movie is there"
for k in 2 3; do
  [ ! -e "$submit_folder/long.part-$k-of-4.mp4" ] || fail "cancel: the piece of the held task $k is there"
done

read -r again again_join < <(submit 4 ../generated/long.dat ../generated/kurve.dat out-long long.mp4 "${long_view[@]}")
await_join "submitted again" "$again" "$again_join" && compare "SLURM, cancelled and submitted again" "$submit_folder/out-long" "$submit_folder/long.mp4" ref-long
after=$(cd "$submit_folder/out-long" && stat -c '%i %n' frame_*.png | sort -k2)
kept=$(join -j 2 <(echo "$before") <(echo "$after") | awk '$2 == $3' | wc -l)
[ "$kept" -eq "$made_before" ] || fail "submitted again: $((made_before - kept)) of the $made_before pictures there before were made again"
passed=$(cat "$submit_folder"/quirlwerk-"$again"_*.log |
  sed -n 's/^# \([0-9]*\) von [0-9]* Bild.* schon da .*/\1/p' | awk '{ s += $1 } END { print s + 0 }')
[ "$passed" = "$made_before" ] || fail "submitted again: the tasks say they passed over $passed pictures, $made_before were there"
say "submitted again as $again: $kept pictures kept, $((all_frames - made_before)) made, $passed passed over as the logs say"

# ---------------------------------------------------------------------------
# GNU parallel's recipe on this host.

(cd "$submit_folder" && QW_EXPORT=$export_program "$root/scripts/cluster/parallel-movie.sh" 3 \
  ../example/streaklines.dat ../example/kurve.dat out-parallel parallel.mp4 "${example_view[@]}" \
  >"$work/parallel.out" 2>"$work/parallel.err") ||
  fail "GNU parallel's recipe failed: $(tail -n 5 "$work/parallel.err")"
compare "GNU parallel, example, 3 tasks" "$submit_folder/out-parallel" "$submit_folder/parallel.mp4" ref-example

if [ $failures -gt 0 ]; then
  echo "# $failures checks failed"
  exit 1
fi
say "all checks passed"
