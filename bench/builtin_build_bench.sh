#!/usr/bin/env bash
# BUILD with the builtin readers over ARCHIVES small real ZIPs (10,000
# unless told), sequential and with ListJobs 0, against unzip -l in a shell
# loop and against the floor of any reader (open, fstat, read the tail,
# close), alone and on every processor at once (what no parallel BUILD can
# beat), all measured in this run over the same files. The BUILDs and the
# floor are the best of three rounds on a warm page cache; the unzip loop
# runs once.
# Usage: bench/builtin_build_bench.sh [archives] [build-dir]
# The build directory needs the benchmarks (-DDUPSIFT_BENCH=ON).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
archives=${1:-10000}
build_dir=$(cd "${2:-$here/../build}" && pwd)
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_collection.py" --archives "$archives" --sections 50 --zip "$work/c"
cd "$work/c"
for s in s*/; do awk -v d="$s" '{print d $1}' "$s/FILES.BBS"; done > list.txt
# The same collection read by the builtin readers.
sed -i -e 's|^ArchiveList "unzip -l %a"|ArchiveList builtin|' -e '/^ArchiveListFormat/d' Dupsift.cfg

now() { date +%s.%N; }
# The best of three runs of a command, in seconds. Each BUILD starts without
# a database, so that no run waits for the write-back of the one before.
best_of_three() {
  local best=""
  for _ in 1 2 3; do
    local start end took
    rm -f db/bench.*
    start=$(now)
    "$@" > /dev/null 2>&1
    end=$(now)
    took=$(echo "$end - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
  done
  echo "$best"
}
per_archive() { echo "scale=2; $1 * 1000000 / $archives" | bc; }

start=$(now)
while read -r f; do unzip -l "$f" > work/alone.tmp 2>/dev/null; done < list.txt
unzip_loop=$(echo "$(now) - $start" | bc)

"$build_dir/bench/dupsift_zip_reader_bench" . --repeat 3 --threads "$jobs" > floor.txt
floor_us=$(awk '/^floor \(/ {print $(NF-3)}' floor.txt)
floor_threads_us=$(awk '/^floor on/ {print $(NF-3)}' floor.txt)

# One read at a time first (a later ListJobs statement wins).
echo "ListJobs 1" >> Dupsift.cfg
sequential=$(best_of_three "$build_dir/dupsift" BUILD DATABASE BENCH /Quiet)
cp db/bench.arc sequential.arc
cp db/bench.con sequential.con
contents=$(stat -c %s db/bench.con)
echo "ListJobs 0" >> Dupsift.cfg
parallel=$(best_of_three "$build_dir/dupsift" BUILD DATABASE BENCH /Quiet)
cmp -s db/bench.arc sequential.arc && cmp -s db/bench.con sequential.con && same=yes || same=NO

seq_us=$(per_archive "$sequential")
par_us=$(per_archive "$parallel")
printf '%-48s %10s\n' "archives" "$archives"
printf '%-48s %10s\n' "contents file bytes" "$contents"
printf '%-48s %10s us per archive\n' "unzip -l in a shell loop" "$(per_archive "$unzip_loop")"
printf '%-48s %10s us per archive\n' "floor (open, fstat, read the tail, close)" "$floor_us"
printf '%-48s %10s us per archive\n' "BUILD builtin, ListJobs 1" "$seq_us"
printf '%-48s %10s\n' "  times faster than the unzip loop" "$(echo "scale=1; $unzip_loop / $sequential" | bc)"
printf '%-48s %10s\n' "  ratio to the floor" "$(echo "scale=2; $seq_us / $floor_us" | bc)"
printf '%-48s %10s us per archive\n' "BUILD builtin, ListJobs 0 ($jobs processors)" "$par_us"
printf '%-48s %10s\n' "  speed-up over ListJobs 1" "$(echo "scale=2; $sequential / $parallel" | bc)"
printf '%-48s %10s\n' "  goal: 0.6 x processors" "$(echo "scale=1; 0.6 * $jobs" | bc)"
printf '%-48s %10s us per archive\n' "floor on $jobs threads" "$floor_threads_us"
printf '%-48s %10s\n' "  its speed-up over one thread" "$(echo "scale=2; $floor_us / $floor_threads_us" | bc)"
printf '%-48s %10s\n' "database files identical" "$same"
