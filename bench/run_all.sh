#!/usr/bin/env bash
# Every action at 1,000, 10,000 and 100,000 archives, each against its limit
# measured in the same run:
#   BUILD      running the archiver (cat) alone over the same archives
#   UPDATE     reading the FILES.BBS lists and stating every archive
#   ANALYZE    opening the database (an ANALYZE that runs no report)
#   DISPLAY    the same
#   PURGE      copying the FILES.BBS lists that 1,000 marks touch, once
# Usage: bench/run_all.sh [build-dir] [scales...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-$here/../build}" && pwd)
shift || true
scales=("${@:-1000 10000 100000}")
read -r -a scales <<< "${scales[*]}"
dupsift="$build_dir/dupsift"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure COMMAND...: sets $secs (wall time, milliseconds resolution) and
# $mib (peak memory of the largest process) for one run.
measure() {
  local start end kib
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" > "$work/out" 2>&1 || true
  end=$(date +%s%N)
  secs=$(echo "scale=3; ($end - $start) / 1000000000" | bc | sed 's/^\./0./')
  kib=$(tail -1 "$work/time")
  mib=$(( kib / 1024 ))
}
ratio() {
  if [ "$(echo "$2 > 0" | bc)" = 1 ]; then
    echo "scale=2; $1 / $2" | bc | sed 's/^\./0./'
  else
    echo "n/a"
  fi
}
row() { printf '| %-22s | %7s | %8s s | %6s MiB | %8s s | %6s |\n' "$@"; }

printf '| %-22s | %7s | %10s | %10s | %10s | %6s |\n' action archives time peak limit ratio
printf '|%s|%s|%s|%s|%s|%s|\n' ------------------------ --------- ------------ ------------ ------------ --------
for n in "${scales[@]}"; do
  c="$work/c$n"
  python3 "$here/make_collection.py" --archives "$n" --sections 50 "$c"
  cd "$c"
  for s in s*/; do awk -v d="$s" '{print d $1}' "$s/FILES.BBS"; done > list.txt

  measure bash -c 'while read -r f; do cat "$f" > work/alone.tmp 2>/dev/null; done < list.txt'
  limit=$secs
  measure "$dupsift" BUILD DATABASE BENCH /Quiet
  row BUILD "$n" "$secs" "$mib" "$limit" "$(ratio "$secs" "$limit")"

  measure bash -c 'cat s*/FILES.BBS > /dev/null && xargs -a list.txt stat -c %s > /dev/null'
  limit=$secs
  measure "$dupsift" UPDATE DATABASE BENCH /Quiet
  row "UPDATE, nothing new" "$n" "$secs" "$mib" "$limit" "$(ratio "$secs" "$limit")"

  measure "$dupsift" ANALYZE DATABASE BENCH /Report=open /Quiet
  limit=$secs
  measure "$dupsift" ANALYZE DATABASE BENCH /Report=DUPARCHIVENAMES /Quiet
  row "ANALYZE DUPARCHIVENAMES" "$n" "$secs" "$mib" "$limit" "$(ratio "$secs" "$limit")"
  measure "$dupsift" ANALYZE DATABASE BENCH /Report=DUPCONTENTS /Quiet
  row "ANALYZE DUPCONTENTS" "$n" "$secs" "$mib" "$limit" "$(ratio "$secs" "$limit")"
  measure "$dupsift" DISPLAY DATABASE BENCH /Quiet
  row DISPLAY "$n" "$secs" "$mib" "$limit" "$(ratio "$secs" "$limit")"

  marks=$(( n < 1000 ? n : 1000 ))
  python3 "$here/mark_report.py" db/bench "$marks" marked.txt > touched.txt
  mkdir -p copies
  measure bash -c 'i=0; while read -r f; do cp "$f" copies/$((i++)); done < touched.txt'
  limit=$secs
  measure "$dupsift" PURGE DATABASE BENCH /Input=marked.txt /Quiet
  row "PURGE, $marks marks" "$n" "$secs" "$mib" "$limit" "$(ratio "$secs" "$limit")"
  cd "$work"
  rm -rf "$c"
done
