#!/bin/sh
# Builds the benchmark with optimization and times DUPCONTENTS with the
# default settings at 1,000, 10,000 and 100,000 archives of 20 members; the
# comparison of every pair runs at the two smaller sizes only.
#
#   bench/run_contents_bench.sh [build directory] [work directory]
set -e
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-bench}
work_dir=${2:-${TMPDIR:-/tmp}/dupsift-bench}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUPSIFT_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target dupsift_contents_bench -j >/dev/null

for archives in 1000 10000 100000; do
  pairwise=
  [ "$archives" -le 10000 ] && pairwise=--pairwise
  mkdir -p "$work_dir/$archives"
  "$build_dir/bench/dupsift_contents_bench" "$archives" --directory "$work_dir/$archives" $pairwise
done
