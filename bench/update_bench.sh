#!/usr/bin/env bash
# Times an UPDATE DATABASE that finds nothing new on a synthetic collection
# of 50,000 archives in 50 sections (database written by the generator, the
# same bytes BUILD would write). Usage: bench/update_bench.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-$here/../build}" && pwd)
archives=${ARCHIVES:-50000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_collection.py" --archives "$archives" --sections 50 --database "$work/c"
cd "$work/c"
before=$(cat db/bench.* | md5sum)
for run in 1 2 3 4 5; do
  /usr/bin/time -f "update run $run: %e s elapsed, %M KiB peak" \
    "$build_dir/dupsift" UPDATE DATABASE BENCH /Quiet >/dev/null
done
after=$(cat db/bench.* | md5sum)
[ "$before" = "$after" ] && echo "database files unchanged" || echo "DATABASE FILES CHANGED"
