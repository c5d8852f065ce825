#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds, all at once, each on a scratch
# copy of its seed corpus, and fails when any of them finds a crash, a leak,
# a hang or a blown memory limit. New inputs and findings are kept in
# BUILD_DIR/fuzz-runs/<target>/; a finding is to be copied into
# fuzz/corpus/<target>/ once its fault is fixed.
#
# Usage: fuzz/run_all.sh SECONDS [BUILD_DIR]   (BUILD_DIR defaults to build-fuzz)
set -uo pipefail

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
fi
seconds=$1
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$(cd "${2:-$source_dir/build-fuzz}" && pwd)" || exit 2
targets=(qualifier_parser configuration listing_parser files_bbs files_bbs_rewrite database
  report_readback zip_reader arc_reader arj_reader lzh_reader lbr_reader zoo_reader
  libarchive_reader c64_arc_reader lynx_reader arkive_reader builtin_reader)

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

runs="$build_dir/fuzz-runs"
pids=()
for target in "${targets[@]}"; do
  binary="$build_dir/fuzz/${target}_fuzzer"
  if [ ! -x "$binary" ]; then
    echo "missing fuzzer $binary (build with -DDUPSIFT_FUZZ=ON)" >&2
    exit 2
  fi
  work="$runs/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  cp "$source_dir/fuzz/corpus/$target/"* "$work/corpus/" 2>/dev/null || true
  # The tests' own FILES.BBS lists seed the list readers.
  case "$target" in
    files_bbs|files_bbs_rewrite)
      for list in "$source_dir/tests/fixtures/lists/"*; do
        [ "$(basename "$list")" = README.md ] || cp "$list" "$work/corpus/list_$(basename "$list")"
      done ;;
  esac
  # -error_exitcode and -timeout_exitcode make every kind of finding fail.
  (cd "$work" && "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -error_exitcode=77 -timeout_exitcode=78 \
    -artifact_prefix="$work/findings/" -print_final_stats=1 \
    "$work/corpus" >"$work/log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  work="$runs/$target"
  if wait "${pids[$i]}"; then status=0; else status=$?; fi
  # The last status line libFuzzer printed, with its execution count and
  # coverage.
  summary=$(grep -E '^#[0-9]+' "$work/log" | tail -n 1)
  executions=$(grep -E '^stat::number_of_executed_units:' "$work/log" | awk '{print $2}')
  findings=$(find "$work/findings" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    failed=1
    echo "FAIL $target (exit $status, $findings finding(s) in $work/findings)"
    grep -E 'ERROR|SUMMARY|fuzz property failed|Test unit written' "$work/log" | head -n 20
  else
    echo "ok   $target: ${executions:-?} executions; $summary"
  fi
done
exit $failed
