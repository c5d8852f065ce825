#!/usr/bin/env bash
# DISPLAY in its JSON form against its text form over the same database,
# in the same run: the JSON form must stay within 2 times the text form at
# 100,000 archives. The collection is bench/make_collection.py's (real
# shape, 20 members an archive, its database written beside the archive
# files, so that each archive's path is found on disk as users' are).
# Each form is run RUNS times (default 5) with its listing to a file; the
# best wall time and the peak memory of that run are shown.
# Usage: bench/display_json_bench.sh [build-dir] [archives]   (default 100000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-$here/../build}" && pwd)
archives=${2:-100000}
runs=${RUNS:-5}
dupsift="$build_dir/dupsift"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_collection.py" --archives "$archives" --sections 50 --database "$work/c" \
  > /dev/null
cd "$work/c"

# best FORM: sets $best (seconds), $peak (MiB) and $bytes (listing size).
best() {
  local start end secs kib
  best=""
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" "$dupsift" DISPLAY DATABASE BENCH "/Format=$1" /Quiet \
      > "$work/listing" 2> /dev/null
    end=$(date +%s%N)
    secs=$(echo "scale=3; ($end - $start) / 1000000000" | bc | sed 's/^\./0./')
    kib=$(tail -1 "$work/time")
    if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc)" = 1 ]; then
      best=$secs
      peak=$(( kib / 1024 ))
    fi
  done
  bytes=$(stat -c %s "$work/listing")
}

printf '| %-7s | %8s | %10s | %10s | %12s | %6s |\n' form archives time peak listing ratio
printf '|%s|%s|%s|%s|%s|%s|\n' --------- ---------- ------------ ------------ -------------- --------
best TEXT
text_secs=$best
printf '| %-7s | %8s | %8s s | %6s MiB | %10s B | %6s |\n' TEXT "$archives" "$best" "$peak" \
  "$bytes" 1.00
best JSON
ratio=$(echo "scale=2; $best / $text_secs" | bc | sed 's/^\./0./')
printf '| %-7s | %8s | %8s s | %6s MiB | %10s B | %6s |\n' JSON "$archives" "$best" "$peak" \
  "$bytes" "$ratio"
# Every line a JSON object that Python reads.
python3 -c 'import json, sys; n = sum(1 for line in sys.stdin if json.loads(line)); print(f"{n} objects read back")' \
  < "$work/listing"
