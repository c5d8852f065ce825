#!/usr/bin/env bash
# The builtin ZIP reader against the floor (open, fstat, read the tail,
# close) over ARCHIVES small real ZIPs (10,000 unless told), at the reader
# level: no BUILD around it.
# Usage: bench/zip_reader_bench.sh [archives] [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
archives=${1:-10000}
build=$(cd "${2:-$here/../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/make_collection.py" --archives "$archives" --sections 50 --zip "$work/c"
"$build/bench/dupsift_zip_reader_bench" "$work/c" --repeat 5
