#!/usr/bin/env bash
# BUILD with the builtin readers over ARCHIVES small real ZIPs (100,000
# unless told) against the floor of any reader (builtin_build_floor.c: open,
# fstat, read the tail, close), measured in the same run over the same
# files: BUILD with ListJobs 1 against the floor on one thread, and BUILD
# with ListJobs 0 against the floor on every processor. Each of the four is
# run RUNS times (5 unless told), in turn, on a warm page cache, and the
# medians are compared. Every BUILD starts without a database (so that no
# run waits for the write-back of the one before) and with the ListJobs it
# is said to measure written into the configuration. Goal: ListJobs 0
# within 1.3 times the floor on every processor. The floor is also measured
# with each of its threads in a file table of its own, as BUILD's read
# workers have (on a shared table every open and close waits for one lock):
# the same reads without that wait, the bound below which no change to
# BUILD's own work can go.
# Usage: bench/builtin_build_bench.sh [archives] [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
archives=${1:-100000}
build_dir=$(cd "${2:-$here/../build}" && pwd)
runs=${RUNS:-5}
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -O2 -pthread -o "$work/floor" "$here/builtin_build_floor.c"
python3 "$here/make_collection.py" --archives "$archives" --sections 50 --zip "$work/c" >/dev/null
cd "$work/c"
# The paths as the configuration writes them.
for s in "$work"/c/s*; do awk -v d="$s" '{print d "/" $1}' "$s/FILES.BBS"; done > list.txt
# The same collection read by the builtin readers, ListJobs set per run.
sed -i -e 's|^ArchiveList "unzip -l %a"|ArchiveList builtin|' -e '/^ArchiveListFormat/d' \
  -e '/^ListJobs/d' Dupsift.cfg
cp Dupsift.cfg base.cfg

# Wall time of one run, in seconds to the millisecond.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  printf "%.3f" "$(echo "scale=3; ($end - $start) / 1000000000" | bc)"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
build_with() {
  { cat base.cfg; echo "ListJobs $1"; } > Dupsift.cfg
  rm -f db/bench.*
  seconds "$build_dir/dupsift" BUILD DATABASE BENCH /Quiet
}

# One warm-up of each, then the timed rounds in turn.
"$work/floor" "$jobs" list.txt >/dev/null
build_with 0 >/dev/null
seq_times=() par_times=() floor1_times=() floorn_times=() floorown_times=()
for _ in $(seq "$runs"); do
  floor1_times+=("$(seconds "$work/floor" 1 list.txt)")
  seq_times+=("$(build_with 1)")
  floorn_times+=("$(seconds "$work/floor" "$jobs" list.txt)")
  floorown_times+=("$(seconds "$work/floor" "$jobs" list.txt own)")
  par_times+=("$(build_with 0)")
done
build_with 1 >/dev/null
cp db/bench.arc sequential.arc
cp db/bench.con sequential.con
contents=$(stat -c %s db/bench.con)
build_with 0 >/dev/null
cmp -s db/bench.arc sequential.arc && cmp -s db/bench.con sequential.con && same=yes || same=NO

seq=$(median "${seq_times[@]}")
par=$(median "${par_times[@]}")
floor1=$(median "${floor1_times[@]}")
floorn=$(median "${floorn_times[@]}")
floorown=$(median "${floorown_times[@]}")
row() { printf '%-46s %8s s   (runs: %s)\n' "$1" "$2" "$3"; }
printf '%-46s %8s\n' "archives" "$archives"
printf '%-46s %8s\n' "contents file bytes" "$contents"
row "floor on one thread, median" "$floor1" "${floor1_times[*]}"
row "BUILD builtin, ListJobs 1, median" "$seq" "${seq_times[*]}"
printf '%-46s %8s\n' "  ratio to the floor on one thread" "$(echo "scale=2; $seq / $floor1" | bc)"
row "floor on $jobs threads, median" "$floorn" "${floorn_times[*]}"
row "BUILD builtin, ListJobs 0 ($jobs processors), median" "$par" "${par_times[*]}"
printf '%-46s %8s\n' "  ratio to the floor on $jobs threads (goal 1.3)" \
  "$(echo "scale=2; $par / $floorn" | bc)"
row "floor on $jobs threads, own file tables, median" "$floorown" "${floorown_times[*]}"
printf '%-46s %8s\n' "  ratio of ListJobs 0 to it" "$(echo "scale=2; $par / $floorown" | bc)"
printf '%-46s %8s\n' "  speed-up over ListJobs 1" "$(echo "scale=2; $seq / $par" | bc)"
printf '%-46s %8s\n' "database files identical at ListJobs 1 and 0" "$same"
