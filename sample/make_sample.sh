#!/usr/bin/env bash
# Rebuilds the sample collection's archives from small text files, with
# fixed dates, so that the archives are the same on every machine.
set -euo pipefail
cd "$(dirname "$0")"
export TZ=UTC
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# make_zip ARCHIVE STAMP FILE=TEXT...
make_zip() {
  local archive=$1 stamp=$2
  shift 2
  local dir="$tmp/$(basename "$archive")"
  rm -rf "$dir" && mkdir -p "$dir"
  local names=()
  for member in "$@"; do
    local name=${member%%=*} text=${member#*=}
    mkdir -p "$dir/$(dirname "$name")"
    printf '%s\n' "$text" > "$dir/$name"
    touch -t "$stamp" "$dir/$name"
    names+=("$name")
  done
  rm -f "$archive"
  (cd "$dir" && zip -X -q "$OLDPWD/$archive" "${names[@]}")
  touch -t "$stamp" "$archive"
}

mkdir -p files/utils files/games files/docs work db

make_zip files/utils/UTILS10.ZIP 199403121030.00 \
  FILE_ID.DIZ="Disk utilities 1.0" README.TXT="Read me first." UTILS.EXE="binary 1.0" \
  UTILS.DOC="Manual for version 1.0"
make_zip files/utils/UTILS11.ZIP 199409011200.00 \
  FILE_ID.DIZ="Disk utilities 1.1" README.TXT="Read me first." UTILS.EXE="binary 1.1 with fixes" \
  UTILS.DOC="Manual for version 1.0" WHATSNEW.TXT="Fixed the copy command."
make_zip files/utils/Editor.zip 199501150900.00 \
  FILE_ID.DIZ="A small text editor" EDIT.EXE="editor binary" EDIT.HLP="help text"
make_zip files/games/UTILS10.ZIP 199403121030.00 \
  FILE_ID.DIZ="Disk utilities 1.0" README.TXT="Read me first." UTILS.EXE="binary 1.0" \
  UTILS.DOC="Manual for version 1.0"
make_zip files/games/GAMEPACK.ZIP 199512240800.00 \
  FILE_ID.DIZ="Five classic games" CHESS.EXE="chess" CHECKERS.EXE="checkers" GO.EXE="go" \
  TETRIS.EXE="tetris" SNAKE.EXE="snake"
make_zip files/games/CHESS.ZIP 199512240800.00 \
  CHESS.EXE="chess"
make_zip files/docs/TCPGUIDE.ZIP 199606061515.00 \
  FILE_ID.DIZ="Guide to TCP/IP" TCPIP.TXT="All about TCP/IP" DOCS/INDEX.TXT="index"
make_zip files/docs/TCPGUID2.ZIP 199703031515.00 \
  FILE_ID.DIZ="Guide to TCP/IP, second edition" TCPIP.TXT="All about TCP/IP" \
  DOCS/INDEX.TXT="index" APPENDIX.TXT="More"
