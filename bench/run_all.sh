#!/usr/bin/env bash
# Every action at 1,000, 10,000 and 100,000 archives of the real shape
# (bench/make_collection.py), each against its limit measured in the same
# run:
#   BUILD      running the archiver (cat) alone over the same archives
#   UPDATE     reading the FILES.BBS lists and stating every archive
#   ANALYZE    opening the database (an ANALYZE that runs no report)
#   DISPLAY    the same
#   PURGE      copying the FILES.BBS lists that 1,000 marks touch, once
# and a second table of the reading actions and of UPDATE with nothing new,
# at every scale, for the real shape and for the stress pool (the fixed pool
# of 20,000 names), over a database written by the generator beside its
# archive files: time and peak memory of opening the database, each
# analysis, DISPLAY and UPDATE, each against opening, the reading actions
# against `cat` writing the same bytes, and the peak against the size of
# the contents file.
# Usage: bench/run_all.sh [build-dir] [scales...]   (default 1000 10000 100000
#        1000000; a scale from 1,000,000 up gets the second table only)
#        SHAPES="real" bench/run_all.sh ...  leaves out the stress pool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build_dir=$(cd "${1:-$here/../build}" && pwd)
shift || true
scales=("${@:-1000 10000 100000 1000000}")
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
row() { printf '| %-23s | %7s | %8s s | %6s MiB | %8s s | %6s |\n' "$@" >> "$work/table1"; }
row2() { printf '| %-6s | %-23s | %7s | %8s s | %6s MiB | %5s | %7s MiB | %9s | %6s | %6s |\n' "$shape" "$@" >> "$work/table2"; }

printf '| %-23s | %7s | %10s | %10s | %10s | %6s |\n' action archives time peak limit ratio > "$work/table1"
printf '|%s|%s|%s|%s|%s|%s|\n' ------------------------- --------- ------------ ------------ ------------ -------- >> "$work/table1"
printf '| %-6s | %-23s | %7s | %10s | %10s | %5s | %11s | %9s | %6s | %6s |\n' shape action archives time peak "/.con" output cat "x open" "x cat" > "$work/table2"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' -------- ------------------------- --------- ------------ ------------ ------- ------------- ----------- -------- -------- >> "$work/table2"

# read_row LABEL ARCHIVES ARGS...: runs the action with its output to a file,
# then `cat` of the same bytes to a file, and adds the row of table 2.
read_row() {
  local label=$1 n=$2 action_secs action_mib out_mib
  shift 2
  measure "$@"
  action_secs=$secs
  action_mib=$mib
  mv "$work/out" "$work/action.out"
  out_mib=$(( $(stat -c %s "$work/action.out") / 1048576 ))
  measure cat "$work/action.out"
  rm -f "$work/action.out"
  row2 "$label" "$n" "$action_secs" "$action_mib" "$(ratio "$action_mib" "$con_mib")" "$out_mib" \
    "$secs s" "$(ratio "$action_secs" "$open_secs")" "$(ratio "$action_secs" "$secs")"
}

reading_actions() {
  local n=$1
  con_mib=$(echo "scale=1; $(stat -c %s db/bench.con) / 1048576" | bc | sed 's/^\./0./')
  measure "$dupsift" ANALYZE DATABASE BENCH /Report=open /Quiet
  open_secs=$secs
  row2 "open (.con $con_mib MiB)" "$n" "$secs" "$mib" "$(ratio "$mib" "$con_mib")" - - - -
  read_row "ANALYZE DUPARCHIVENAMES" "$n" "$dupsift" ANALYZE DATABASE BENCH /Report=DUPARCHIVENAMES /Quiet
  read_row "ANALYZE DUPCONTENTS" "$n" "$dupsift" ANALYZE DATABASE BENCH /Report=DUPCONTENTS /Quiet
  if [ -n "${with_update:-}" ]; then
    # The same on one thread, for the speed-up of every processor.
    read_row "DUPCONTENTS, 1 thread" "$n" "$dupsift" /Config=one.cfg ANALYZE DATABASE BENCH \
      /Report=DUPCONTENTS /Quiet
  fi
  read_row DISPLAY "$n" "$dupsift" DISPLAY DATABASE BENCH /Quiet
  if [ -n "${with_update:-}" ]; then
    measure "$dupsift" UPDATE DATABASE BENCH /Quiet
    row2 "UPDATE, nothing new" "$n" "$secs" "$mib" "$(ratio "$mib" "$con_mib")" - - \
      "$(ratio "$secs" "$open_secs")" -
  fi
}

# second_table ARCHIVES: the reading actions and UPDATE over the generator's
# database of each shape, its archive files beside it.
second_table() {
  local n=$1
  for shape in ${SHAPES:-real stress}; do
    python3 "$here/make_collection.py" --archives "$n" --sections 50 --shape "$shape" \
      --database "$work/read"
    cd "$work/read"
    # DUPCONTENTS on every processor, and on one for its row.
    sed 's/^ListJobs .*//' Dupsift.cfg > one.cfg
    echo "ListJobs 1" >> one.cfg
    echo "ListJobs 0" >> Dupsift.cfg
    with_update=1 reading_actions "$n"
    cd "$work"
    rm -rf "$work/read"
  done
}

for n in "${scales[@]}"; do
  c="$work/c$n"
  if [ "$n" -ge 1000000 ]; then
    second_table "$n"
    continue
  fi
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
  second_table "$n"
done
cat "$work/table1"
echo
cat "$work/table2"
