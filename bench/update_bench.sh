#!/usr/bin/env bash
# UPDATE DATABASE that finds nothing new against its floor, in the same run:
# a C program (update_floor.c) that reads each FILES.BBS and stats each
# archive it lists, by path. A synthetic collection of ARCHIVES archives
# (default 100,000) in 50 sections, its database written by the generator
# (the bytes BUILD would write). Each side runs RUNS times (default 5),
# alternately, after one warm-up run each; the medians are compared. Goal:
# UPDATE within 2 times the floor. The database files must stay byte for
# byte. Usage: bench/update_bench.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-$here/../build}" && pwd)
archives=${ARCHIVES:-100000}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC  # the generator writes the archives' dates in UTC

cc -O2 -o "$work/update_floor" "$here/update_floor.c"
python3 "$here/make_collection.py" --archives "$archives" --sections 50 --database "$work/c" \
  >/dev/null
cd "$work/c"
sections=("$work"/c/s*)  # the paths as the configuration writes them

# Wall time in seconds, to the millisecond.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  printf "%.3f" "$(echo "scale=3; ($end - $start) / 1000000000" | bc)"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

before=$(cat db/bench.* | md5sum)
stated=$("$work/update_floor" "${sections[@]}")
"$build_dir/dupsift" UPDATE DATABASE BENCH /Quiet >/dev/null
update_times=()
floor_times=()
for run in $(seq "$runs"); do
  update_times+=("$(seconds "$build_dir/dupsift" UPDATE DATABASE BENCH /Quiet)")
  floor_times+=("$(seconds "$work/update_floor" "${sections[@]}")")
done
after=$(cat db/bench.* | md5sum)
output=$("$build_dir/dupsift" UPDATE DATABASE BENCH /Quiet 2>&1)
peak=$(/usr/bin/time -f %M "$build_dir/dupsift" UPDATE DATABASE BENCH /Quiet 2>&1 >/dev/null | tail -1)

update=$(median "${update_times[@]}")
floor=$(median "${floor_times[@]}")
printf '%-48s %10s\n' "archives (listed, stated by the floor)" "$archives ($stated)"
printf '%-48s %10s s   (runs: %s)\n' "UPDATE with nothing new, median" "$update" "${update_times[*]}"
printf '%-48s %10s s   (runs: %s)\n' "floor: read each list, stat each archive" "$floor" \
  "${floor_times[*]}"
printf '%-48s %10s\n' "ratio to the floor (goal: at most 2)" \
  "$(echo "scale=2; $update / $floor" | bc)"
printf '%-48s %10s KiB\n' "UPDATE peak memory" "$peak"
printf '%-48s %10s\n' "output lines under /Quiet besides the banner" \
  "$(printf '%s\n' "$output" | tail -n +4 | grep -c . || true)"
[ "$before" = "$after" ] && echo "database files unchanged" || echo "DATABASE FILES CHANGED"
