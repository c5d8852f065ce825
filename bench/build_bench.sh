#!/usr/bin/env bash
# BUILD against its physical limit: the archiver alone over the same
# archives, one after another (a shell loop of the same commands) and as
# many at once as there are processors (xargs -P). Real ZIP archives listed
# by unzip -l. Usage: bench/build_bench.sh [archives] [build-dir]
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

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }

alone=$(seconds bash -c 'while read -r f; do unzip -l "$f" > work/alone.tmp 2>/dev/null; done < list.txt')
alone_parallel=$(seconds bash -c "xargs -P $jobs -n 1 unzip -l < list.txt > /dev/null 2>&1")
# One archiver at a time first (a later ListJobs statement wins).
echo "ListJobs 1" >> Dupsift.cfg
sequential=$(seconds "$build_dir/dupsift" BUILD DATABASE BENCH /Quiet)
cp db/bench.arc sequential.arc
cp db/bench.con sequential.con
echo "ListJobs 0" >> Dupsift.cfg
parallel=$(seconds "$build_dir/dupsift" BUILD DATABASE BENCH /Quiet)
cmp -s db/bench.arc sequential.arc && cmp -s db/bench.con sequential.con && same=yes || same=NO

printf '%-44s %8s\n' "archives" "$archives"
printf '%-44s %8s s\n' "unzip -l alone, one after another" "$alone"
printf '%-44s %8s s\n' "BUILD, ListJobs 1" "$sequential"
printf '%-44s %8s\n' "  ratio to the archiver alone" "$(echo "scale=2; $sequential / $alone" | bc)"
printf '%-44s %8s s\n' "unzip -l alone, $jobs at once (xargs -P)" "$alone_parallel"
printf '%-44s %8s s\n' "BUILD, ListJobs 0 ($jobs processors)" "$parallel"
printf '%-44s %8s\n' "  speed-up over ListJobs 1" "$(echo "scale=2; $sequential / $parallel" | bc)"
printf '%-44s %8s\n' "  ratio to the archivers alone at once" "$(echo "scale=2; $parallel / $alone_parallel" | bc)"
printf '%-44s %8s\n' "database files identical" "$same"
